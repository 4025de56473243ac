// Tests of the solver: full-strength bounds, fitting guesses, determinism, strength, bad input.
#include "core/solver.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/solver_book.h"
#include "core/test_util.h"

namespace tavrik::core {
namespace {

// Plays one game against `secret` (by hints alone when `expect_fitting`, checking that each fits);
// the number of guesses used, or -1 when not broken in `limit`
// (or when the solver fails, which is reported).
int play(const Pegs& secret, const SolverConfig& config, Random& random, int limit,
         bool expect_fitting = false) {
    // The history starts empty for each game, while `random` belongs to the caller and keeps its
    // state from one game to the next.
    std::vector<Feedback> history;
    for (int turn = 1; turn <= limit; ++turn) {
        Result<Pegs> guess = expect_fitting ? solve_hint(config, history, random)
                                            : solve_next(config, history, random);
        // An ASSERT macro returns without a value, which a function returning int does not allow,
        // so the failure is recorded here and the return ends the game.
        if (!guess) {
            ADD_FAILURE() << "solver failed for " << code_to_string(secret, config.length) << ": "
                          << guess.error().message;
            return -1;
        }
        // Checked before this guess's own score is added, so the history holds just the answers
        // the solver was given.
        if (expect_fitting) {
            EXPECT_TRUE(fits_history(guess.value(), config.length, history))
                << "guess " << turn << " " << code_to_string(guess.value(), config.length);
        }
        const Score score = score_code(secret, guess.value(), config.length);
        // The breaking guess counts: a game won by the opening returns 1. Callers can therefore
        // test for at least 1, as -1 marks a game not won.
        if (score.black == config.length) return turn;
        history.push_back({guess.value(), score});
    }
    return -1;
}

// Guesses over a set of codes played all at once: the solver is asked once per position of the
// game tree and the codes split by their answers, so every 4x6 code costs one walk. `hints`
// plays by solve_hint alone.
struct Totals {
    int guesses = 0;
    int worst = 0;
    // Codes broken so far. Compared with the size of the set at the end, it shows whether a branch
    // of the walk was cut short.
    int broken = 0;
};

void play_tree(const SolverConfig& config, bool hints, std::vector<Feedback>& history,
               const std::vector<Pegs>& codes, Totals& totals) {
    // Seeded afresh at each position, so a guess depends on the config and the history alone, not
    // on which branches were walked before it.
    Random random(1);
    Result<Pegs> guess =
        hints ? solve_hint(config, history, random) : solve_next(config, history, random);
    // A failed ASSERT returns from this call alone: the callers still pop their history entry and
    // go on with their other groups. The codes below this position then stay uncounted, and
    // `broken` falls short.
    ASSERT_TRUE(guess.ok()) << guess.error().message;
    const int turn = static_cast<int>(history.size()) + 1;
    // Also what ends the recursion if a guess splits nothing, since the same codes would otherwise
    // be passed down again and again.
    ASSERT_LE(turn, 12) << "not broken within 12 guesses";
    // Black and white each run from 0 to k_max_length, so black times (k_max_length + 1) plus
    // white gives each pair a group of its own.
    std::vector<std::vector<Pegs>> groups((k_max_length + 1) * (k_max_length + 1));
    for (const Pegs& code : codes) {
        const Score score = score_code(code, guess.value(), config.length);
        if (score.black == config.length) {
            totals.guesses += turn;
            totals.worst = std::max(totals.worst, turn);
            ++totals.broken;
        } else {
            groups[static_cast<std::size_t>(score.black * (k_max_length + 1) + score.white)]
                .push_back(code);
        }
    }
    // All codes of a group gave the same answer, so scoring its first one stands for them all. The
    // one history vector is shared by the whole walk: what is pushed before the recursive call
    // must be popped after it, or the next group would be asked about a wrong position.
    for (const std::vector<Pegs>& group : groups) {
        if (group.empty()) continue;
        history.push_back({guess.value(), score_code(group.front(), guess.value(), config.length)});
        play_tree(config, hints, history, group, totals);
        history.pop_back();
    }
}

std::vector<Pegs> every_4x6_code() {
    std::vector<Pegs> codes;
    // Takes the four base-6 digits of i, highest first: 500 gives 2, 1, 5, 2, as 2*216 + 1*36 +
    // 5*6 + 2 = 500. The first needs no % 6 because i / 216 is at most 5. The order is that of
    // book_code, and the -1 entries are the pegs a 4-peg code does not use.
    for (int i = 0; i < 1296; ++i)
        codes.push_back({i / 216, i / 36 % 6, i / 6 % 6, i % 6, -1, -1, -1, -1});
    return codes;
}

TEST(Solver, BreaksEveryFourPegSixColourCodeWithinItsRulesBounds) {
    struct Case {
        const char* name;
        SolverRule rule;
        bool use_book;
        bool hints;
        int most_guesses_in_all;  // 1,296 times the greatest average allowed
        int worst;
    };
    // The totals are upper limits in whole guesses, so an average is rounded down: 4.35 * 1296 =
    // 5637.6 becomes 5637. A strategy that does better still passes. Minimax is allowed the
    // largest total but the smallest worst case, so both columns are needed to tell the rules
    // apart.
    const Case cases[] = {
        {"most groups (the stored strategy)", SolverRule::most_groups, true, false, 5637,
         6},                                                                         // 4.35
        {"most groups worked out", SolverRule::most_groups, false, false, 5676, 6},  // 4.380
        {"minimax", SolverRule::minimax, true, false, 5801, 5},                      // 4.476
        {"hints alone", SolverRule::most_groups, true, true, 5660, 6},               // 4.367
    };
    const std::vector<Pegs> codes = every_4x6_code();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolverConfig config{4, 6, 1.0};
        config.rule = c.rule;
        config.use_book = c.use_book;
        std::vector<Feedback> history;
        Totals totals;
        play_tree(config, c.hints, history, codes, totals);
        // Needed beside the two limits below: codes lost in a branch cut short would lower the
        // total and let it pass.
        EXPECT_EQ(totals.broken, 1296);
        EXPECT_LE(totals.guesses, c.most_guesses_in_all);
        EXPECT_LE(totals.worst, c.worst);
    }
}

// The stored strategies as data: followed from the start, each gives a guess at every position
// any code reaches (no hole the solver would fill by working it out), breaks every code within
// 6 guesses, keeps no child for an answer no code gives and no position no code reaches; every
// guess of the hint strategy fits the answers before it.
TEST(Solver, StoredStrategiesCoverEveryCodeAndHoldNothingElse) {
    for (const BookKind kind : {BookKind::next, BookKind::hint}) {
        SCOPED_TRACE(kind == BookKind::next ? "next" : "hint");
        const auto nodes = book_nodes(kind);
        // Filled in while the codes are played and compared with the stored nodes afterwards: the
        // walk itself finds what is missing from the data, these two find what is superfluous.
        std::vector<std::uint32_t> answers_seen(nodes.size(), 0);
        std::vector<bool> reached(nodes.size(), false);
        int total = 0;
        for (const Pegs& code : every_4x6_code()) {
            std::vector<Feedback> history;
            std::size_t at = 0;
            // The loop has no end condition of its own: it stops at the break once the code is
            // broken, or at an ASSERT, which leaves the whole test.
            for (int turn = 1;; ++turn) {
                ASSERT_LE(turn, 6) << code_to_string(code, 4);
                const std::optional<Pegs> guess = book_guess(kind, history);
                ASSERT_TRUE(guess.has_value())
                    << "no stored guess for " << code_to_string(code, 4) << " at guess " << turn;
                // `at` is followed here separately from the walk inside book_guess, which starts
                // again from node 0 on each call. This ties the two together.
                ASSERT_EQ(book_index(*guess), nodes[at].guess);
                if (kind == BookKind::hint) {
                    EXPECT_TRUE(fits_history(*guess, 4, history))
                        << code_to_string(*guess, 4) << " for " << code_to_string(code, 4);
                }
                reached[at] = true;
                const Score score = score_code(code, *guess, 4);
                // Must come before the slot is used, as a breaking answer has slot 20 and no child
                // to step to.
                if (score.black == 4) {
                    total += turn;
                    break;
                }
                const int slot = book_slot(score);
                answers_seen[at] |= 1u << slot;
                ASSERT_NE(nodes[at].answers & (1u << slot), 0u);
                // The same step as in book_guess, repeated because that function returns the code
                // and not the node's index.
                at =
                    nodes[at].first_child +
                    static_cast<std::size_t>(std::popcount(nodes[at].answers & ((1u << slot) - 1)));
                // Guards the reads of nodes[at] and reached[at] in the next turn against a child
                // index past the end.
                ASSERT_LT(at, nodes.size());
                history.push_back({*guess, score});
            }
        }
        EXPECT_LE(total, kind == BookKind::next ? 5637 : 5660);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_TRUE(reached[i]) << "position " << i << " is never reached";
            // A child for an answer that no code gives shows up here as a bit set in the node but
            // not among those seen.
            EXPECT_EQ(answers_seen[i], nodes[i].answers) << "position " << i;
        }
    }
}

