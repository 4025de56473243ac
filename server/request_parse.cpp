// Decoding of request parts: escapes, fields and bearer tokens, and JSON answers.
#include "server/request_parse.h"

#include <algorithm>

namespace tavrik::server {

namespace {

// Decodes the text parts of a request: percent-escapes, query and form fields, and the bearer
// token. parse_fields cuts at '&' and '=' first and runs percent_decode on the pieces afterwards,
// so an escaped %26 or %3D stays part of a name or value. hex_value gives -1 for a character that
// is no hex digit, which percent_decode reports as a broken escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// On false `out` holds the part decoded so far, so it must not be used. `in` must not point into
// `out`, which is cleared first.
bool percent_decode(std::string_view in, std::string& out, bool plus_is_space) {
    out.clear();
    out.reserve(in.size());
    // Runs without an escape are copied whole (a query's token is hundreds of plain bytes);
    // where the next '%' and '+' lie is looked up again only once passed.
    const auto next = [&](char c, std::size_t from) {
        const std::size_t at = in.find(c, from);
        return at == std::string_view::npos ? in.size() : at;
    };
    std::size_t percent = next('%', 0);
    std::size_t plus = plus_is_space ? next('+', 0) : in.size();
    std::size_t i = 0;
    while (i < in.size()) {
        if (percent < i) percent = next('%', i);
        if (plus < i) plus = next('+', i);
        const std::size_t at = std::min(percent, plus);
        out.append(in.data() + i, at - i);
        i = at;
        if (i == in.size()) break;
        if (i == plus) {
            out += ' ';
            ++i;
            continue;
        }
        // Both digits must exist before they are read: in "ab%4" i is 2, and i + 2 reaches the
        // size 4.
        if (i + 2 >= in.size()) return false;
        const int hi = hex_value(in[i + 1]);
        const int lo = hex_value(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
    }
    return true;
}

Result<Fields> parse_fields(std::string_view text, std::size_t max_fields) {
    Fields out;
    std::size_t i = 0;
    // At the end i becomes size + 1, which stops the loop. Empty parts are skipped and do not
    // count, so "a=1&&b=2" has two fields.
    while (i <= text.size()) {
        std::size_t end = text.find('&', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(i, end - i);
        if (!part.empty()) {
            if (out.size() >= max_fields) {
                return make_error(ErrorKind::invalid, "too many query or form fields");
            }
            // Only the first '=' splits: "a=b=c" gives the value "b=c". Without one, npos makes
            // the whole part the name and the value stays empty.
            const auto eq = part.find('=');
            std::string name, value;
            if (!percent_decode(part.substr(0, eq), name, true) ||
                (eq != std::string_view::npos &&
                 !percent_decode(part.substr(eq + 1), value, true))) {
                return make_error(ErrorKind::parse, "broken percent-escape");
            }
            out.emplace_back(std::move(name), std::move(value));
        }
        i = end + 1;
    }
    return out;
}

std::optional<std::string> field(const Fields& fields, std::string_view name) {
    for (const auto& [k, v] : fields) {
        if (k == name) return v;
    }
    return std::nullopt;
}

std::string bearer_token(const HttpRequest& request) {
    std::string_view h = request.header("authorization");
    constexpr std::string_view k_bearer = "bearer ";
    if (h.size() <= k_bearer.size()) return {};
    for (std::size_t i = 0; i < k_bearer.size(); ++i) {
        // The scheme's letters match in either case; k_bearer must stay lower case for this.
        if (std::tolower(static_cast<unsigned char>(h[i])) != k_bearer[i]) return {};
    }
    h.remove_prefix(k_bearer.size());
    while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
    while (!h.empty() && h.back() == ' ') h.remove_suffix(1);
    return std::string(h);
}

HttpResponse json_response(int status, const Json& value) {
    return HttpResponse::json(status, dump_json(value));
}

}  // namespace tavrik::server
