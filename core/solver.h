// Solver: proposes the next guess from the feedback so far, for the bot and the hint.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/game_types.h"
#include "core/random.h"
#include "core/result.h"
#include "core/scoring.h"

namespace tavrik::core {

// One scored guess.
struct Feedback {
    Pegs guess = filled_pegs(-1);
    Score score;
    bool operator==(const Feedback&) const = default;
};

struct SolverConfig {
    int length = 4;   // 1..8 pegs
    int colours = 6;  // 1..9 colours
    // 1 plays at full strength; lower values make a share (1 - strength) of the guesses sloppy:
    // half of those a random code that fits the feedback instead of the best split, half a random
    // code that ignores it. 0 is the weakest.
    double strength = 1.0;
    // Take the stored replies to the 4-peg 6-colour opening instead of working them out again.
    bool use_book = true;
};

// The next guess for the history so far. At full strength:
// - on spaces of up to 262,144 codes (4 to 6 pegs with the game's colours) it keeps every code
//   that fits the answers and plays the guess whose worst answer leaves the fewest of them (ties:
//   a guess that may be the code, then the lowest code), opening with 0,0,1,1,...; this breaks
//   every 4-peg 6-colour code within 5 guesses. Past a fixed amount of work per guess (5 and 6
//   pegs early in a game) it judges against a sample of the fitting codes and tries a sample of
//   guesses, drawn from `random`;
// - on larger spaces it searches, in an order drawn from `random`, for codes that fit every
//   answer so far and plays the one of a small sample that splits the others into most groups.
// Stateless and reentrant: the same config, history and random state give the same guess.
// Fails with ErrorKind::invalid for a config out of range, a history whose guesses or answers do
// not fit it, and when no code fits the history (answers that contradict each other).
Result<Pegs> solve_next(const SolverConfig& config, std::span<const Feedback> history,
                        Random& random);

// Scores each guess of a progress string against the secret: the history the solver wants, for a
// player (or the bot) whose code is known. Errors as parse_progress.
Result<std::vector<Feedback>> feedback_from_progress(std::string_view progress, const Pegs& secret,
                                                     int length, int colours, int max_guesses);

// True when `code` gives every answer of the history.
bool fits_history(const Pegs& code, int length, std::span<const Feedback> history);

}  // namespace tavrik::core