// A history that leaves the stored strategy is worked out as before: the first guess not the
// strategy's, or an answer the strategy gives no position for.
TEST(Solver, AHistoryOffTheStoredStrategyIsWorkedOut) {
    // The first history leaves the strategies at the opening. The second begins with 0012, the
    // opening that make_solver_book builds from, and leaves them at its second guess.
    const std::vector<std::vector<Feedback>> off = {
        {{pegs_of("5555"), {0, 0}}},
        {{pegs_of("0012"), {1, 0}}, {pegs_of("4444"), {0, 0}}},
    };
    for (const auto& history : off) {
        SCOPED_TRACE(code_to_string(history.back().guess, 4));
        EXPECT_FALSE(book_guess(BookKind::next, history).has_value());
        EXPECT_FALSE(book_guess(BookKind::hint, history).has_value());
        // Equal seeds, so whatever the solver draws is the same on both sides and use_book is the
        // one difference between the calls.
        Random a(3), b(3);
        SolverConfig with{4, 6, 1.0};
        SolverConfig without = with;
        without.use_book = false;
        SolverWork work;
        Result<Pegs> stored = solve_next(with, history, a, &work);
        Result<Pegs> worked = solve_next(without, history, b);
        ASSERT_TRUE(stored.ok() && worked.ok());
        EXPECT_EQ(stored.value(), worked.value());
        // Work was spent, so the guess was computed and not just looked up.
        EXPECT_GT(work.units, 0u);
    }
}

