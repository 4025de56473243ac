// Game details sync: reading the player and game nodes another device wrote, checked, and
// storing them: the game list's copy of every listed game, and the games of a user the
// player has just switched to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/async.h"
#include "online/cloud_db.h"
#include "state/game_state.h"
#include "storage/game_store.h"

namespace tavrik::online {

// One player node of a game ("uid", "puzzle", "progress", "time", "status", "name",
// "photo", "trophy"): the same fields update_p1 writes.
using PlayerNode = PlayerSide;

// The longest play time a side may claim, in seconds (a year; games expire within days).
inline constexpr std::int64_t k_max_play_seconds = 365LL * 24 * 3600;

// Reads a player node that another device wrote, for a game of `colorNum` pegs. The node
// must be an object with "puzzle" (a code of that length and its colours), "progress" (at
// most maxGuess such codes joined by ":"), "time" (0 to k_max_play_seconds) and "status" (a
// state code that agrees with the progress: 2 only when the last guess broke the code, 6
// only after every attempt, and no guess after a broken code). Numbers may be JSON numbers
// or their decimal text. "uid", "name" and "photo" are texts and "trophy" a number when they
// are there; a missing or mistyped one reads as empty or 0. Anything else is an error with
// the reason, and nothing of the node may then be used.
Result<PlayerNode> read_player_node(std::string_view json, int colorNum);

// A game node (games/{category}/{gameId}) as the game list and the switched-games reader
// take it: "expiry", "rematch" and both player nodes. A player node that is missing or
// fails read_player_node is that side with no valid guesses: empty uid, code and progress,
// state 0 (so it can never decide a game); `problems` says which and why.
struct GameNode {
    std::int64_t expiry = -1;
    int rematch = 0;
    PlayerNode p1, p2;
    std::vector<std::string> problems;
};
// Fails for text that is not a JSON object or a category that does not parse.
Result<GameNode> read_game_node(std::string_view json, std::string_view category);

// A result's game: games/{category}/{gameId} split into its category and id; both empty when the
// path is not a game node's.
struct GameAddress {
    std::string category;
    std::string gameId;
};
GameAddress split_game_path(std::string_view path);

// The game list's handler: a watch change or single read of a game node (not a profile
// path) updates the stored record of that game with update_game, the local side taken from
// the player node whose uid is the settings' uid. A node for a game not in the list, a
// missing node and other results change nothing. True when the stored list was changed.
bool apply_listed_game(GameState& gs, const engine::AsyncResult& result);

// The storing step of apply_listed_game for a game node read at `where`, the local side taken
// from the player node whose uid is `uid`: a game not in the list, a missing node and a node
// with a side that does not read change nothing. True when the stored list was changed.
bool store_listed_node(GameState& gs, const GameAddress& where, const engine::AsyncResult& result,
                       const std::string& uid);

// `switched_games_reader`: starts a single read of every game of `refs` and remembers their
// request ids, so only those answers are stored.
class SwitchedGamesReader {
public:
    void read(GameState& gs, const std::vector<storage::GameRef>& refs);
    // A single read of one of those games: stored with save_game (local side first, gameOn 1
    // when the other side has a uid). True when a game was stored.
    bool take(GameState& gs, const engine::AsyncResult& result);
    bool waiting() const { return !m_requests.empty(); }

private:
    std::vector<std::uint64_t> m_requests;
};

}  // namespace tavrik::online
