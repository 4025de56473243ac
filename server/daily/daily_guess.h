// The daily code's request and its rules as pure functions: the body, the UTC day of a time,
// and one guess applied to a player's day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/game_types.h"
#include "core/scoring.h"

namespace tavrik::server::daily {

struct DailyBody {
    std::string uid;
    std::string token;
    core::Pegs guess;
};

// A JSON object whose "uid", "token" and "guess" are strings, the guess a code string of the
// daily length and colours; other keys are ignored. ErrorKind::parse or ::invalid with a message
// fit for a 400 answer.
Result<DailyBody> parse_daily_body(std::string_view body);

// "YYYY-MM-DD" of the UTC day that `ms` (since 1970) falls in.
std::string day_key(std::int64_t ms);

// One player's day so far.
struct PlayerDay {
    int guesses = 0;
    bool solved = false;
    std::int64_t started_ms = 0;  // the first guess
    bool operator==(const PlayerDay&) const = default;
};

// Whether the player's day takes no more guesses: broken, or every guess used.
bool day_over(const PlayerDay& day);

// The day after `guess` scored `score` at `now_ms`. The day must not be over.
PlayerDay after_guess(const PlayerDay& day, core::Score score, std::int64_t now_ms);

}  // namespace tavrik::server::daily
