// cat(): builds a text from pieces (texts, characters, integers) in one pass.
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace tavrik {
namespace text_detail {

inline void append(std::string& out, std::string_view piece) {
    out.append(piece);
}
inline void append(std::string& out, char c) {
    out.push_back(c);
}

template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void append(std::string& out, T value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

}  // namespace text_detail

// cat("code ", 4, " of ", name) == "code 4 of " + name, without the temporaries of operator+
// (whose inlined copies also set off false -Wrestrict warnings in GCC 12 at -O3).
template <class... Parts>
std::string cat(const Parts&... parts) {
    std::string out;
    (text_detail::append(out, parts), ...);
    return out;
}

}  // namespace tavrik
