// A ranked game's nodes and rules as pure functions: the node both players read (no code in
// it), the node only the cloud reads (the code and each side's clock), one guess or a quit
// applied to a side, the winner, and the answers the players receive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/scoring.h"

namespace tavrik::server::ranked {

using Json = nlohmann::json;

inline constexpr std::string_view k_sides[] = {"p1", "p2"};

// A player as a ranked game shows it.
struct Entrant {
    std::string uid;
    std::string name;
    std::string photo;
    double rating = 0;
    bool operator==(const Entrant&) const = default;
};

// A side of a game under way: what ranked/{category}/{gameId}/{p1|p2} says, and its clock and
// rows, which only the cloud and (the rows) its player read.
struct SideState {
    std::string uid;
    int status = core::k_state_new;
    int guesses = 0;
    std::int64_t time = 0;  // seconds from its first guess to its last
    std::string keys;       // "black,white" of each row joined by ":"
    std::string times;      // the seconds each row took joined by ":"
    std::string rows;       // the guesses, a progress string
    std::int64_t started_ms = 0;
    std::int64_t last_ms = 0;
    bool operator==(const SideState&) const = default;
};

bool side_over(const SideState& side);

// One guess scored against `code` at `now_ms` (the side must not be over): the side after it.
SideState after_guess(SideState side, const core::Pegs& guess, const core::Pegs& code, int length,
                      std::int64_t now_ms, core::Score& score);
// The side given up.
SideState after_quit(SideState side);

// The host-side winner (-1 undecided, 0 draw, 1 the host, 2 the client) of two sides of a game
// expiring at `expiry_ms`, by the shared winner rule.
int ranked_winner(const SideState& host, const SideState& client, std::int64_t expiry_ms,
                  std::int64_t now_ms);

// ranked/{category}/{gameId}: {"id","type","color","status","expiry","created","p1","p2"}.
Json game_node(const std::string& id, int length, std::int64_t created_ms, std::int64_t expiry_ms,
               const Entrant& host, const Entrant& client);
// The readable side node's fields of `side` written over `node` (the side's node).
Json side_node(Json node, const SideState& side);
// The side of a game node, with its rows and clock from `secret` and `rows` (the side's).
SideState side_of(const Json& game, std::string_view key, const Json& secret, const Json& rows);
// The clock of each side, kept with the code: {"code","p1":{"started","last"},"p2":...}.
Json secret_node(const std::string& code);
Json secret_with(Json secret, std::string_view key, const SideState& side);

// The answers of ranked_match_http, as find_match's: the joined one seen from `uid` (with the
// opponent's rating, rounded), as a push when `as_push` (every value a string).
Json joined_answer(const Json& game, const std::string& category, const std::string& uid,
                   bool as_push);
Json waiting_answer(const std::string& game_id, const std::string& category, const std::string& uid,
                    std::int64_t expiry_ms);

}  // namespace tavrik::server::ranked
