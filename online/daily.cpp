// Daily guesses and the day's ranking.
#include "online/daily.h"

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/utc_day.h"
#include "online/cloud_db.h"
#include "protocol/daily.h"
#include "protocol/player_record.h"

namespace tavrik::online {

namespace {
using nlohmann::json;

// The last two arguments switch off the callback and exceptions, so malformed text comes back as a
// discarded value. The text null parses correctly but is no object, and gives nullopt too.
std::optional<json> parse_object(std::string_view text) {
    auto j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// The range is tested in 64 bits before the value is narrowed to int; otherwise 4294967297 could
// turn into 1 and pass. Text such as "2" and fractions such as 2.0 are refused, as is a missing
// key.
std::optional<int> count_of(const json& j, std::string_view key, int most) {
    auto it = j.find(std::string(key));
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    const auto v = it->get<std::int64_t>();
    if (v < 0 || v > most) return std::nullopt;
    return static_cast<int>(v);
}
}  // namespace

std::optional<DailyAnswer> parse_daily_answer(std::string_view body) {
    auto j = parse_object(body);
    if (!j) return std::nullopt;
    const auto black = count_of(*j, protocol::k_daily_black, protocol::k_daily_length);
    const auto white = count_of(*j, protocol::k_daily_white, protocol::k_daily_length);
    const auto guesses = count_of(*j, protocol::k_daily_guesses, protocol::k_daily_max_guesses);
    auto solved = j->find(std::string(protocol::k_daily_solved));
    // The order matters: the optionals are tested before they are dereferenced. Each count can be
    // in range while the pair is not: with a length of 5, black 4 and white 2 pass alone, but
    // their sum of 6 is refused. Zero guesses is refused because the count includes the guess
    // being answered.
    if (!black || !white || !guesses || *guesses < 1 || solved == j->end() ||
        !solved->is_boolean() || *black + *white > protocol::k_daily_length)
        return std::nullopt;
    return DailyAnswer{*black, *white, *guesses, solved->get<bool>()};
}

net::RequestId send_daily_guess(GameState& gs, std::string_view token, std::string_view guess) {
    if (!gs.cloud || gs.cloud->user_id().empty()) return 0;
    const json body = {{std::string(protocol::k_daily_uid), gs.cloud->user_id()},
                       {std::string(protocol::k_daily_token), std::string(token)},
                       {std::string(protocol::k_daily_guess), std::string(guess)}};
    // Sent again with its key when its answer is lost, the guess counts once.
    return gs.cloud->http_post(
        gs.cloud_url + std::string(protocol::k_daily_guess_path),
        {{"Content-Type", "application/json"},
         {std::string(protocol::k_header_idempotency_key), request_key(gs, "daily")}},
        body.dump());
}

std::string daily_results_path(std::int64_t now_ms) {
    return std::string(protocol::k_daily_root) + "/" + core::utc_day_key(now_ms) + "/" +
           std::string(protocol::k_daily_results);
}

// Needs a cloud client but, unlike send_daily_guess, does not ask for a signed-in user; without a
// client it returns 0.
net::RequestId read_daily_results(GameState& gs, std::int64_t now_ms) {
    return gs.cloud ? gs.cloud->read(daily_results_path(now_ms)) : 0;
}

// Text that is no object gives an empty board with rank 0, the same rank a uid without a result
// gets.
DailyBoard rank_daily(std::string_view results_json, std::string_view uid) {
    DailyBoard board;
    auto j = parse_object(results_json);
    if (!j) return board;
    std::vector<DailyEntry> all;
    for (const auto& [id, r] : j->items()) {
        if (!r.is_object()) continue;
        const auto guesses = count_of(r, protocol::k_daily_guesses, protocol::k_daily_max_guesses);
        auto time = r.find(std::string(protocol::k_daily_result_time));
        // The time has a lower bound but no upper one, so it is read as 64 bits and not through
        // count_of.
        if (!guesses || *guesses < 1 || time == r.end() || !time->is_number_integer() ||
            time->get<std::int64_t>() < 0)
            continue;
        auto name = r.find(std::string(protocol::k_daily_result_nickname));
        auto young = r.find(std::string(protocol::k_daily_result_young));
        // Nickname and young are optional: when absent or of the wrong type they become "" and
        // false, and the entry still counts.
        all.push_back({id, name != r.end() && name->is_string() ? name->get<std::string>() : "",
                       *guesses, time->get<std::int64_t>(),
                       young != r.end() && young->is_boolean() && young->get<bool>()});
    }
    // A shared answer breaks the code in one guess and no time from a fresh account: results
    // of accounts made that day come after every older account's.
    std::sort(all.begin(), all.end(), [](const DailyEntry& a, const DailyEntry& b) {
        // false sorts before true, so young is compared before any score: 9 guesses in 500 s from
        // an older account beat 1 guess in 0 s from a young one. The uid, unique as an object key,
        // settles the remaining ties and makes the order repeatable.
        return std::tie(a.young, a.guesses, a.time, a.uid) <
               std::tie(b.young, b.guesses, b.time, b.uid);
    });
    board.players = static_cast<int>(all.size());
    // The rank is taken before the list is cut, so the player in place 13 of 13 still learns its
    // place.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].uid == uid) board.rank = static_cast<int>(i) + 1;
    // Without the min, a day with four results would be padded to ten with blank entries.
    all.resize(std::min(all.size(), k_daily_best));
    board.best = std::move(all);
    return board;
}

}  // namespace tavrik::online
