// Secure randomness, digests and secret files, on OpenSSL and POSIX file modes.
#include "server/secrets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "server/own_files.h"

namespace tavrik::server {

namespace {

constexpr char k_b64url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void fill_random(unsigned char* out, std::size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) != 1) {
        // The system generator failing is not something to carry on from with weak tokens.
        std::fprintf(stderr, "CLOUD: the secure random generator failed\n");
        std::abort();
    }
}

}  // namespace

std::string random_token(std::size_t bytes) {
    std::string raw(bytes, '\0');
    fill_random(reinterpret_cast<unsigned char*>(raw.data()), bytes);
    return base64url_encode(raw);
}

std::string random_alnum(std::size_t length) {
    static constexpr char k_alnum[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        unsigned char buf[64];
        fill_random(buf, sizeof buf);
        for (unsigned char b : buf) {
            if (b >= 248) continue;  // 248 = 62 * 4: keeps the draw unbiased
            out += k_alnum[b % 62];
            if (out.size() == length) break;
        }
    }
    return out;
}

std::string random_digits(std::size_t length) {
    std::string out;
    while (out.size() < length) {
        unsigned char buf[32];
        fill_random(buf, sizeof buf);
        for (unsigned char b : buf) {
            if (b >= 250) continue;
            out += static_cast<char>('0' + b % 10);
            if (out.size() == length) break;
        }
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += k_hex[digest[i] >> 4];
        out += k_hex[digest[i] & 15];
    }
    return out;
}

std::string base64url_encode(std::string_view data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
    for (; i + 3 <= data.size(); i += 3) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += k_b64url[(v >> 18) & 63];
        out += k_b64url[(v >> 12) & 63];
        out += k_b64url[(v >> 6) & 63];
        out += k_b64url[v & 63];
    }
    if (data.size() - i == 1) {
        const unsigned v = byte(i) << 16;
        out += k_b64url[(v >> 18) & 63];
        out += k_b64url[(v >> 12) & 63];
    } else if (data.size() - i == 2) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += k_b64url[(v >> 18) & 63];
        out += k_b64url[(v >> 12) & 63];
        out += k_b64url[(v >> 6) & 63];
    }
    return out;
}

bool base64url_decode(std::string_view text, std::string& out) {
    out.clear();
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-')
            v = 62;
        else if (c == '_')
            v = 63;
        else
            return false;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // A single leftover character cannot come from whole bytes, and the unused low bits of
    // the last one must be zero: otherwise two texts would decode to the same bytes, and a
    // changed token could still carry a valid signature.
    return bits < 6 && (buffer & ((1u << bits) - 1u)) == 0;
}

bool secure_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<std::string> read_secret_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return make_error(ErrorKind::not_found, path + " does not exist");
        return make_error(ErrorKind::io, "cannot open " + path + ": " + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) return make_error(ErrorKind::io, path + " is a symbolic link");
    if ((st.st_mode & 0077) != 0)
        return make_error(ErrorKind::auth, path + " is readable by others; make it mode 0600");
    // A longer file is not one of ours: refused whole rather than cut.
    auto read = read_whole_file(path, k_max_secret_bytes);
    if (!read.ok()) return read.error();
    std::string text = std::move(read.value());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return make_error(ErrorKind::parse, path + " is empty");
    return text;
}

Status write_secret_file(const std::string& path, std::string_view text) {
    // Flushed, renamed over the old file and the folder flushed, so a power cut leaves the
    // old secret or the new one, never none.
    std::string body(text);
    body += '\n';
    return replace_file(path, body, 0600);
}

}  // namespace tavrik::server
