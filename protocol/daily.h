// The daily code's endpoint, request and answer keys and its tree paths, shared by tavrik-cloud
// and the game.
#pragma once

#include <string_view>

namespace tavrik::protocol {

// POST with "Content-Type: application/json" and {"uid","token","guess"}:
// - "uid": the signed-in user's id; it must be the id the token was issued to (else 401);
// - "token": the user's ID token;
// - "guess": a code string of k_daily_length pegs of k_daily_colours colours ("0,6,3,3,1").
// Answers 200 with {"black","white","guesses","solved"} (numbers, the last a boolean): the key
// pegs of the guess against the day's code, the guesses made today with this one, and whether
// it broke the code. 400 for a bad body or guess; 401 for a bad or expired token or a uid that
// is not the token's; 405 for a method other than POST; 409 once the player has broken the code
// or used k_daily_max_guesses today; 503 when the service is stopping or too busy. Errors carry
// {"error":"<text>"}. The day is the cloud's UTC date. With an "Idempotency-Key" header
// (protocol/player_record.h) a repeat gets the first answer again, and 422 when its body
// differs.
inline constexpr std::string_view k_daily_guess_path = "/tavrik/us-central1/daily_guess_http";

inline constexpr std::string_view k_daily_uid = "uid";
inline constexpr std::string_view k_daily_token = "token";
inline constexpr std::string_view k_daily_guess = "guess";

inline constexpr std::string_view k_daily_black = "black";
inline constexpr std::string_view k_daily_white = "white";
inline constexpr std::string_view k_daily_guesses = "guesses";
inline constexpr std::string_view k_daily_solved = "solved";

inline constexpr int k_daily_length = 5;
inline constexpr int k_daily_colours = 7;
inline constexpr int k_daily_max_guesses = 14;

// Tree: daily/{YYYY-MM-DD}/results/{uid} = {"guesses","time","nickname"[,"young"]}, written by the
// cloud alone when the player breaks the day's code ("time" in seconds from the first guess of the
// day); signed-in players may read a day's results and never write them. The day's code and
// each player's count of the day are kept beside them where no player may read.
inline constexpr std::string_view k_daily_root = "daily";
inline constexpr std::string_view k_daily_results = "results";
inline constexpr std::string_view k_daily_result_time = "time";
inline constexpr std::string_view k_daily_result_nickname = "nickname";
// true on the result of an account made on the day itself (UTC), missing otherwise. Such
// results rank below every result of an older account: a shared answer breaks the code in one
// guess and no time from a fresh account, and the table cannot tell that from skill.
inline constexpr std::string_view k_daily_result_young = "young";

}  // namespace tavrik::protocol
