// Ranked games on the game's side: the requests to the cloud's ranked endpoints (asking for a
// game, a guess, the tables), their answers, and the nodes the cloud keeps for the player (the
// game under way, the ratings). The device never holds a ranked game's code: the cloud scores
// every guess and names the code only in the answer that ends the player's own side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/cloud_client.h"
#include "state/game_state.h"

namespace tavrik::online {

// --- requests (POSTs through the state's cloud client; 0 when there is none or nobody is
// signed in). Asking and guessing carry `key` as their Idempotency-Key (made once per logical
// request, kept across its tries), so a lost answer repeated is the same game, the same guess.
net::RequestId post_ranked_match(GameState& gs, std::string_view token, int length,
                                 std::string_view key);
// A guess: the code text ("0,1,2,3"); `quit` gives the side up instead.
net::RequestId post_ranked_guess(GameState& gs, std::string_view token, std::string_view category,
                                 std::string_view game, std::string_view guess,
                                 std::string_view key, bool quit = false);
// "week" (the cloud's week, or `week` when given) or "all".
net::RequestId post_ranked_table(GameState& gs, std::string_view token, std::string_view table,
                                 std::string_view week = {});

// A ranked match answer: "0" waiting or "1" joined, the opponent's name, picture and rating.
struct RankedMatch {
    std::string game, category, type, uid1, uid2, oppName, photo;
    std::int64_t expiry = -1, rating = 0;
};
std::optional<RankedMatch> parse_ranked_match(std::string_view json);

// The answer to a guess.
struct RankedGuess {
    int black = 0, white = 0, guesses = 0, status = 1;
    std::int64_t time = 0;
    std::string code;  // only in the answer that ends the side
    int winner = -1;   // host-side, once decided
    std::optional<std::int64_t> before, after;
    bool ended() const { return status == 2 || status == 6 || status == 7; }
};
// nullopt for anything that is not a guess's answer for a side of `length` pegs.
std::optional<RankedGuess> parse_ranked_guess(std::string_view json, int length);

// One side of ranked/{category}/{gameId}: what the cloud shows of it (no colours, no code).
struct RankedSide {
    std::string uid, name, photo;
    std::int64_t rating = 0;
    int status = 1, guesses = 0;
    std::int64_t time = 0;
    std::vector<std::pair<int, int>> keys;  // black, white of each row
    std::vector<std::int64_t> times;        // seconds each row took
};
struct RankedNode {
    std::string id;
    std::int64_t expiry = -1;
    RankedSide p1, p2;
};
std::optional<RankedNode> parse_ranked_node(std::string_view json);
// ranked/{category}/{gameId}, ranked_rows/{category}/{gameId}/{p1|p2}, ratings/{uid}
std::string ranked_game_path(std::string_view category, std::string_view game);
std::string ranked_rows_path(std::string_view category, std::string_view game,
                             std::string_view side);
std::string rating_path(std::string_view uid);

// ratings/{uid}: the player's rating and its record of ranked games, which only the cloud
// writes; a player without one has the configuration's initial rating.
struct RankedStats {
    double rating = 1500, rd = 350;
    std::int64_t games = 0, wins = 0, draws = 0, losses = 0;
};
RankedStats parse_ranked_stats(std::string_view json, double initial_rating);

// A table of ranked results as the cloud scored them.
struct TableRow {
    std::int64_t place = 0, points = 0, wins = 0, draws = 0, losses = 0, games = 0, rating = 0;
    std::string uid, name, photo;
};
struct RankedTable {
    std::string table, week;
    std::int64_t players = 0;
    std::vector<TableRow> rows;
    std::optional<TableRow> own;
};
std::optional<RankedTable> parse_ranked_table(std::string_view json);

// A ranked game of the player's record (players/{uid}): waiting or under way.
struct RankedEntry {
    std::string game, category, state, oppName, photo;
    std::int64_t expiry = -1, updated = 0;
    int winner = -1;
    std::optional<std::int64_t> before, after;
};
// The record's entries of ranked categories, the newest change first.
std::vector<RankedEntry> parse_ranked_entries(std::string_view record_json);

}  // namespace tavrik::online
