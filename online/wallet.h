// The wallet: the one way the player's coins change, and with them a game's result. Every
// fee, refund, prize, draw, chest, video reward and hint is one entry of the profile's ledger
// (storage/ledger.h) under a key that makes it happen once, saved in the same profile save as
// the coins it moves; then the profile's cloud copy is written (update_user), whose "coin" is
// the plain balance as before.
//
// For the code that mends the game list from the cloud's per-player record
// (players/{uid}/{gameId}):
//   "waiting" / "playing" with an answer the list lacks  -> store_paid_game (the fee is taken
//                                                           once; a game that paid already is
//                                                           only stored again)
//   "replaced" by game B                                 -> move_fee(A, B), then store B with
//                                                           store_paid_game (it pays nothing
//                                                           more when A's fee moved)
//   "withdrawn"                                          -> refund_withdrawn (once, and only a
//                                                           fee that was taken)
//   "ended" with "winner"                                -> settle_ended (once)
// Each is safe to call again with the same game: a repeat changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/session.h"
#include "state/game_state.h"
#include "storage/game_store.h"
#include "storage/ledger.h"

namespace tavrik::online {

// The coins before and after a change (equal when nothing moved).
struct CoinChange {
    std::int64_t before = 0, after = 0;
    bool operator==(const CoinChange&) const = default;
};

// --- the one step every change takes

// Applies `entry` once. When the ledger holds its key already nothing happens and nullopt is
// returned. Otherwise, in memory: `coin` moves by entry.coins, `also` changes the rest of the
// profile (prizes, trophies, counters), the entry (stamped with the current time) joins the
// ledger; then one profile save; then the cloud copy. A save that fails undoes all of it in
// memory (logged as "SAVE:") and returns nullopt: nothing happened, and a later call may
// apply it. Without stores (tests) the change stays in memory.
std::optional<CoinChange> apply_once(GameState& gs, storage::LedgerEntry entry,
                                     const std::function<void(storage::Profile&)>& also = {});

// --- entry fees of two-player games

// Stores the game and takes its entry fee (get_entry_fee of its type and length) once: the
// fee's entry, holding the record, is saved with the coins first, then the record goes into
// the game list; a list that loses the record gets it back from the entry (open_wallet). A
// game whose fee was taken already (one answer arriving by HTTP and by push, the per-player
// record naming a game the list lost, a fee moved to it) is only stored. `also` runs in the
// fee's save (the joiner's games-started count). A game already in the list is left as it is.
// Returns the coins before and after (equal when no fee was taken now); nullopt when the
// profile could not be saved, and then nothing is stored either.
std::optional<CoinChange> store_paid_game(GameState& gs, const storage::SavedGame& game,
                                          const storage::OpponentInfo& opponent,
                                          const std::function<void(storage::Profile&)>& also = {});

// The coins the game's fee holds: taken, and neither given back, moved on nor settled. 0 for a
// game that paid no fee here.
std::int64_t fee_held(const GameState& gs, std::string_view gameId);

// A waiting game that nobody took (expired on the list, a rematch request that expired,
// withdrawn by the cloud): the fee it holds comes back once, then its record leaves the game
// list. Returns the coins given back: 0 when it holds no fee (never taken here, given back,
// moved or settled); the record goes all the same. When the profile can't be saved nothing
// changes and the record stays, for another try.
std::int64_t refund_fee(GameState& gs, std::string_view gameId);
// The per-player record said "withdrawn".
inline std::int64_t refund_withdrawn(GameState& gs, std::string_view gameId) {
    return refund_fee(gs, gameId);
}

// A waiting challenge `from` paired away into game `to`: the fee `from` holds now pays for
// `to` (no coins move) and `from`'s record leaves the list. False, and nothing changes, when
// `from` holds no fee (then `to` pays its own with store_paid_game) or `to` has a fee already.
bool move_fee(GameState& gs, std::string_view from, std::string_view to);

// --- results of two-player games

// What a game's result settled, as the game info dialog shows it.
struct Settlement {
    int winner = -1;                  // the player's view: 0 draw, 1 won, 2 lost
    std::int64_t own_coins = 0;       // prize, or the fee back in a draw
    std::int64_t opponent_coins = 0;  // what the opponent's counter shows
    std::int64_t trophies = 0;        // d, moved from the loser to the winner
    bool operator==(const Settlement&) const = default;
};
std::optional<Settlement> settled_result(const GameState& gs, std::string_view gameId);

// A decided two-player game, from the player's view.
struct GameResult {
    std::string gameId;
    int gameType = core::k_type_common;
    int colorNum = 4;
    int winner = -1;
    // The player's own side, for the end of the game (a completed game and its guesses) when
    // it was not counted yet (a run cut short before the end-of-game dialog): its state and
    // guesses. A side that did not win or lose (quit, or not finished at the expiry) counts
    // no end.
    int ownState = core::k_state_new;
    int ownGuesses = 0;
};

// Settles the result once: the prize on a win, the fee the game holds back on a draw,
// trophies, the win and the pegs, with the game's end when it was not counted, in one save.
// Returns the settlement (the earlier one when the game was settled already); nullopt while
// undecided (winner -1), for a Classic game, for a game this device does not know (neither
// stored nor holding a fee: it was settled and forgotten long ago, or never played here), and
// when the profile can't be saved.
std::optional<Settlement> settle_result(GameState& gs, const GameResult& game);

// Settles the stored game when its stored sides decide it (the rows of both, counted), with
// `fresh` when the opponent's side was just read from the cloud (see decide_winner). Nothing
// for an undecided or unknown game.
std::optional<Settlement> settle_stored_game(GameState& gs, std::string_view gameId, bool fresh);

// The per-player record said "ended": `hostWinner` as the matchmaking side writes it (0 draw,
// 1 the host won, 2 the client won), for the game of `category` ("type_length"). The host is
// the player whose uid occurs in the game id.
std::optional<Settlement> settle_ended(GameState& gs, std::string_view gameId,
                                       std::string_view category, int hostWinner);

// --- ends, rewards and purchases

// The end of the session's game, won or lost (state 2 or 6), once per game: a completed game
// and its guesses, and a Classic game's prize. Returns the prize paid now.
std::int64_t settle_end(GameState& gs, const core::Session& session);

// A coin change of its own (a chest, a video's reward, a hint): `coins` once under `key`,
// `also` in the same save. The change made now, or nullopt (repeated key, failed save).
std::optional<CoinChange> pay_once(GameState& gs, std::string key, std::int64_t coins,
                                   const std::function<void(storage::Profile&)>& also = {});

// --- opening the stores

// What open_wallet did.
struct WalletOpening {
    std::int64_t coins = 0;  // coins paid by what a cut-short run left (refunds, prizes)
    int restored = 0;        // game records put back from their fees
    int settled = 0;         // results and ends settled
    bool took_over = false;  // an older version's profile was taken over
};

// Call once the profile and the game list of the user are loaded, before anything shows the
// coins: takes over what an older version kept (open two-player games as paid, owed refunds
// paid, the last settled Classic game, the bank's reward record), puts back game records whose
// fee is held but whose record the list lost, settles finished Classic games still stored and
// two-player games whose stored sides decide them, and forgets entries past their keeping
// time. Does nothing before a profile is held.
WalletOpening open_wallet(GameState& gs);

}  // namespace tavrik::online
