// The matchmaking endpoint's path, request and answer keys, shared by tavrik-cloud and the game.
#pragma once

#include <string_view>

namespace tavrik::protocol {

// POST with "Content-Type: application/json" and {"uid","match","token"}:
// - "uid": the signed-in user's id; it must be the id the token was issued to (else 401);
// - "match": "category|code|trophies|uid||0" (see the game's matchmaking screen);
// - "token": the user's ID token.
// Answers once: 200 with the answer object below; 400 for a bad body or match text; 401 for a
// missing, bad or expired token or a uid that is not the token's; 405 for a method other than
// POST; 409 while the user already waits for an opponent in that category, with the waiting
// game's id and category beside the error ({"error","game","category"}: the game says "you
// already wait there" and opens the list); 503 when the matchmaker is stopping or too busy.
// Errors carry {"error":"<text>"}. With an "Idempotency-Key" header (protocol/player_record.h)
// a repeat gets the first answer again, and 422 when its body differs.
// The game's default is the CMake setting TAVRIK_MATCH_PATH, which must stay equal to this.
inline constexpr std::string_view k_find_match_path = "/tavrik/us-central1/find_match_http";

inline constexpr std::string_view k_match_uid = "uid";
inline constexpr std::string_view k_match_text = "match";
inline constexpr std::string_view k_match_token = "token";

// The answer object, also the data of the push message a host receives when an opponent
// joins its game and that both players receive when a rematch starts (push data values are
// all strings, so there "expiry" and "trophy" are decimal text).
inline constexpr std::string_view k_answer_game = "game";          // the game id
inline constexpr std::string_view k_answer_category = "category";  // "type_length"
inline constexpr std::string_view k_answer_type = "type";          // "0" waiting, "1" joined
inline constexpr std::string_view k_answer_uid1 = "uid1";          // the host
inline constexpr std::string_view k_answer_uid2 = "uid2";          // the client; "" while waiting
inline constexpr std::string_view k_answer_expiry = "expiry";      // ms since 1970
inline constexpr std::string_view k_answer_puzzle1 = "puzzle1";    // the code the host breaks
inline constexpr std::string_view k_answer_puzzle2 = "puzzle2";    // the code the client breaks
inline constexpr std::string_view k_answer_photo = "photo";        // the receiver's opponent's
inline constexpr std::string_view k_answer_name = "oppName";
inline constexpr std::string_view k_answer_trophy = "trophy";
inline constexpr std::string_view k_answer_message = "message";
inline constexpr std::string_view k_answer_waiting = "0";
inline constexpr std::string_view k_answer_joined = "1";

// Push messages without "game", so that neither the matching screen nor the game list takes
// them for a match answer (push data values are all strings):
// - "joinedGame": a player who waited was paired with another waiting player. Its own
//   challenge "replaces" is gone and it is the client of "joinedGame", whose other keys are
//   those of the answer object (the entry fee it paid for the challenge pays for this game).
inline constexpr std::string_view k_push_joined_game = "joinedGame";
inline constexpr std::string_view k_push_replaces = "replaces";
// - "rematch": "offered" to the opponent of a player who asked for a rematch; the opponent
//   accepts by asking for the same rematch. "expired" to the asker once nobody accepted within
//   the rematch window: the request is withdrawn and the waiting rematch is to be refunded.
//   Both carry "category", "rematchOf" (the finished game), "rematchGame" (the id the rematch
//   would have) and "uid" (the asker); "offered" also the asker's "oppName", "photo" and
//   "trophy".
inline constexpr std::string_view k_push_rematch = "rematch";
inline constexpr std::string_view k_push_rematch_offered = "offered";
inline constexpr std::string_view k_push_rematch_expired = "expired";
inline constexpr std::string_view k_push_rematch_of = "rematchOf";
inline constexpr std::string_view k_push_rematch_game = "rematchGame";
inline constexpr std::string_view k_push_uid = "uid";
// - "reminder": the id of a game that expires within the hour while the receiver's side is
//   unfinished, with its "category" and a "message" to show; sent once per game and side.
inline constexpr std::string_view k_push_reminder = "reminder";

// The waiting list: match_queue/{category}/{uid}, one entry per waiting player and category,
// readable and writable only by the administrator (the matchmaker).
inline constexpr std::string_view k_match_queue = "match_queue";

}  // namespace tavrik::protocol
