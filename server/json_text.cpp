// JSON text: depth-checked parsing and dumping that never throws.
#include "server/json_text.h"

namespace tavrik::server {

// Measures bracket nesting in one pass without recursion, so parse_json can refuse deep text
// before the recursive work of building and handling a value.
std::size_t json_depth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character, so \" does not end the string.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            // For [{},[1]] the depth goes 1, 2, 1, 2, 1, 0 and the result is 2.
            if (++depth > deepest) deepest = depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
    if (json_depth(text) > max_depth) {
        return make_error(ErrorKind::invalid, "JSON nested too deeply");
    }
    // With exceptions off, bad text yields a discarded value.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return make_error(ErrorKind::parse,
                          "Invalid data; couldn't parse JSON object, array, or value.");
    }
    return value;
}

std::string dump_json(const Json& value, bool pretty) {
    // An indent of -1 puts everything on one line.
    return value.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavrik::server