// Positions a player may reach, with guesses of their own that need not fit: each prefix of the
// rows is asked for a hint, with the default budget and with one too small to list the codes.
TEST(Solver, HintAlwaysFitsEveryAnswerSoFar) {
    struct Case {
        int length;
        const char* secret;
        std::vector<const char*> guesses;
    };
    // The second case repeats a guess, which adds an answer but no information. The last secret
    // shares no colour with its guesses, so each answer is 0/0, and the first already rules out
    // colours 0 to 7: from then on 88888888 is the one code a hint may give.
    const std::vector<Case> cases = {
        {4, "0123", {"5555", "0000", "4321", "0011", "1203"}},
        {4, "5544", {"0123", "0123", "4455", "5454"}},
        {5, "66012", {"00000", "12345", "65432", "60606"}},
        {6, "777012", {"000111", "012345", "234567", "777777", "701701"}},
        {7, "8801234", {"0000000", "1234567", "8888888", "0123456", "8765432", "8081828"}},
        {8,
         "01234567",
         {"00001111", "22223333", "44445555", "66667777", "88888888", "76543210", "01010101",
          "23232323"}},
        {8, "88888888", {"01234567", "12345670", "23456701", "34567012", "45670123"}},
    };
    for (const Case& c : cases) {
        const int colours = get_total_color(c.length);
        const Pegs secret = pegs_of(c.secret);
        for (const std::uint64_t budget : {k_frame_work, std::uint64_t{20000}}) {
            std::vector<Feedback> history;
            // Runs from the empty history up to and including the full one, hence <= here and the
            // break below before guesses[rows] is read.
            for (std::size_t rows = 0; rows <= c.guesses.size(); ++rows) {
                SCOPED_TRACE(std::string(c.secret) + " after " + std::to_string(rows) +
                             " rows, budget " + std::to_string(budget));
                SolverConfig config{c.length, colours, 1.0};
                config.work_budget = budget;
                for (const SolverRule rule : {SolverRule::most_groups, SolverRule::minimax}) {
                    config.rule = rule;
                    // Made anew for each rule, so the second does not depend on how much the first
                    // has drawn.
                    Random random(rows);
                    Result<Pegs> hint = solve_hint(config, history, random);
                    ASSERT_TRUE(hint.ok()) << hint.error().message;
                    EXPECT_TRUE(fits_history(hint.value(), c.length, history))
                        << code_to_string(hint.value(), c.length);
                }
                if (rows == c.guesses.size()) break;
                const Pegs guess = pegs_of(c.guesses[rows]);
                // Scored against the real secret, so at least one code, the secret, fits at each
                // step and a failing hint is always an error.
                history.push_back({guess, score_code(secret, guess, c.length)});
            }
        }
    }
}

