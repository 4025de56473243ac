// Tests of the solver: full-strength bounds, fitting guesses, determinism, strength, bad input.
#include "core/solver.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/codes.h"
#include "core/test_util.h"

namespace tavrik::core {
namespace {

// Plays one game against `secret`; the number of guesses used, or -1 when not broken in `limit`
// (or when the solver fails, which is reported).
int play(const Pegs& secret, const SolverConfig& config, Random& random, int limit,
         bool expect_fitting = false) {
    std::vector<Feedback> history;
    for (int turn = 1; turn <= limit; ++turn) {
        Result<Pegs> guess = solve_next(config, history, random);
        if (!guess) {
            ADD_FAILURE() << "solver failed for " << code_to_string(secret, config.length) << ": "
                          << guess.error().message;
            return -1;
        }
        if (expect_fitting) {
            EXPECT_TRUE(fits_history(guess.value(), config.length, history))
                << "guess " << turn << " " << code_to_string(guess.value(), config.length);
        }
        const Score score = score_code(secret, guess.value(), config.length);
        if (score.black == config.length) return turn;
        history.push_back({guess.value(), score});
    }
    return -1;
}

TEST(Solver, BreaksEveryFourPegSixColourCodeWithinFive) {
    SolverConfig config{4, 6, 1.0};
    Random random(1);
    int worst = 0;
    int total = 0;
    for (int i = 0; i < 1296; ++i) {
        const Pegs secret = {i / 216, i / 36 % 6, i / 6 % 6, i % 6, -1, -1, -1, -1};
        const int used = play(secret, config, random, 12);
        ASSERT_GE(used, 1) << code_to_string(secret, 4);
        EXPECT_LE(used, 5) << code_to_string(secret, 4);
        worst = std::max(worst, used);
        total += used;
    }
    EXPECT_LE(worst, 5);
    RecordProperty("average_guesses_x1000", total * 1000 / 1296);
}

TEST(Solver, BreaksRandomEightPegNineColourCodesWithinTwentyWithFittingGuesses) {
    SolverConfig config{8, 9, 1.0};
    Random secrets(2024);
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
    EXPECT_EQ(play(pegs_of("0000"), SolverConfig{4, 1, 1.0}, r, 1), 1);
    EXPECT_GE(play(pegs_of("7"), SolverConfig{1, 9, 1.0}, r, 9), 1);
}

TEST(Solver, StoredRepliesToTheOpeningAreTheMinimaxOnes) {
    const Pegs opening = pegs_of("0011");
    for (int black = 0; black <= 4; ++black) {
        for (int white = 0; black + white <= 4; ++white) {
            const std::vector<Feedback> history = {{opening, {black, white}}};
            Random a(1), b(1);
            Result<Pegs> stored = solve_next(SolverConfig{4, 6, 1.0, true}, history, a);
            Result<Pegs> worked = solve_next(SolverConfig{4, 6, 1.0, false}, history, b);
            ASSERT_EQ(stored.ok(), worked.ok()) << black << "/" << white;
            if (stored.ok()) {
                EXPECT_EQ(stored.value(), worked.value()) << black << "/" << white;
            }
        }
    }
}

TEST(Solver, SameSeedSameGuesses) {
    for (const SolverConfig config :
         {SolverConfig{5, 7, 1.0}, SolverConfig{8, 9, 1.0}, SolverConfig{6, 8, 0.3}}) {
        SCOPED_TRACE(std::to_string(config.length) + " pegs, strength " +
                     std::to_string(config.strength));
        Random secrets(3);
        const Pegs secret = generate_code(secrets, config.length, config.colours);
        std::vector<Feedback> history;
        Random a(10), b(10);
        for (int turn = 0; turn < 6; ++turn) {
            Result<Pegs> ga = solve_next(config, history, a);
            Result<Pegs> gb = solve_next(config, history, b);
            ASSERT_TRUE(ga.ok() && gb.ok());
            ASSERT_EQ(ga.value(), gb.value());
            history.push_back({ga.value(), score_code(secret, ga.value(), config.length)});
        }
    }
}

TEST(Solver, LowerStrengthTakesMoreGuesses) {
    Random secrets(12);
    std::vector<Pegs> codes;
    for (int i = 0; i < 60; ++i) codes.push_back(generate_code(secrets, 4, 6));
    auto total = [&](double strength) {
        Random random(13);
        int sum = 0;
        for (const Pegs& secret : codes) {
            const int used = play(secret, SolverConfig{4, 6, strength}, random, 30);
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

    const std::vector<Feedback> out_of_range = {{pegs_of("0126"), {0, 0}}};
    EXPECT_FALSE(solve_next(SolverConfig{4, 6, 1}, out_of_range, random).ok());
    const std::vector<Feedback> impossible = {{pegs_of("0123"), {3, 2}}};
    EXPECT_FALSE(solve_next(SolverConfig{4, 6, 1}, impossible, random).ok());

    // Answers that contradict each other: no code fits, on both kinds of space.
    const std::vector<Feedback> small = {{pegs_of("0011"), {0, 0}}, {pegs_of("0101"), {1, 0}}};
    Result<Pegs> r = solve_next(SolverConfig{4, 6, 1}, small, random);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::invalid);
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
    EXPECT_FALSE(feedback_from_progress("0,0,1", pegs_of("1123"), 4, 6, 12).ok());
}

}  // namespace
}  // namespace tavrik::core
