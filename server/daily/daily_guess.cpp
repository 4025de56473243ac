// The daily code's request body, days and per-player rules.
#include "server/daily/daily_guess.h"

#include <cassert>
#include <chrono>
#include <cstdio>

#include "base/text.h"
#include "core/codes.h"
#include "core/utc_day.h"
#include "protocol/daily.h"
#include "server/match/match_request.h"
#include "server/request_parse.h"

namespace tavrik::server::daily {

// Turns a request body into a typed guess and applies guesses to a player's day, without touching
// the tree or the clock. The body is checked in steps, JSON shape, uid, then pegs, and the first
// failure ends it with one message. The day rules work on PlayerDay values: a caller asks day_over
// first, then stores the copy that after_guess returns.
Result<DailyBody> parse_daily_body(std::string_view body) {
    auto value = parse_json(body, 4);
    if (!value.ok()) return value.error();
    if (!value->is_object())
        return make_error(ErrorKind::invalid, "the body must be a JSON object");
    std::string uid, token, guess;
    // Pairs each key with the local it fills, so one loop both checks and copies the three
    // strings.
    const std::pair<std::string_view, std::string*> fields[] = {{protocol::k_daily_uid, &uid},
                                                                {protocol::k_daily_token, &token},
                                                                {protocol::k_daily_guess, &guess}};
    for (const auto& [name, slot] : fields) {
        auto it = value->find(name);
        if (it == value->end() || !it->is_string()) {
            return make_error(ErrorKind::invalid, cat("\"", name, "\" must be a string"));
        }
        *slot = it->get<std::string>();
    }
    if (!match::usable_uid(uid)) return make_error(ErrorKind::invalid, "\"uid\" is not a user id");
    auto pegs = core::parse_code(guess, protocol::k_daily_length, protocol::k_daily_colours);
    if (!pegs.ok()) {
        return make_error(ErrorKind::invalid,
                          cat("\"guess\" must be ", protocol::k_daily_length, " pegs of ",
                              protocol::k_daily_colours, " colours: ", pegs.error().message));
    }
    return DailyBody{std::move(uid), std::move(token), pegs.value()};
}

std::string day_key(std::int64_t ms) {
    return core::utc_day_key(ms);
}

// With a limit of 14, an unsolved day is open at 13 guesses and over at 14.
bool day_over(const PlayerDay& day) {
    return day.solved || day.guesses >= protocol::k_daily_max_guesses;
}

PlayerDay after_guess(const PlayerDay& day, core::Score score, std::int64_t now_ms) {
    assert(!day_over(day) && "after_guess: check day_over first; the day takes no more guesses");
    PlayerDay next = day;
    // Must run before the increment: only the first guess sets the start, from which the time of a
    // solve is measured.
    if (next.guesses == 0) next.started_ms = now_ms;
    ++next.guesses;
    // Five black pegs on a code of length 5 are a solve.
    next.solved = score.black == protocol::k_daily_length;
    return next;
}

}  // namespace tavrik::server::daily
