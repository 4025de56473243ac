// Scoring rows, the end-of-guess and winner rules, and code generation.
#include "core/scoring.h"

#include <algorithm>

#include "core/codes.h"

namespace tavrik::core {
namespace {

// Scores guesses row by row, moves a side's state on, picks the winner of a two-player game and
// draws random codes. A submitted guess goes from score_submitted_guess to check_board, which
// fills the peg counts that state_after_guess then reads, so the two must run in that order. The
// winner rule works on SideOutcome values; the Session overload only converts its two sides and
// passes them on.
bool valid_row(int row) {
    return row >= 0 && row < k_max_rows;
}

}  // namespace

Score score_code(const Pegs& code, const Pegs& guess, int length) {
    return score_packed(pack_code(code, length), pack_code(guess, length));
}

void check_board(Side& side, int colorNum, int row, bool append) {
    if (!valid_row(row)) return;
    const auto r = static_cast<std::size_t>(row);
    side.black[r] = 0;
    side.white[r] = 0;
    if (colorNum < 1 || colorNum > k_max_length) return;
    if (append) append_guess(side.progress, side.guesses[r], colorNum);
    const Score score = score_code(side.code_pegs, side.guesses[r], colorNum);
    side.black[r] = score.black;
    side.white[r] = score.white;
    // Only a full row of blacks touches the state here; a miss leaves it alone, so the attempt
    // limit is left to state_after_guess.
    if (score.black == colorNum) side.state = SideState::broken;
}

SideState state_after_guess(const Session& s) {
    const int row = s.own.rows;
    // Tested before the attempt limit, so a code broken in the last row counts as broken.
    if (valid_row(row) && s.own.black[static_cast<std::size_t>(row)] == s.colorNum) {
        return SideState::broken;
    }
    // Rows count from 0: with 12 attempts, row 11 gives 11 + 1 = 12 and ends the game for this
    // side.
    if (row + 1 >= s.maxGuess) return SideState::out_of_attempts;
    return SideState::playing;
}

void score_submitted_guess(Session& s) {
    s.own.state = SideState::playing;
    // The row counter is not advanced here, so state_after_guess looks at the same row that was
    // just scored.
    check_board(s.own, s.colorNum, s.own.rows, true);
    s.own.state = state_after_guess(s);
}

int check_winner(const SideOutcome& own, const SideOutcome& opponent, std::int64_t gameExpiry,
                 const Clock& clock) {
    const bool both_finished = is_finished(own.state) && is_finished(opponent.state);
    // Past this point a side may still be playing if the game expired; it then simply counts as
    // not having broken the code.
    if (!both_finished && !has_expired(gameExpiry, get_epoch_time(clock, 0))) {
        return k_winner_undecided;
    }
    const bool own_broke = own.state == k_state_broken;
    const bool opponent_broke = opponent.state == k_state_broken;
    if (own_broke && !opponent_broke) return k_winner_local;
    if (opponent_broke && !own_broke) return k_winner_opponent;
    if (own_broke && opponent_broke) {
        if (own.guesses != opponent.guesses) {
            return own.guesses < opponent.guesses ? k_winner_local : k_winner_opponent;
        }
        if (own.time != opponent.time) {
            return own.time < opponent.time ? k_winner_local : k_winner_opponent;
        }
    }
    return k_winner_draw;
}

SideOutcome outcome_of(const Side& side) {
    return SideOutcome{state_code(side.state), side.rows, side.time};
}

int check_winner(const Session& s, const Clock& clock) {
    return check_winner(outcome_of(s.own), outcome_of(s.opponent), s.gameExpiry, clock);
}

Pegs generate_code(Random& random, int length, int colours) {
    Pegs pegs = filled_pegs(-1);
    if (length < 1 || length > k_max_length || colours < 1 || colours > k_max_colours) {
        return pegs;
    }
    for (int i = 0; i < length; ++i) {
        // One below() draw per position, in order, so the generator's state fully determines the
        // code.
        pegs[static_cast<std::size_t>(i)] =
            static_cast<int>(random.below(static_cast<std::uint64_t>(colours)));
    }
    return pegs;
}

std::string generate_puzzle(Random& random, int length, int colours) {
    // Checked here too because generate_code reports bad arguments as all -1 positions, while this
    // function must give empty text.
    if (length < 1 || length > k_max_length || colours < 1 || colours > k_max_colours) return "";
    return code_to_string(generate_code(random, length, colours), length);
}

}  // namespace tavrik::core