// Whole games of every length by either function and rule: no guess spends more than its budget
// (the default and a small one) besides a search for a first fitting code, and that search is
// the only cost of a guess once the budget is gone.
TEST(Solver, EveryGuessKeepsWithinItsWorkBudget) {
    Random secrets(8);
    for (int length = 4; length <= 8; ++length) {
        for (const std::uint64_t budget : {k_frame_work, std::uint64_t{50000}}) {
            for (const bool hint : {false, true}) {
                SolverConfig config{length, get_total_color(length), 1.0};
                config.work_budget = budget;
                // The flag sets function and rule together: hints run under most groups, plain
                // guesses under minimax.
                config.rule = hint ? SolverRule::most_groups : SolverRule::minimax;
                const Pegs secret = generate_code(secrets, length, config.colours);
                SCOPED_TRACE(code_to_string(secret, length) + (hint ? " hints" : " guesses") +
                             ", budget " + std::to_string(budget));
                Random random(length);
                std::vector<Feedback> history;
                // Running out of turns is no failure here, as this test judges the work and not
                // the play.
                for (int turn = 0; turn < get_max_guess(length); ++turn) {
                    SolverWork work;
                    Result<Pegs> guess = hint ? solve_hint(config, history, random, &work)
                                              : solve_next(config, history, random, &work);
                    ASSERT_TRUE(guess.ok()) << guess.error().message;
                    // past_budget is a part of units, so the difference is the share the budget
                    // bounds. Both are unsigned: if past_budget were ever the larger, the result
                    // would wrap to a huge number and fail the check as well.
                    EXPECT_LE(work.units - work.past_budget, budget) << "turn " << turn + 1;
                    const Score score = score_code(secret, guess.value(), length);
                    if (score.black == length) break;
                    history.push_back({guess.value(), score});
                }
            }
        }
    }
}

TEST(Solver, HintsAloneBreakRandomEightPegNineColourCodesWithinTwenty) {
    SolverConfig config{8, 9, 1.0};
    Random secrets(2024);
    // One generator serves all 25 games, so a game's guesses can depend on those before it, and a
    // failing secret replayed alone need not fail again. The secrets have their own generator, so
    // they stay the same however much the solver draws.
    Random random(77);
    for (int n = 0; n < 25; ++n) {
        const Pegs secret = generate_code(secrets, 8, 9);
        const int used = play(secret, config, random, 20, true);
        EXPECT_GE(used, 1) << code_to_string(secret, 8);
    }
}

TEST(Solver, BreaksEveryOtherLengthWithinItsAttempts) {
    Random secrets(5);
    Random random(6);
    for (int length = 4; length <= 8; ++length) {
        const SolverConfig config{length, get_total_color(length), 1.0};
        for (int n = 0; n < 4; ++n) {
            const Pegs secret = generate_code(secrets, length, config.colours);
            const int used = play(secret, config, random, get_max_guess(length));
            EXPECT_GE(used, 1) << length << " pegs: " << code_to_string(secret, length);
        }
    }
    // Shapes beyond the game's own: one colour, and one peg.
    Random r(1);
    // With one colour 0000 is the only code, so the opening must already break it. With one peg of
    // nine colours, nine guesses are enough to try each colour once.
    EXPECT_EQ(play(pegs_of("0000"), SolverConfig{4, 1, 1.0}, r, 1), 1);
    EXPECT_GE(play(pegs_of("7"), SolverConfig{1, 9, 1.0}, r, 9), 1);
}

TEST(Solver, StoredRepliesToTheOpeningAreTheMinimaxOnes) {
    const Pegs opening = pegs_of("0011");
    for (int black = 0; black <= 4; ++black) {
        // Goes through all 15 pairs adding up to at most 4, including 1/3 and 3/1, which no code
        // gives to 0011. For those both solvers must fail alike, which is why ok() is compared
        // first and the values just when there are any.
        for (int white = 0; black + white <= 4; ++white) {
            const std::vector<Feedback> history = {{opening, {black, white}}};
            Random a(1), b(1);
            const SolverConfig book{4, 6, 1.0, true, SolverRule::minimax};
            const SolverConfig no_book{4, 6, 1.0, false, SolverRule::minimax};
            Result<Pegs> stored = solve_next(book, history, a);
            Result<Pegs> worked = solve_next(no_book, history, b);
            ASSERT_EQ(stored.ok(), worked.ok()) << black << "/" << white;
            if (stored.ok()) {
                EXPECT_EQ(stored.value(), worked.value()) << black << "/" << white;
            }
        }
    }
}

