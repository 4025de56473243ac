// Ranked games, the rating and the tables: the endpoints' paths, request and answer keys, the
// tree paths and the remote configuration's keys, shared by tavrik-cloud and the game.
#pragma once

#include <string>
#include <string_view>

namespace tavrik::protocol {

// A ranked game is Common of any length (both sides break the same code) with a type code of
// its own, 3, and categories of its own, "3_4" to "3_8". Unlike the other two-player games the
// cloud deals the code and keeps it where no player can read it, scores every guess (as the
// daily code does, protocol/daily.h), measures each side's time itself, decides the winner with
// the shared winner rule (fewer guesses, then less time) and moves the players' ratings, which
// only it writes. No fee, no prize, no trophies: coins and trophies of the other games never
// feed a table, and ranked results feed nothing else. A ranked game is played online only.
//
// Every endpoint: POST with "Content-Type: application/json", "uid" the signed-in user's id (it
// must be the id the token was issued to, else 401) and "token" its ID token. Errors carry
// {"error":"<text>"}; 400 for a bad body; 405 for a method other than POST; 503 while the cloud
// is stopping or too busy. On asking for a game and on a guess, an "Idempotency-Key" header
// (protocol/player_record.h) gets a repeat the first answer again, and 422 when its body
// differs; the tables, which change nothing, are answered afresh.
inline constexpr int k_type_ranked = 3;

// "3_5" for length 5.
inline std::string ranked_category(int length) {
    return std::to_string(k_type_ranked) + "_" + std::to_string(length);
}
// The length of a ranked category ("3_4" to "3_8"), 0 for any other text.
inline int ranked_length(std::string_view category) {
    if (category.size() != 3 || category[0] != '0' + k_type_ranked || category[1] != '_') return 0;
    const int length = category[2] - '0';
    return length >= 4 && length <= 8 ? length : 0;
}

// ---- Asking for a ranked game --------------------------------------------------------
// {"uid","token","category"}: the player waits in the category or joins the waiting player
// whose rating is nearest its own, within a band that widens while the other waits.
// 200: the answer object of find_match (protocol/match.h): "type" "0" waiting or "1" joined,
// "puzzle1" and "puzzle2" always "" (the code is the cloud's), "oppName" and "photo" the
// opponent's, and "rating" (below) the opponent's rating, rounded, instead of "trophy". A
// waiting host gets the joined answer by push; both records say "waiting" and "playing" as for
// any game. 409 while the player already waits in the category ({"error","game","category"});
// 429 past the player's bound of open games. Nobody but another player joins: no bot plays
// ranked games. A waiting entry nobody joins is "withdrawn" at its expiry (no fee to refund).
inline constexpr std::string_view k_ranked_match_path = "/tavrik/us-central1/ranked_match_http";
inline constexpr std::string_view k_ranked_category = "category";
inline constexpr std::string_view k_answer_rating = "rating";

// ---- A guess ---------------------------------------------------------------------------
// {"uid","token","category","game","guess"} with a code string of the game's length and
// colours, or {"uid","token","category","game","quit":true} to give the side up.
// 200: {"black","white","guesses","status","time"}: the key pegs (0 for a quit), the side's
// guesses so far, its state after (1 playing, 2 broken, 6 out of attempts, 7 quit: core's
// game states) and its time in seconds from its first guess to this one, as the cloud measured
// it. The answer that ends the side (status 2, 6 or 7) alone carries "code", the code; no
// other answer, frame, push or readable node shows it to that side before. When it also decides
// the game: "winner" (0 draw, 1 the host won, 2 the client won) and "rating", this player's
// {"before","after"} (rounded).
// 404 when the player has no such game under way (also once it has ended and moved); 409 when
// the player's side is over (ended, or the game has expired).
inline constexpr std::string_view k_ranked_guess_path = "/tavrik/us-central1/ranked_guess_http";
inline constexpr std::string_view k_ranked_game = "game";
inline constexpr std::string_view k_ranked_guess = "guess";
inline constexpr std::string_view k_ranked_quit = "quit";
inline constexpr std::string_view k_ranked_black = "black";
inline constexpr std::string_view k_ranked_white = "white";
inline constexpr std::string_view k_ranked_guesses = "guesses";
inline constexpr std::string_view k_ranked_status = "status";
inline constexpr std::string_view k_ranked_time = "time";
inline constexpr std::string_view k_ranked_code = "code";
inline constexpr std::string_view k_ranked_winner = "winner";
inline constexpr std::string_view k_ranked_rating = "rating";
inline constexpr std::string_view k_rating_before = "before";
inline constexpr std::string_view k_rating_after = "after";

// The push to both players once a ranked game is decided, without "game" (so it is taken for
// no match answer; data values are all strings): "rankedGame" (its id), "category", "winner"
// (host-side, as above) and a "message". Their records say "ended" in the same write.
inline constexpr std::string_view k_push_ranked_game = "rankedGame";

// ---- Tables ----------------------------------------------------------------------------
// {"uid","token","table"[,"week"]}: "table" "week" (the cloud's UTC ISO week, "2026-W05", or
// the one "week" names) or "all" (all time).
// 200: {"table","week" (week tables),"players" (rows in the table),"rows" (the first
// k_table_rows_shown, best first),"own" (the player's row, null when it has none)}; each row
// {"place","uid","name","photo","points","wins","draws","losses","games","rating"}. A week is
// ranked by points (2 a win, 1 a draw), then wins, then fewer games, then rating; all time by
// rating, then games; then uid. Places count from 1; equal rows still take places in order.
// 400 for a table that is neither, or a week that is no ISO week key.
inline constexpr std::string_view k_ranked_table_path = "/tavrik/us-central1/ranked_table_http";
inline constexpr std::string_view k_table = "table";
inline constexpr std::string_view k_table_week = "week";
inline constexpr std::string_view k_table_all = "all";
inline constexpr std::string_view k_table_players = "players";
inline constexpr std::string_view k_table_rows = "rows";
inline constexpr std::string_view k_table_own = "own";
inline constexpr std::string_view k_row_place = "place";
inline constexpr std::string_view k_row_uid = "uid";
inline constexpr std::string_view k_row_name = "name";
inline constexpr std::string_view k_row_photo = "photo";
inline constexpr std::string_view k_row_points = "points";
inline constexpr std::string_view k_row_wins = "wins";
inline constexpr std::string_view k_row_draws = "draws";
inline constexpr std::string_view k_row_losses = "losses";
inline constexpr std::string_view k_row_games = "games";
inline constexpr std::string_view k_row_rating = "rating";
inline constexpr int k_table_rows_shown = 50;

// ---- Tree ------------------------------------------------------------------------------
// Everything below is written by the cloud alone; the rules refuse every player's write.
//
// ranked/{category}/{gameId}: the game under way, readable by its two players:
//   {"id","type":3,"color","status":1,"expiry","created",
//    "p1"/"p2":{"uid","name","photo","rating","status","guesses","time","keys","times"}}
//   "p1" is the host (its uid is in the game id, as in any game); "keys" the key pegs of each
//   row, "black,white" joined by ":" ("2,1:0,3"); "times" the seconds each row took, joined by
//   ":" (the first row 0: a side's clock starts at its first guess). No code anywhere.
inline constexpr std::string_view k_ranked_root = "ranked";
inline constexpr std::string_view k_side_keys = "keys";
inline constexpr std::string_view k_side_times = "times";
// ranked_rows/{category}/{gameId}/{p1|p2}: the side's guesses, a progress string (code strings
// joined by ":"). Readable by that side's player, and by the other player once that player's
// own side is over: the colours of the opponent's rows stay hidden until then.
inline constexpr std::string_view k_ranked_rows_root = "ranked_rows";
// Once decided (both sides over, or the game expired) the game moves in one write to
// ended_games/{gameId} (readable by its two players), with "winner" (host-side), "endedAt",
// "code", and each side's "progress" and "rating" {"before","after"}; the players' records say
// "ended" with "winner" and their own "rating" {"before","after"} (protocol/player_record.h).
//
// ratings/{uid}: {"rating","rd","volatility" (Glicko-2's r, RD and sigma, numbers),"games",
// "wins","draws","losses","updated" (ms of the last rated game),"name","photo"}, readable by
// every signed-in player. A player without one has the configuration's initial rating.
inline constexpr std::string_view k_ratings_root = "ratings";
inline constexpr std::string_view k_rating_value = "rating";
inline constexpr std::string_view k_rating_rd = "rd";
inline constexpr std::string_view k_rating_volatility = "volatility";
inline constexpr std::string_view k_rating_updated = "updated";
// ranked_tables/week/{YYYY-Www}/{uid} and ranked_tables/all/{uid}: the table rows without
// "place" and "uid", readable by every signed-in player. Filled only from games the cloud
// scored.
inline constexpr std::string_view k_tables_root = "ranked_tables";

// ---- The remote configuration's keys (values are text, as every entry's) -------------
// Glicko-2 (Glickman's published system): a new player's rating, RD and volatility, the
// system constant tau and the rating period in seconds, over which an idle player's RD grows
// back towards the initial RD. Every rated game is a rating period of its own for both players.
inline constexpr std::string_view k_config_initial_rating = "ranked_initial_rating";  // 1500
inline constexpr std::string_view k_config_initial_rd = "ranked_initial_rd";          // 350
inline constexpr std::string_view k_config_initial_volatility =
    "ranked_initial_volatility";                                                        // 0.06
inline constexpr std::string_view k_config_tau = "ranked_tau";                          // 0.5
inline constexpr std::string_view k_config_rating_period_s = "ranked_rating_period_s";  // 1 week

}  // namespace tavrik::protocol
