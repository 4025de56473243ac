// Solver: proposes the next guess from the feedback so far, for the bot and the hint.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/game_types.h"
#include "core/random.h"
#include "core/scoring.h"

namespace tavrik::core {

// One scored guess.
struct Feedback {
    Pegs guess = filled_pegs(-1);
    Score score;
    bool operator==(const Feedback&) const = default;
};

// How the solver picks its guess among those it weighs, once it knows every code that still fits
// the answers (see solve_next).
enum class SolverRule {
    // The guess whose answers split the fitting codes into the most groups (ties: a guess that
    // may be the code, then the lowest code); opens with 0,0,1,2 on four pegs, 0,0,1,1,... on
    // other lengths. On 4 pegs of 6 colours it plays a strategy worked out ahead instead
    // (core/solver_book.h: 4.340 guesses on average, the fewest possible, at most 6; hints alone
    // 4.367, at most 6), for as long as the history follows it; the rule alone, without the
    // book, averages 4.373 there.
    most_groups,
    // The guess whose largest group is smallest (same ties); opens with 0,0,1,1,... and takes
    // its 4-peg 6-colour replies from a stored book. Averages 4.476 guesses there, never more
    // than 5: the bot's rule, whose worst case is its strength.
    minimax,
};

// The default work one guess may spend: score evaluations and search steps. On the bench
// machine the slowest guess of any length then takes under 10 ms, within a 16.7 ms frame.
inline constexpr std::uint64_t k_frame_work = std::uint64_t{1} << 21;

struct SolverConfig {
    int length = 4;   // 1..8 pegs
    int colours = 6;  // 1..9 colours
    // 1 plays at full strength; lower values make a share (1 - strength) of the guesses sloppy:
    // half of those a random code that fits the feedback instead of the best split, half a random
    // code that ignores it. 0 is the weakest.
    double strength = 1.0;
    // On 4 pegs of 6 colours, play the stored strategy of the rule (most groups: the whole game,
    // core/solver_book.h; minimax: the replies to the opening) instead of working it out.
    bool use_book = true;
    SolverRule rule = SolverRule::most_groups;
    // The most work one guess spends (see SolverWork), short of finding a first fitting code.
    std::uint64_t work_budget = k_frame_work;
};

// The work one call spent: one unit per score of a code against another and per search step
// over every answer so far. Reported so tests can check the budget without timing anything.
struct SolverWork {
    std::uint64_t units = 0;
    // The share of `units` spent searching for a first fitting code where listing them ran out of
    // budget: the one share the budget does not bound.
    std::uint64_t past_budget = 0;
};

// The next guess for the history so far. At full strength, with history:
// - it lists every code that fits the answers when that takes at most half the budget on a
//   space small enough to list whole (up to 6 pegs), an eighth on larger ones (so always on 4
//   and 5 pegs, and on longer codes once the answers have narrowed them), and plays the best
//   guess by `rule` among every code of the space, judged against every fitting code; where the
//   budget does not reach that far it judges against a sample of the fitting codes and weighs a
//   sample of fitting and other guesses, drawn from `random`;
// - where the fitting codes are too many to list, it searches in an order drawn from `random`
//   for a few that fit and plays the one that splits the others into most groups.
// The budget bounds all of it except, where listing found no fitting code, the search for a
// first one, which goes on until it finds one (SolverWork::past_budget).
// Stateless and reentrant: the same config, history and random state give the same guess.
// `spent`, when given, receives the work done.
// Fails with ErrorKind::invalid for a config out of range, a history whose guesses or answers do
// not fit it, and when no code fits the history (answers that contradict each other).
Result<Pegs> solve_next(const SolverConfig& config, std::span<const Feedback> history,
                        Random& random, SolverWork* spent = nullptr);

// The hint: a guess that fits every answer so far (so it may be the code), the one of them that
// splits the others best by `rule`, within the same budget; on 4 pegs of 6 colours under most
// groups, the stored hint strategy's while the history follows it. Always at full strength
// (`strength` is ignored). Fails as solve_next.
Result<Pegs> solve_hint(const SolverConfig& config, std::span<const Feedback> history,
                        Random& random, SolverWork* spent = nullptr);

// Scores each guess of a progress string against the secret: the history the solver wants, for a
// player (or the bot) whose code is known. Errors as parse_progress.
Result<std::vector<Feedback>> feedback_from_progress(std::string_view progress, const Pegs& secret,
                                                     int length, int colours, int max_guesses);

// True when `code` gives every answer of the history.
bool fits_history(const Pegs& code, int length, std::span<const Feedback> history);

}  // namespace tavrik::core
