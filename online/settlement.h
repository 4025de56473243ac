// The rules of settling a game into the profile: its end (a completed game, its guesses, a
// Classic game's prize), a decided two-player game's result (the prize or the fee back,
// trophies, the win), and the winner decided from both sides' rows. Pure functions: the wallet
// (online/wallet.h) applies them, once per game.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/clock.h"
#include "core/game_record.h"
#include "core/scoring.h"
#include "core/session.h"
#include "storage/config.h"
#include "storage/profile_store.h"

namespace tavrik::online {

// One side as the winner rule takes it: its state, its guesses counted from its progress
// string and its seconds. A row counts as soon as it is scored into the progress, before its
// key pegs have landed, so a decision in the second the last row closes counts it.
core::SideOutcome side_of(int state, std::string_view progress, std::int64_t time);

// The winner from the player's view (core::check_winner, the rule the matchmaking side
// decides by) of two sides read whole. A game that has expired while a side is unfinished is
// decided only when `fresh` says the opponent's side was just read from the cloud: a stored
// copy may lag behind rows the opponent played before the expiry. -1 while undecided.
int decide_winner(const core::SideOutcome& own, const core::SideOutcome& opponent,
                  std::int64_t gameExpiry, const core::Clock& clock, bool fresh);
// The same for the session's game (own side 1, opponent 2) and for a stored record.
int decide_winner(const core::Session& session, const core::Clock& clock, bool fresh);
int decide_winner(const core::GameRecord& record, const core::Clock& clock, bool fresh);

// What a decided two-player game pays, from the player's view: `winner` 1 won, 2 lost, 0 a
// draw (anything else pays nothing).
struct Payout {
    std::int64_t own_coins = 0;       // the player's prize counter: prize, 0 or the fee back
    std::int64_t opponent_coins = 0;  // the opponent's counter
    int trophies = 0;                 // d = gameType x (colorNum - 3), moved from loser to winner
    bool operator==(const Payout&) const = default;
};
// `fee_back` is what a draw gives back to the player: the fee the game holds (0 when none was
// taken). The opponent's counter shows the configured fee.
Payout payout_of(const storage::Config& config, int gameType, int colorNum, int winner,
                 std::int64_t fee_back);

// The result into the profile: a win adds colorNum to winCounter, 1 win in the category, the
// prize to both prize totals and the coins, d to both trophy counts; a loss takes d from the
// trophies (never below 0) and from the weekly trophies; a draw gives the fee back. The
// statistics strings are rebuilt.
void settle_payout(storage::Profile& profile, int gameType, int colorNum, const Payout& payout,
                   int winner);

// The end of a won or lost game (state 2 or 6) into the profile: in every game type 1 more
// completed game and `guesses` more guesses in the category; a won Classic game also adds its
// code length to winCounter, 1 win, and its prize to both prize totals and the coins. The
// statistics strings are rebuilt. Returns the prize paid (0 for a loss or a two-player game).
std::int64_t settle_game_end(storage::Profile& profile, const storage::Config& config, int gameType,
                             int colorNum, int state, int guesses);

}  // namespace tavrik::online
