// The rules of a game's end and of a two-player result.
#include "online/settlement.h"

#include <algorithm>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/number.h"

namespace tavrik::online {

core::SideOutcome side_of(int state, std::string_view progress, std::int64_t time) {
    return core::SideOutcome{state, core::count_guesses(progress), time};
}

int decide_winner(const core::SideOutcome& own, const core::SideOutcome& opponent,
                  std::int64_t gameExpiry, const core::Clock& clock, bool fresh) {
    const bool both_finished = core::is_finished(own.state) && core::is_finished(opponent.state);
    if (!both_finished && !fresh) return core::k_winner_undecided;
    return core::check_winner(own, opponent, gameExpiry, clock);
}

int decide_winner(const core::Session& s, const core::Clock& clock, bool fresh) {
    return decide_winner(
        side_of(core::state_code(s.own.state), s.own.progress, s.own.time),
        side_of(core::state_code(s.opponent.state), s.opponent.progress, s.opponent.time),
        s.gameExpiry, clock, fresh);
}

int decide_winner(const core::GameRecord& r, const core::Clock& clock, bool fresh) {
    // The record's numbers are 64-bit; clamping keeps an out-of-range state from wrapping round
    // into a valid code.
    const auto state = [](const core::FieldValue& v) { return core::clamp_to_int(v.as_int()); };
    return decide_winner(side_of(state(r.status1), r.progress1.to_text(), r.time1.as_int()),
                         side_of(state(r.status2), r.progress2.to_text(), r.time2.as_int()),
                         r.gameExpiry.as_int(), clock, fresh);
}

Payout payout_of(const storage::Config& config, int gameType, int colorNum, int winner,
                 std::int64_t fee_back) {
    Payout p;
    const int index = core::challenge_index(colorNum);
    const std::int64_t prize = storage::get_game_reward(config, gameType, index);
    // Set before the winner is looked at and cleared again for a draw or an undecided game. A
    // gameType of 2 with colorNum 5 gives 2 x (5 - 3) = 4. The amount stays positive when the
    // opponent wins, and settle_payout subtracts it.
    p.trophies = gameType * (colorNum - 3);
    if (winner == core::k_winner_local) {
        p.own_coins = prize;
    } else if (winner == core::k_winner_opponent) {
        p.opponent_coins = prize;
    } else if (winner == core::k_winner_draw) {
        // The two counters can differ: when the game holds no fee, the player gets 0 back while
        // the opponent's counter still shows the configured fee.
        p.own_coins = fee_back;
        p.opponent_coins = storage::get_entry_fee(config, gameType, index);
        p.trophies = 0;
    } else {
        p.trophies = 0;
    }
    return p;
}

void settle_payout(storage::Profile& p, int gameType, int colorNum, const Payout& pay, int winner) {
    const int cat = core::category_index(gameType, colorNum);
    if (winner == core::k_winner_local) {
        p.winCounter += colorNum;
        // A pair without a category has no slot in the array; its coins and trophies are still
        // paid.
        if (cat >= 0) p.totalWinArray[static_cast<std::size_t>(cat)] += 1;
        p.totalPrize += pay.own_coins;
        p.weeklyPrize += pay.own_coins;
        p.trophy += pay.trophies;
        p.weeklyTrophy += pay.trophies;
        p.coin += pay.own_coins;
    } else if (winner == core::k_winner_opponent) {
        // With 3 trophies, a loss of 4 leaves 0 here, while 3 weekly trophies go down to -1. Coins
        // are untouched by a loss.
        p.trophy = std::max<std::int64_t>(p.trophy - pay.trophies, 0);
        p.weeklyTrophy -= pay.trophies;
    } else if (winner == core::k_winner_draw) {
        p.coin += pay.own_coins;
    }
    storage::update_stats_string(p);
}

std::int64_t settle_game_end(storage::Profile& p, const storage::Config& config, int gameType,
                             int colorNum, int state, int guesses) {
    if (state != core::k_state_broken && state != core::k_state_out_of_attempts) return 0;
    const int cat = core::category_index(gameType, colorNum);
    // Leaves before the cast below: a negative index would become a huge std::size_t and reach
    // outside the arrays.
    if (cat < 0) return 0;
    const auto i = static_cast<std::size_t>(cat);
    std::int64_t prize = 0;
    // A two-player win is counted and paid by settle_payout, and settle_result runs both functions
    // in one change, so adding the win here as well would count it twice.
    if (state == core::k_state_broken && gameType == core::k_type_classic) {
        prize = storage::get_game_reward(config, gameType, core::challenge_index(colorNum));
        p.winCounter += colorNum;
        p.totalWinArray[i] += 1;
        p.totalPrize += prize;
        p.weeklyPrize += prize;
        p.coin += prize;
    }
    p.totalCompletedArray[i] += 1;
    p.totalGuessArray[i] += guesses;
    storage::update_stats_string(p);
    return prize;
}

}  // namespace tavrik::online
