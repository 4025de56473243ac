// Scoring rows, the end-of-guess and winner rules, and code generation.
#include "core/scoring.h"

#include <algorithm>

#include "core/codes.h"

namespace tavrik::core {
namespace {

// Scores guesses held in a Session, moves the game state on, decides two-player games and draws
// random codes. A submitted guess goes from score_submitted_guess through check_board to
// score_row, which writes the key pegs, progress and state back into the Session through
// references. state_after_guess then reads the stored black count, so it must run after scoring.
// The opponent's side shares score_row through check_board2.
bool valid_row(int row) {
    return row >= 0 && row < k_max_rows;
}

// One side of the board, so both check_board variants share one scoring path.
struct BoardSide {
    const Pegs& guess;
    const Pegs& puzzle;
    int& black;
    int& white;
    std::string& progress;
    int& state;
};

void score_row(BoardSide side, int colorNum, bool append) {
    side.black = 0;
    side.white = 0;
    if (colorNum < 1 || colorNum > k_max_length) return;
    if (append) append_guess(side.progress, side.guess, colorNum);
    const Score score = score_code(side.puzzle, side.guess, colorNum);
    side.black = score.black;
    side.white = score.white;
    // The state is set on a full match and otherwise left alone, so a caller that wants a fresh
    // verdict resets it first, as score_submitted_guess does.
    if (score.black == colorNum) side.state = k_state_broken;
}

}  // namespace

Score score_code(const Pegs& code, const Pegs& guess, int length) {
    return score_packed(pack_code(code, length), pack_code(guess, length));
}

void check_board(Session& s, int row, bool append) {
    if (!valid_row(row)) return;
    const auto r = static_cast<std::size_t>(row);
    score_row(
        {s.guessArray[r], s.puzzleArray, s.blackHint[r], s.whiteHint[r], s.progress1, s.gameState},
        s.colorNum, append);
}

void check_board2(Session& s, int row, bool append) {
    if (!valid_row(row)) return;
    const auto r = static_cast<std::size_t>(row);
    score_row({s.guessArray2[r], s.puzzleArray2, s.blackHint2[r], s.whiteHint2[r], s.progress2,
               s.gameState2},
              s.colorNum, append);
}

int state_after_guess(const Session& s) {
    // A full match is tested before the attempt limit, so breaking the code with the last guess
    // still counts: guessNum 9 with maxGuess 10 gives broken, not out of attempts.
    if (valid_row(s.guessNum) && s.blackHint[static_cast<std::size_t>(s.guessNum)] == s.colorNum) {
        return k_state_broken;
    }
    if (s.guessNum + 1 >= s.maxGuess) return k_state_out_of_attempts;
    return k_state_playing;
}

void score_submitted_guess(Session& s) {
    s.gameState = k_state_playing;
    check_board(s, s.guessNum, true);
    s.gameState = state_after_guess(s);
}

int check_winner(const SideOutcome& own, const SideOutcome& opponent, std::int64_t gameExpiry,
                 const Clock& clock) {
    const bool both_finished = is_finished(own.state) && is_finished(opponent.state);
    // The clock is read only while a side is unfinished. Past the expiry, an unfinished side
    // counts as one that did not break the code.
    if (!both_finished && !has_expired(gameExpiry, get_epoch_time(clock, 0))) {
        return k_winner_undecided;
    }
    const bool own_broke = own.state == k_state_broken;
    const bool opponent_broke = opponent.state == k_state_broken;
    if (own_broke && !opponent_broke) return k_winner_local;
    if (opponent_broke && !own_broke) return k_winner_opponent;
    if (own_broke && opponent_broke) {
        // Time matters only when the guesses are equal: 5 guesses beat 6 however long they took.
        if (own.guesses != opponent.guesses) {
            return own.guesses < opponent.guesses ? k_winner_local : k_winner_opponent;
        }
        if (own.time != opponent.time) {
            return own.time < opponent.time ? k_winner_local : k_winner_opponent;
        }
    }
    return k_winner_draw;
}

int check_winner(const Session& s, const Clock& clock) {
    return check_winner(SideOutcome{s.gameState, s.guessNum, s.time1},
                        SideOutcome{s.gameState2, s.guessNum2, s.time2}, s.gameExpiry, clock);
}

Pegs generate_code(Random& random, int length, int colours) {
    // Starting from all -1 serves both the early return and the positions past length: with length
    // 4, positions 4 and up keep -1.
    Pegs pegs = filled_pegs(-1);
    if (length < 1 || length > k_max_length || colours < 1 || colours > k_max_colours) {
        return pegs;
    }
    for (int i = 0; i < length; ++i) {
        pegs[static_cast<std::size_t>(i)] =
            static_cast<int>(random.below(static_cast<std::uint64_t>(colours)));
    }
    return pegs;
}

std::string generate_puzzle(Random& random, int length, int colours) {
    if (length < 1 || length > k_max_length || colours < 1 || colours > k_max_colours) return "";
    return code_to_string(generate_code(random, length, colours), length);
}

}  // namespace tavrik::core
