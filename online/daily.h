// The daily code on the game's side: sending a guess to daily_guess_http, reading its answer,
// and reading and ranking the day's results. The day's code never reaches the game; every
// answer comes from the cloud.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/cloud_client.h"
#include "state/game_state.h"

namespace tavrik::online {

// The cloud's answer to one guess.
struct DailyAnswer {
    int black = 0, white = 0;
    int guesses = 0;  // made today, this one included
    bool solved = false;
    bool operator==(const DailyAnswer&) const = default;
};

// A 200 answer's body read strictly: the four keys present with their types, the counts within
// the daily length and limit. Anything else is nullopt (shown as a failed guess, never scored).
std::optional<DailyAnswer> parse_daily_answer(std::string_view body);

// POSTs {"uid","token","guess"} to the cloud's daily_guess_http (k_http) with an
// Idempotency-Key of its own, so the outbox may send it again after a lost answer and the
// cloud still counts it once. 0 without a cloud or a signed-in user.
net::RequestId send_daily_guess(GameState& gs, std::string_view token, std::string_view guess);

// "daily/{day}/results" of the UTC day of `now_ms`.
std::string daily_results_path(std::int64_t now_ms);
// Reads the day's results once (k_db_read). Its request id is the caller's to match: no
// handler that stores game nodes takes it.
net::RequestId read_daily_results(GameState& gs, std::int64_t now_ms);

struct DailyEntry {
    std::string uid, nickname;
    int guesses = 0;
    std::int64_t time = 0;  // seconds from the first guess of the day
    bool young = false;     // the account was made that day: ranked below every older one
    bool operator==(const DailyEntry&) const = default;
};
struct DailyBoard {
    std::vector<DailyEntry> best;  // at most k_daily_best, best first
    int rank = 0;                  // the player's place from 1; 0 when it has no result today
    int players = 0;               // results read
};
inline constexpr std::size_t k_daily_best = 10;

// Ranks a results node ({uid: {"guesses","time","nickname"[,"young"]}}): results of accounts
// older than the day first, then by fewer guesses, then less time, then uid. Entries that do
// not read as results are left out.
DailyBoard rank_daily(std::string_view results_json, std::string_view uid);

}  // namespace tavrik::online
