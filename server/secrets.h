// Random tokens, digests, base64url and the owner-only secret files of the data folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrik::server {

// `bytes` random bytes from the system's secure generator, as base64url without padding.
std::string random_token(std::size_t bytes = 32);

// Random text of `length` characters drawn from letters and digits (user ids).
std::string random_alnum(std::size_t length);

// Random decimal digits.
std::string random_digits(std::size_t length);

std::string sha256_hex(std::string_view data);
std::string base64url_encode(std::string_view data);
// False on characters outside the base64url alphabet and on non-canonical text (unused
// bits of the last character set), so each byte string has exactly one encoding.
bool base64url_decode(std::string_view text, std::string& out);

// Constant-time comparison for secrets.
bool secure_equal(std::string_view a, std::string_view b);

// Reads the secret in `path`, or when the file does not exist creates it with mode 0600
// holding `make()`'s text. Fails when an existing file is readable by others, so a leaked
// secret is noticed instead of used.
template <class Make>
Result<std::string> load_or_create_secret(const std::string& path, Make make);

inline constexpr std::size_t k_max_secret_bytes = 1u << 20;

// Reads a secret file (mode 0600, not a link, at most k_max_secret_bytes, else refused).
Result<std::string> read_secret_file(const std::string& path);
// Replaces it crash-safely with `text` and a line end, mode 0600.
Status write_secret_file(const std::string& path, std::string_view text);

template <class Make>
Result<std::string> load_or_create_secret(const std::string& path, Make make) {
    auto existing = read_secret_file(path);
    if (existing.ok() || existing.error().kind != ErrorKind::not_found) return existing;
    std::string text = make();
    if (auto st = write_secret_file(path, text); !st.ok()) return st.error();
    return text;
}

}  // namespace tavrik::server
