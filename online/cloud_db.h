// The game's part of the cloud tree: its paths, the writers of the user, profile, player and
// winner nodes, the readers and watches of game nodes, and the two analytics events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/cloud_client.h"
#include "state/game_state.h"

namespace tavrik::online {

// The root every caller passes to update_p1 and update_winner.
inline constexpr std::string_view k_games_root = "games";

// Paths of the tree. A variable part that is empty or holds a "/" would address another
// node; the paths are built only from checked parts (see the writers below).
std::string user_path(std::string_view uid);                                // users/{uid}
std::string profile_path(std::string_view uid);                             // users/{uid}/profile
std::string game_path(std::string_view category, std::string_view gameId);  // games/{c}/{id}
std::string ended_game_path(std::string_view gameId);                       // ended_games/{gameId}

// Every writer and reader below starts one request on GameState::cloud and returns its id
// at once; the outcome arrives later as a cloud result (net/kinds.h). They return 0 and
// send nothing when there is no cloud client, or when a path part (a uid, a category, a
// game id) is empty or holds a "/" (logged once per call with "CLOUD:"). The app's client is
// the outbox (online/outbox.h): each write is stored, sent in order and retried until the
// cloud acknowledges or refuses it, and its result comes then. Only the callers that say so
// look at the result.

// `create_user`: replaces users/{uid} for the settings' uid with a new user's node:
// "profile" with the configuration's initial coins and trophies, "imageUrl" "", zero prizes,
// the profile's four statistics strings, "games" "", "nextReward" timeRewardDuration hours
// after the write's "timestamp", "winCounter" 0; and "match" "". The profile in the state is
// left as it is (its timestamp too).
net::RequestId create_user(GameState& gs);

// `update_user`: sets the profile's timestamp to get_epoch_time(0) (or a second past the last
// one, when that is not older: the copy it last took from the cloud is newer than this device's
// clock, or another change was stamped within this second), then replaces
// users/{uid}/profile with the profile's fifteen fields. The cloud refuses a profile older than
// the one it holds, so a write that waited while another device wrote a newer one is dropped.
// `stamp` false: the profile was stamped already for this change (stamp_profile, before its
// local save), and is written as it stands.
net::RequestId update_user(GameState& gs, bool stamp = true);

// The timestamp step of update_user alone, for a change that saves the profile file first:
// stamped before the save, the file holds the very timestamp its cloud copy will carry, so a
// copy that never reached the cloud (a run cut short, the cloud away) is still the newer one
// at the next sign-in instead of losing to the older copy the cloud kept. Each stamp is at
// least a second past the one before, so two changes within one second never carry the same
// timestamp (equal timestamps take the cloud's copy at sign-in). Nothing before the first
// sign-in (no uid), as update_user.
void stamp_profile(GameState& gs);

// The local player's side as `update_p1` writes it.
struct PlayerSide {
    std::string uid;
    std::string puzzle;
    std::string progress;
    std::int64_t time = 0;
    int status = 0;
    std::string name;
    std::string photo;
    std::int64_t trophy = 0;
};
// The session's own side: p1, puzzle1, progress1, time1, gameState, and the profile's
// nickname, imageUrl and trophy.
PlayerSide own_side(const GameState& gs);

// `update_p1`: replaces {root}/{category}/{gameId}/{key} with the side, key "p1" when the
// side's uid occurs in the game id, else "p2" (an earlier "rematchPuzzle" goes with it).
net::RequestId update_p1(GameState& gs, std::string_view root, std::string_view category,
                         std::string_view gameId, const PlayerSide& side);

// The winner text for an outcome seen by `uid` (1 it won, 2 the opponent won, 0 a draw),
// turned to the host's view: the host's outcome unchanged, the client's 1 and 2 swapped,
// any other value -1; then "_" and the uid.
std::string winner_text(std::string_view gameId, std::string_view uid, int outcome);
// `update_winner`: writes winner_text at {root}/{category}/{gameId}/winner.
net::RequestId update_winner(GameState& gs, std::string_view root, std::string_view category,
                             std::string_view gameId, std::string_view uid, int outcome);

// `trigger_rematch`: writes the rematch code as text at
// games/{category}/{gameId}/{get_player_key(gameId, uid)}/rematchPuzzle.
net::RequestId trigger_rematch(GameState& gs, std::string_view category, std::string_view gameId,
                               std::string_view uid, std::string_view rematchCode);

// `get_game_details`: watches games/{category}/{gameId} until the listeners are removed.
net::RequestId get_game_details(GameState& gs, std::string_view category, std::string_view gameId);
// `get_game_details_for_single`: reads games/{category}/{gameId} once.
net::RequestId get_game_details_for_single(GameState& gs, std::string_view category,
                                           std::string_view gameId);
// `get_p2`: watches games/{category}/{gameId}/{get_opponent_key(gameId, opponentUid)}.
net::RequestId get_p2(GameState& gs, std::string_view category, std::string_view gameId,
                      std::string_view opponentUid);
// `get_ended_game`: reads ended_games/{gameId} once.
net::RequestId get_ended_game(GameState& gs, std::string_view gameId);

// The existence tests: users/{uid} at sign-in, games/{category}/{gameId} for the game info.
net::RequestId user_exists(GameState& gs, std::string_view uid);
net::RequestId game_exists(GameState& gs, std::string_view category, std::string_view gameId);

// A fresh Idempotency-Key for one request that must not happen twice (a search, a daily
// guess): `what`, the clock's milliseconds, a count of this run's keys and random bits. The caller
// keeps it for every try of that request, so the cloud answers a repeat with the first answer.
std::string request_key(GameState& gs, std::string_view what);

// Ends every watch at once.
void remove_all_listeners(GameState& gs);

// `log_game`: the event "game" with "category" (text) and "rematch" (0 new, 1 a rematch, as
// a floating-point number).
void log_game(GameState& gs, std::string_view category, double rematch);
// `log_gameResult`: the event "gameResult" with "category" (text), "guess" and "time" (whole
// numbers). The text form takes decimal text; text that is not a whole number logs 0.
void log_gameResult(GameState& gs, std::string_view category, std::int64_t guess,
                    std::int64_t time);
void log_gameResult(GameState& gs, std::string_view category, std::string_view guess,
                    std::string_view time);

}  // namespace tavrik::online
