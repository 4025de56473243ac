// Keys and paths of the realtime tree as the cloud and its clients both check them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik::protocol {

// A key is 1 to 768 bytes of well-formed UTF-8 without . $ # [ ] / and without control
// characters (below 0x20, and 0x7F). A node's full path has at most 31 keys, so nothing in
// the tree lies 32 or more levels below the root.
inline constexpr std::size_t k_max_key_bytes = 768;
inline constexpr std::size_t k_max_depth = 31;

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
inline bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned int cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// Why `key` is not acceptable, or nullptr when it is. The texts go into error answers.
inline const char* key_problem(std::string_view key) {
    if (key.empty()) return "empty key";
    if (key.size() > k_max_key_bytes) return "key longer than 768 bytes";
    for (char ch : key) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return "key contains a control character";
        switch (ch) {
            case '.':
            case '$':
            case '#':
            case '[':
            case ']':
            case '/':
                return "key contains one of . $ # [ ] /";
            default:
                break;
        }
    }
    if (!valid_utf8(key)) return "key is not UTF-8";
    return nullptr;
}

inline bool valid_key(std::string_view key) {
    return key_problem(key) == nullptr;
}

// Splits "users/abc/profile" into its keys; leading, trailing and doubled slashes are
// ignored and the root ("" or "/") has no keys. Returns false, with the reason in
// `problem` when given, for a bad key or a path deeper than k_max_depth. Keys are taken as
// they stand: callers decode percent-escapes first.
inline bool split_path(std::string_view path, std::vector<std::string>& out,
                       const char** problem = nullptr) {
    out.clear();
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view key = path.substr(i, end - i);
        if (const char* why = key_problem(key)) {
            if (problem) *problem = why;
            return false;
        }
        if (out.size() >= k_max_depth) {
            if (problem) *problem = "path deeper than 31 keys";
            return false;
        }
        out.emplace_back(key);
        i = end;
    }
    return true;
}

// The normal form of a path: keys joined by "/", no leading or trailing slash, "" for the
// root.
inline std::string join_path(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) {
        if (!out.empty()) out += '/';
        out += k;
    }
    return out;
}

// Percent-encodes everything but RFC 3986's unreserved characters, for one key of a URL.
inline std::string percent_encode(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                                c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += k_hex[c >> 4];
            out += k_hex[c & 0x0F];
        }
    }
    return out;
}

// The REST target of a tree path: "/users/abc.json" ("/.json" for the root), each key
// percent-encoded. Query parameters go after it.
inline std::string rest_target(const std::vector<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) {
        out += '/';
        out += percent_encode(k);
    }
    if (out.empty()) out = "/";
    out += ".json";
    return out;
}

}  // namespace tavrik::protocol