TEST(Solver, SameSeedSameGuesses) {
    // The last config plays below full strength, so its guesses also depend on the draws that
    // decide when to be sloppy and which random code to play.
    for (const SolverConfig config :
         {SolverConfig{5, 7, 1.0}, SolverConfig{8, 9, 1.0}, SolverConfig{6, 8, 0.3}}) {
        SCOPED_TRACE(std::to_string(config.length) + " pegs, strength " +
                     std::to_string(config.strength));
        Random secrets(3);
        const Pegs secret = generate_code(secrets, config.length, config.colours);
        std::vector<Feedback> history;
        // Two generators with one seed, each advanced by its own calls. If one call drew more than
        // its twin, the streams would part and a later turn could show it.
        Random a(10), b(10);
        for (int turn = 0; turn < 6; ++turn) {
            Result<Pegs> ga = solve_next(config, history, a);
            Result<Pegs> gb = solve_next(config, history, b);
            ASSERT_TRUE(ga.ok() && gb.ok());
            ASSERT_EQ(ga.value(), gb.value());
            // One history serves both, which is sound because the guesses were just found equal.
            // The loop does not stop at a broken code: the solver is then asked again with an
            // answer that only the secret fits.
            history.push_back({ga.value(), score_code(secret, ga.value(), config.length)});
        }
    }
}

TEST(Solver, LowerStrengthTakesMoreGuesses) {
    Random secrets(12);
    std::vector<Pegs> codes;
    for (int i = 0; i < 60; ++i) codes.push_back(generate_code(secrets, 4, 6));
    auto total = [&](double strength) {
        // Created inside the lambda, so each strength starts from the same seed and plays the same
        // 60 codes.
        Random random(13);
        int sum = 0;
        for (const Pegs& secret : codes) {
            const int used = play(secret, SolverConfig{4, 6, strength}, random, 30);
            // A game not won counts as 31, one more than the limit. Adding the -1 as it is would
            // make the weakest play look better.
            sum += used < 0 ? 31 : used;
        }
        return sum;
    };
    const int full = total(1.0);
    const int half = total(0.5);
    const int weakest = total(0.0);
    EXPECT_LT(full, half);
    EXPECT_LT(half, weakest);
}

TEST(Solver, RejectsBadInput) {
    Random random(1);
    const std::vector<Feedback> none;
    EXPECT_FALSE(solve_next(SolverConfig{0, 6, 1}, none, random).ok());
    EXPECT_FALSE(solve_next(SolverConfig{9, 6, 1}, none, random).ok());
    EXPECT_FALSE(solve_next(SolverConfig{4, 10, 1}, none, random).ok());

    // Peg value 6 is one past the range, as six colours are numbered 0 to 5.
    const std::vector<Feedback> out_of_range = {{pegs_of("0126"), {0, 0}}};
    EXPECT_FALSE(solve_next(SolverConfig{4, 6, 1}, out_of_range, random).ok());
    // 3 black and 2 white make 5 answers for 4 pegs.
    const std::vector<Feedback> impossible = {{pegs_of("0123"), {3, 2}}};
    EXPECT_FALSE(solve_next(SolverConfig{4, 6, 1}, impossible, random).ok());

    // Answers that contradict each other: no code fits, on both kinds of space.
    const std::vector<Feedback> small = {{pegs_of("0011"), {0, 0}}, {pegs_of("0101"), {1, 0}}};
    Result<Pegs> r = solve_next(SolverConfig{4, 6, 1}, small, random);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::invalid);
    // The same contradiction on 8 pegs, where the first answer alone still leaves 7 colours for
    // each peg, 5,764,801 codes. The solver has to come to an end and report failure even so.
    const std::vector<Feedback> large = {{pegs_of("00001111"), {0, 0}},
                                         {pegs_of("01010101"), {1, 0}}};
    EXPECT_FALSE(solve_next(SolverConfig{8, 9, 1}, large, random).ok());
}

TEST(Solver, FeedbackFromProgress) {
    Result<std::vector<Feedback>> h =
        feedback_from_progress("0,0,1,1:1,2,3,4", pegs_of("1123"), 4, 6, 12);
    ASSERT_TRUE(h.ok());
    ASSERT_EQ(h->size(), 2u);
    EXPECT_EQ((*h)[0].score, (Score{0, 2}));
    EXPECT_EQ((*h)[1].score, (Score{1, 2}));
    // A row of three pegs does not fit a length of 4.
    EXPECT_FALSE(feedback_from_progress("0,0,1", pegs_of("1123"), 4, 6, 12).ok());
}

}  // namespace
}  // namespace tavrik::core
