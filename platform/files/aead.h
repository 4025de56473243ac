// The authenticated cipher behind the secure map files (XChaCha20-Poly1305), and the random
// bytes and wiping that go with it. Desktop: libsodium (aead_sodium.cpp); a build without it
// says so through available() and seals nothing.
#pragma once

#include <cstddef>

namespace tavrik::files::aead {

inline constexpr std::size_t k_key_bytes = 32;
inline constexpr std::size_t k_nonce_bytes = 24;
inline constexpr std::size_t k_tag_bytes = 16;

// False in a build with no cipher: nothing may be sealed (never written in clear instead).
bool available();

// Fills `out` from the system's secure random source; aborts without one, since no file can
// be sealed safely then.
void random_bytes(unsigned char* out, std::size_t size);

// Zeroes memory in a way the compiler keeps.
void wipe(void* data, std::size_t size);

// Writes size + k_tag_bytes bytes to `out`: the plain text encrypted, then its tag over it and
// the `ad` bytes. Only when available().
void seal(unsigned char* out, const unsigned char* plain, std::size_t size, const unsigned char* ad,
          std::size_t ad_size, const unsigned char* nonce, const unsigned char* key);

// The reverse: writes sealed_size - k_tag_bytes bytes to `out`; false when the bytes do not
// authenticate under `key` and `ad` (or the build has no cipher).
bool open(unsigned char* out, const unsigned char* sealed, std::size_t sealed_size,
          const unsigned char* ad, std::size_t ad_size, const unsigned char* nonce,
          const unsigned char* key);

}  // namespace tavrik::files::aead
