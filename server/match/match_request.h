// Reading a matchmaking request: the body {"uid","match","token"} and the match text
// "category|code|trophies|uid||rematch", checked strictly since both come from outside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/game_types.h"

namespace tavrik::server::match {

struct MatchBody {
    std::string uid;
    std::string match;
    std::string token;
};

struct MatchText {
    core::Category category;  // Common or X-Change, length 4 to 8
    std::string code;         // the code, in its normal form
    std::int64_t trophy = 0;
    std::string uid;
};

// A JSON object whose "uid", "match" and "token" are strings (the token may be ""); other
// keys are ignored. ErrorKind::parse or ::invalid with a message fit for a 400 answer.
Result<MatchBody> parse_match_body(std::string_view body);

// The six "|"-separated fields: a two-player category, a code of the category's length
// and colours, whole-number trophies (at most 9 digits, a "-" allowed), the requester's uid,
// an ignored field and a whole-number rematch field. ErrorKind::invalid with the reason.
Result<MatchText> parse_match_text(std::string_view text);

// Whether `uid` may name a player in tree keys and game ids: a valid key without the
// separators of the profile's game list ("|" and ",") and at most 128 bytes.
bool usable_uid(std::string_view uid);

}  // namespace tavrik::server::match
