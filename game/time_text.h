// The time and text helpers the game clock, the opponent's board, the game list and the game
// info dialog share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/session.h"

namespace tavrik::game {

// A two-digit field: 0 gives "00", 1..9 "0" and the digit, 10 and more the plain number
// ("100"). Negative values (never written by the game) read as 0.
std::string two_digits(std::int64_t value);

// `get_time_string(texts, side)`: hours, minutes and seconds of time1 (side 1) or time2 (any
// other side) as two-digit fields.
std::array<std::string, 3> get_time_string(const core::Session& session, int side);
// The same for a number of seconds.
std::array<std::string, 3> time_fields(std::int64_t seconds);
// "01:02:05" for 3725 seconds.
std::string clock_text(std::int64_t seconds);

// `get_time_minute_string(texts, minutes)`: hours and minutes of a count of minutes.
std::array<std::string, 2> get_time_minute_string(std::int64_t minutes);

// `get_time_minute()`: whole minutes since 1970-01-01 00:00 UTC.
std::int64_t get_time_minute(const core::Clock& clock);

// `get_status`: the status text of a game list row and of the game info dialog. States are
// the game's state codes, `expiry` is in milliseconds since 1970 (-1 for none) and `now_ms`
// the current time.
std::string get_status(int gameType, int status1, int status2, int gameOn, std::int64_t expiry,
                       std::int64_t now_ms);

// `uppercase_string(text)`: the first character in upper case, the rest unchanged.
std::string uppercase_string(std::string_view text);

}  // namespace tavrik::game
