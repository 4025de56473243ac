// Matchmaking on the game's side: the match text, the answer object of the matchmaking endpoint
// (also the data of a match push), storing the game an answer describes, the waiting record of
// a rematch request, and the lifecycle pushes of the matchmaking side (a waiting challenge
// paired with another one, a rematch offered, a rematch request that expired).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/game_types.h"
#include "online/wallet.h"
#include "state/game_state.h"

namespace tavrik::online {

// "category|code|trophies|uid||0": the category of the session's game, its code (`puzzle1` in
// Common, `puzzle2` in X-Change), the player's trophies, the user id, an empty field, and the
// rematch number, always 0.
std::string match_text(const core::Session& session, std::int64_t trophy, std::string_view uid);

// The match answer: an object with "game". Numbers are read from numbers or their decimal
// text (push data are all text); an optional key that is missing is empty.
struct MatchAnswer {
    std::string game, category, type, uid1, uid2, puzzle1, puzzle2;
    std::int64_t expiry = -1;
    std::optional<std::string> photo, oppName;
    std::optional<std::int64_t> trophy;
};

// The answer in a JSON text; nullopt for anything that is not an object with a "game" text.
std::optional<MatchAnswer> parse_match_answer(std::string_view json);

// What taking an answer did.
enum class MatchTaken {
    waiting,  // a new game waits with this player as host: stored; MATCH_CREATED comes next
    joined,   // this player joined an open game: stored, counted; the match display comes next
    other,    // an answer for someone else (or one that names no usable game): nothing stored
    already,  // the game is in the game list already: nothing stored twice, no fee
};

// The match handling's storing steps for one answer, given the match text that was sent and
// the signed-in user: the waiting record (type "0"), or the joiner's record with the
// opponent's picture, name and trophies and one more game started in the category; either
// way the entry fee is taken in the save that keeps the record (online/wallet.h), so no record
// is ever stored without its fee nor a fee taken without its record. A game id that is
// already stored is left as it is (an answer that came both by HTTP and by push). The
// session's opponent fields take the answer's when the player joined. An answer whose
// category can't be read, or whose game id could not be one cloud key, is `other` (logged),
// as is one whose fee could not be saved. `fee`, when given, receives the coins before and
// after the fee, for the coin counter to show.
MatchTaken take_match(GameState& gs, const MatchAnswer& answer, std::string_view sent_match,
                      std::string_view currentUser, CoinChange* fee = nullptr);

// The waiting record of a rematch request whose write went through, for the finished game in
// the session: id `gameId` + "_" + (rematch + 1), 24 hours to live, own uid `p1`, the code just
// set as the opponent's in X-Change, stored with its entry fee. Returns the new id; a record
// already stored under it is left as it is. `fee`, when given, receives the coins before and
// after.
std::string store_rematch_request(GameState& gs, CoinChange* fee = nullptr);

// --- the matchmaking side's lifecycle pushes (data without "game")

// A waiting challenge paired with another player's: the data has "joinedGame" and
// "replaces", with the answer's other keys.
struct ReplacedChallenge {
    MatchAnswer joined;  // joined.game is the "joinedGame"
    std::string replaces;
};
std::optional<ReplacedChallenge> parse_replaced_challenge(std::string_view json);

// The replaced challenge's record goes and the joined game is stored from this player's
// side, with the fee the challenge holds moving over to it. When the joined game is stored
// already nothing changes. When the challenge holds no fee (it came back or was never taken),
// the joined game is stored and its own fee taken. Returns whether anything changed.
bool take_replaced_challenge(GameState& gs, const ReplacedChallenge& push,
                             std::string_view currentUser);

// "rematch": "offered" or "expired", about the finished game "rematchOf" of "category", the
// rematch to be "rematchGame", asked by "uid"; an offer also names the asker.
struct RematchPush {
    std::string kind, category, rematchOf, rematchGame, uid;
    std::string oppName, photo;
    std::int64_t trophy = 0;
    std::string message;
};
std::optional<RematchPush> parse_rematch_push(std::string_view json);

// "reminder": the game "reminder" of "category" expires within the hour and this player's side
// is unfinished; "message" is the text to show (clipped to k_max_reminder_text bytes).
struct ReminderPush {
    std::string game, category, message;
};
inline constexpr std::size_t k_max_reminder_text = 160;
std::optional<ReminderPush> parse_reminder_push(std::string_view json);

// Fills the session with the finished game of an offered rematch as the game info dialog
// would leave it before its rematch button: the game's id, type, length and rematch number,
// this player as `p1`, the asker as the opponent, `isRematch` 1. False (session unchanged)
// when the push names no usable game.
bool prepare_rematch_answer(GameState& gs, const RematchPush& offer, std::string_view currentUser);

// An expired rematch request: the fee its waiting record ("rematchGame") holds comes back once
// and the record goes (online/wallet.h). Returns the coins refunded (0 when it holds no fee).
std::int64_t refund_expired_rematch(GameState& gs, const RematchPush& expired);

// The game list's copy of a game node read at games/{category}/{gameId}: the stored record
// with that id takes the node's expiry and both sides, this player's side (by uid) as its own
// and the other side's name, picture and trophies as the opponent's (`update_game`). The node
// is checked as the game list's watch checks it (online/game_sync.h), for the category of the
// stored game: a game that is not stored, a node that does not exist and a node with a side
// that does not read as a player node change nothing. Returns whether a record changed.
bool store_game_node(GameState& gs, std::string_view gameId, std::string_view node_json,
                     std::string_view currentUser);

}  // namespace tavrik::online
