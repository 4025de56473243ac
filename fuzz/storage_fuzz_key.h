// The fixed key the secure map fuzz target and its seed writer share. Fuzzing only: the game
// makes a random key per install.
#pragma once

#include <array>

#include "platform/files/secure_map.h"

namespace tavrik::fuzz {

inline files::SecretKey storage_fuzz_key() {
    std::array<unsigned char, files::SecretKey::k_size> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return files::SecretKey(bytes);
}

}  // namespace tavrik::fuzz
