// The matchmaking request's body and match text.
#include "server/match/match_request.h"

#include <charconv>
#include <vector>

#include "base/text.h"
#include "core/codes.h"
#include "protocol/match.h"
#include "protocol/path.h"
#include "server/request_parse.h"

namespace tavrik::server::match {

namespace {

// The sign is dropped before the length is measured, so with max_digits 9 "-123456789" passes and
// "1234567890" does not. A lone "-" is empty by then and fails as empty text does.
bool whole_number(std::string_view text, std::size_t max_digits, bool allow_sign) {
    if (allow_sign && !text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty() || text.size() > max_digits) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

bool usable_uid(std::string_view uid) {
    return uid.size() <= 128 && protocol::valid_key(uid) &&
           uid.find_first_of("|,") == std::string_view::npos;
}

Result<MatchBody> parse_match_body(std::string_view body) {
    auto value = parse_json(body, 4);
    if (!value.ok()) return value.error();
    if (!value->is_object())
        return make_error(ErrorKind::invalid, "the body must be a JSON object");
    MatchBody out;
    // Each key is tied to the member of `out` it fills, so one loop both checks and copies. The
    // first key that is absent or not a string ends the parse with an error naming it.
    const std::pair<std::string_view, std::string*> fields[] = {
        {protocol::k_match_uid, &out.uid},
        {protocol::k_match_text, &out.match},
        {protocol::k_match_token, &out.token}};
    for (const auto& [name, slot] : fields) {
        auto it = value->find(name);
        if (it == value->end() || !it->is_string()) {
            return make_error(ErrorKind::invalid, cat("\"", name, "\" must be a string"));
        }
        *slot = it->get<std::string>();
    }
    if (!usable_uid(out.uid)) return make_error(ErrorKind::invalid, "\"uid\" is not a user id");
    return out;
}

Result<MatchText> parse_match_text(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        fields.push_back(text.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        // Empty fields are kept, so "uid||rematch" yields an empty one in between. The loop stops
        // at a seventh field: that is enough for the count check below to refuse the text, however
        // many bars follow.
        if (bar == std::string_view::npos || fields.size() > 6) break;
        start = bar + 1;
    }
    if (fields.size() != 6)
        return make_error(ErrorKind::invalid, "the match text must have 6 fields joined by \"|\"");
    auto category = core::parse_category(fields[0]);
    if (!category.ok() || category->gameType == core::k_type_classic) {
        return make_error(ErrorKind::invalid, cat("unknown category \"", fields[0], "\""));
    }
    // The category has to be read first: its colorNum is the length the code must have, and
    // get_total_color derives the colours from that length.
    const int length = category->colorNum;
    auto code = core::parse_code(fields[1], length, core::get_total_color(length));
    if (!code.ok()) return make_error(ErrorKind::invalid, "bad code: " + code.error().message);
    if (!whole_number(fields[2], 9, true))
        return make_error(ErrorKind::invalid, "trophies must be a whole number");
    if (!usable_uid(fields[3]))
        return make_error(ErrorKind::invalid, "the match text names no user id");
    if (!whole_number(fields[5], 9, false))
        return make_error(ErrorKind::invalid, "the rematch field must be a whole number");
    MatchText out;
    out.category = category.value();
    out.code = core::code_to_string(code.value(), length);
    // The result of from_chars needs no check: whole_number let through at most nine digits after
    // an optional "-", which std::int64_t holds, so "-42" gives -42.
    std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), out.trophy);
    out.uid = std::string(fields[3]);
    return out;
}

}  // namespace tavrik::server::match
