// Splitting a fuzz input into the parts a target needs: pieces between separator lines, so
// the seeds stay readable text and the mutator can change one part without the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrik::fuzz {

// The input's pieces between lines that are exactly "--": "a\n--\nb" is {"a", "b"}. At most
// `max_parts`; the last takes the rest, separators and all.
inline std::vector<std::string_view> split_parts(const std::uint8_t* data, std::size_t size,
                                                 std::size_t max_parts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    constexpr std::string_view k_separator = "\n--\n";
    while (parts.size() + 1 < max_parts) {
        const std::size_t at = rest.find(k_separator);
        if (at == std::string_view::npos) break;
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + k_separator.size());
    }
    parts.push_back(rest);
    return parts;
}

// The lines of a part, without their "\n".
inline std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace tavrik::fuzz
