// Tests of the scorers, row scoring, the end-of-guess rule, the winner rule and code generation.
#include "core/scoring.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/test_util.h"

namespace tavrik::core {
namespace {

// The marker algorithm of the game rules, kept here as a second, independent reference: a black
// pass marks equal positions, then each unmarked guess position takes the first unmarked code
// position of its colour.
Score score_by_markers(const Pegs& code, const Pegs& guess, int length) {
    // The two flag arrays keep a peg from being counted twice. For code 0112 and guess 1211,
    // position 2 is black, then the first 1 takes code position 1 and the 2 takes code position 3.
    // The last 1 finds no free partner, so the score is 1 black and 2 whites.
    bool guess_used[k_max_length] = {};
    bool code_used[k_max_length] = {};
    Score s;
    for (int i = 0; i < length; ++i) {
        // Cells are compared as they are, so two equal hole markers would count as black here.
        // This scorer is therefore only given codes whose positions all hold colours.
        if (guess[i] == code[i]) {
            guess_used[i] = code_used[i] = true;
            ++s.black;
        }
    }
    for (int i = 0; i < length; ++i) {
        // The condition on guess_used skips guess positions already matched black and also ends
        // the search at the first white match.
        for (int j = 0; j < length && !guess_used[i]; ++j) {
            if (!code_used[j] && guess[i] == code[j]) {
                guess_used[i] = code_used[j] = true;
                ++s.white;
            }
        }
    }
    return s;
}

// Both codes are digit strings, one digit per position. The length is taken from the code, so the
// guess must have as many digits.
struct ScoreCase {
    const char* code;
    const char* guess;
    Score expected;
};

TEST(Scoring, TableOfCasesWithRepeatedColours) {
    // Expected scores are black first, then white. For code 0012 and guess 0300, the shared count
    // of colour 0 is min(2, 3) = 2 and position 0 is black, which leaves 2 - 1 = 1 white.
    const ScoreCase cases[] = {
        {"0011", "1100", {0, 4}},  // all colours swapped
        {"1122", "2211", {0, 4}},
        {"0123", "0000", {1, 0}},  // a colour matched black earns no white
        {"0012", "0300", {1, 1}},
        {"0123", "0123", {4, 0}},
        {"0000", "0000", {4, 0}},  // all the same colour
        {"5555", "5550", {3, 0}},
        {"0000", "1111", {0, 0}},  // no common colour
        {"0123", "4545", {0, 0}},
        {"0123", "3210", {0, 4}},
        {"0012", "1200", {0, 4}},
        {"0112", "1211", {1, 2}},
        {"1213", "1112", {2, 1}},
        {"01234567", "76543210", {0, 8}},
        {"88888888", "88888888", {8, 0}},  // colour 8 lives in its own lane
        {"88888880", "08888888", {6, 2}},
        {"01234578", "81234570", {6, 2}},
        {"00000000", "00000008", {7, 0}},
        {"1234567", "1234567", {7, 0}},
        {"00112", "22110", {2, 2}},
    };
    for (const ScoreCase& c : cases) {
        const int length = static_cast<int>(std::string_view(c.code).size());
        const Pegs code = pegs_of(c.code);
        const Pegs guess = pegs_of(c.guess);
        SCOPED_TRACE(std::string("code ") + c.code + " guess " + c.guess);
        // All three scorers face the same expected value, so a failure shows whether one of them
        // is wrong or the table entry itself.
        EXPECT_EQ(score_code(code, guess, length), c.expected);
        EXPECT_EQ(score_reference(code, guess, length), c.expected);
        EXPECT_EQ(score_by_markers(code, guess, length), c.expected);
    }
}

TEST(Scoring, CellsThatHoldNoColourNeverMatch) {
    // An empty hole (-1) or a claimed hole (-2) in either code is no peg at all, even where both
    // hold the same marker.
    const Pegs code = {0, 1, -1, 3, -1, -1, -1, -1};
    // Position 0 is black, and the guess's 1 at position 3 pairs with the code's 1 at position 1
    // for the single white. Position 2 is -1 on both sides and must add nothing.
    const Pegs guess = {0, -2, -1, 1, -1, -1, -1, -1};
    EXPECT_EQ(score_code(code, guess, 4), (Score{1, 1}));
    EXPECT_EQ(score_reference(code, guess, 4), (Score{1, 1}));
    // Two boards of holes have equal cells throughout, so this would give 8 blacks if the packed
    // scorer did not mask its matches with the filled bits.
    EXPECT_EQ(score_code(filled_pegs(-1), filled_pegs(-1), 8), (Score{0, 0}));
}

TEST(Scoring, FastScorerEqualsReferenceOnEveryPairOfFourPegsSixColours) {
    std::vector<Pegs> codes;
    // There are 6^4 = 1296 codes, and i is read as a four-digit number in base 6: i = 100 gives 0,
    // 2, 4, 4.
    for (int i = 0; i < 1296; ++i) {
        codes.push_back({i / 216 % 6, i / 36 % 6, i / 6 % 6, i % 6, -1, -1, -1, -1});
    }
    std::vector<PackedCode> packed;
    // Each code is packed once up front, so the 1296 * 1296 = 1,679,616 comparisons below only pay
    // for scoring.
    for (const Pegs& c : codes) packed.push_back(pack_code(c, 4));
    int mismatches = 0;
    for (std::size_t a = 0; a < codes.size(); ++a) {
        // The inner loop also starts at 0, so each pair is scored in both orders and each code
        // against itself.
        for (std::size_t b = 0; b < codes.size(); ++b) {
            const Score fast = score_packed(packed[a], packed[b]);
            const Score ref = score_reference(codes[a], codes[b], 4);
            // The increment runs only on a mismatch. The first five are printed in detail and the
            // rest are just counted, so a broken scorer does not flood the output.
            if (fast != ref && ++mismatches <= 5) {
                ADD_FAILURE() << "code " << code_to_string(codes[a], 4) << " guess "
                              << code_to_string(codes[b], 4) << ": fast " << fast.black << "/"
                              << fast.white << ", reference " << ref.black << "/" << ref.white;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Scoring, FastScorerEqualsReferenceOnRandomLongerCodes) {
    // A fixed seed makes the same codes come up in each run, so a reported mismatch can be
    // reproduced.
    Random random(20240611);
    int mismatches = 0;
    for (int length = 5; length <= 8; ++length) {
        for (int colours = 2; colours <= 9; ++colours) {
            for (int n = 0; n < 20000; ++n) {
                // Few colours make many repeats; a fifth of the pairs share most positions.
                const Pegs code = generate_code(random, length, colours);
                Pegs guess = generate_code(random, length, colours);
                // Independent random codes seldom agree in many positions, so these pairs copy
                // about 70 percent of the code into the guess to reach scores with many blacks.
                if (n % 5 == 0) {
                    for (int i = 0; i < length; ++i) {
                        if (random.chance(0.7)) guess[i] = code[i];
                    }
                }
                // Goes through score_code, so packing is exercised at each length from 5 to 8 as
                // well as the scoring itself.
                const Score fast = score_code(code, guess, length);
                const Score ref = score_reference(code, guess, length);
                if (fast != ref && ++mismatches <= 5) {
                    ADD_FAILURE() << "code " << code_to_string(code, length) << " guess "
                                  << code_to_string(guess, length);
                }
                // The slower marker scorer checks one pair in ten, and it is compared with the
                // counting scorer to tie the two references together. Multiples of 10 are also
                // multiples of 5, so these are pairs with copied positions.
                if (n % 10 == 0) {
                    EXPECT_EQ(score_by_markers(code, guess, length), ref);
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// A session playing `code` with the given rows of guesses.
Session session_with(std::string_view code, std::vector<std::string_view> rows) {
    // Nothing is scored here. The peg counts, the progress text and the rows counter keep their
    // defaults, so a test must call check_board for each row it needs and set rows itself where
    // the end rule reads it.
    Session s;
    s.colorNum = static_cast<int>(code.size());
    s.totalColor = get_total_color(s.colorNum);
    s.maxGuess = get_max_guess(s.colorNum);
    s.own.code_pegs = pegs_of(code);
    // Both sides get the same code and guesses, so a test can score one side and then see that the
    // other did not move.
    s.opponent.code_pegs = pegs_of(code);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        s.own.guesses[r] = pegs_of(rows[r]);
        s.opponent.guesses[r] = pegs_of(rows[r]);
    }
    // Starting from playing means that a later broken state can only have come from scoring.
    s.own.state = s.opponent.state = SideState::playing;
    return s;
}

TEST(CheckBoard, AppendsTheGuessAndSetsTheCounts) {
    Session s = session_with("0012", {"0300", "2100", "0012"});
    // The guess 0300 against 0012 has its first 0 in place, and one of its other zeros pairs with
    // the code's second 0: one black and one white.
    check_board(s.own, s.colorNum, 0, true);
    EXPECT_EQ(s.own.progress, "0,3,0,0");
    EXPECT_EQ(s.own.black[0], 1);
    EXPECT_EQ(s.own.white[0], 1);
    EXPECT_EQ(s.own.state, SideState::playing);
    check_board(s.own, s.colorNum, 1, true);
    // Positions are joined by commas and rows by colons, and an append must keep the rows already
    // there.
    EXPECT_EQ(s.own.progress, "0,3,0,0:2,1,0,0");
    check_board(s.own, s.colorNum, 2, true);
    EXPECT_EQ(s.own.progress, "0,3,0,0:2,1,0,0:0,0,1,2");
    EXPECT_EQ(s.own.black[2], 4);
    EXPECT_EQ(s.own.white[2], 0);
    EXPECT_EQ(s.own.state, SideState::broken);
}

TEST(CheckBoard, ReplayRebuildsTheSameCountsAndLeavesProgressAlone) {
    Session played = session_with("31405", {"01234", "31450", "31405"});
    // Played with append on, so this session builds both the progress text and the counts that the
    // replay is compared with.
    for (int r = 0; r < 3; ++r) check_board(played.own, played.colorNum, r, true);

    Session replayed = session_with("31405", {"01234", "31450", "31405"});
    // The replay starts with the finished progress text, as when a stored game is opened.
    // Appending again would double its rows.
    replayed.own.progress = played.own.progress;
    for (int r = 0; r < 3; ++r) {
        // Stale counts from an earlier visit are cleared first.
        replayed.own.black[r] = 9;
        replayed.own.white[r] = 9;
        check_board(replayed.own, replayed.colorNum, r, false);
    }
    EXPECT_EQ(replayed.own.progress, played.own.progress);
    // Whole arrays are compared, so a write to a row beyond the three replayed ones would show up
    // too.
    EXPECT_EQ(replayed.own.black, played.own.black);
    EXPECT_EQ(replayed.own.white, played.own.white);
    EXPECT_EQ(replayed.own.state, SideState::broken);
}

TEST(CheckBoard, OpponentSideUsesItsOwnFields) {
    Session s = session_with("0123", {"0123"});
    const Session before = s;
    // The append argument is left at its default of false here, which is the replay form.
    check_board(s.opponent, s.colorNum, 0);
    EXPECT_EQ(s.opponent.black[0], 4);
    EXPECT_EQ(s.opponent.state, SideState::broken);
    EXPECT_EQ(s.opponent.progress, "");  // the opponent's board replays; progress2 stays
    // Own and opponent rows hold the same guess, so scoring the wrong side would change these
    // values.
    EXPECT_EQ(s.own.black, before.own.black);
    EXPECT_EQ(s.own.state, before.own.state);
    // Row 1 was never filled by session_with, so it still holds the empty holes of a new Session.
    check_board(s.opponent, s.colorNum, 1, true);
    EXPECT_EQ(s.opponent.progress, "-1,-1,-1,-1") << "append writes the row as it stands";
}

TEST(CheckBoard, RowOrLengthOutOfRangeChangesNothing) {
    Session s = session_with("0123", {"0123"});
    const Session before = s;
    // Append is on in these calls, so a row that slipped past the check would show in the progress
    // text as well as in the counts.
    check_board(s.own, s.colorNum, -1, true);
    // Rows run from 0 to 19, which makes k_max_rows the first one past the end.
    check_board(s.own, s.colorNum, k_max_rows, true);
    check_board(s.opponent, s.colorNum, 1000, true);
    // Compares the full session, so a change to either side is caught.
    EXPECT_EQ(s, before);
    s.colorNum = 40;  // a damaged length must not walk past the 8 positions
    check_board(s.own, s.colorNum, 0, true);
    EXPECT_EQ(s.own.progress, "");
    EXPECT_EQ(s.own.black[0], 0);
}

TEST(EndOfGuess, StateRuleTable) {
    // guessNum is the zero-based row of the guess and goes into own.rows, which
    // score_submitted_guess takes as the current row.
    struct Case {
        const char* guess;
        int guessNum;
        int expected;
    };
    // 4 pegs: 12 attempts, rows 0..11.
    const Case cases[] = {
        {"0123", 0, k_state_broken},
        {"0123", 11, k_state_broken},  // breaking the code on the last row still wins
        {"0000", 10, k_state_playing},
        {"0000", 11, k_state_out_of_attempts},
        {"3210", 0, k_state_playing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.guess) + " in row " + std::to_string(c.guessNum));
        Session s = session_with("0123", {});
        // Earlier rows may stay empty, because the end rule looks only at this row's blacks and at
        // rows + 1 against maxGuess: 10 + 1 is below 12, while 11 + 1 reaches it.
        s.own.rows = c.guessNum;
        s.own.guesses[c.guessNum] = pegs_of(c.guess);
        // Starting from fresh shows that a submitted miss moves the side on to playing.
        s.own.state = SideState::fresh;
        score_submitted_guess(s);
        EXPECT_EQ(state_code(s.own.state), c.expected);
        // One submit appends one guess, even in row 11, since the progress text does not record
        // row numbers.
        EXPECT_EQ(count_guesses(s.own.progress), 1);
    }
}

TEST(Winner, RuleTable) {
    constexpr std::int64_t now = 1'700'000'000'000;
    constexpr std::int64_t later = now + 3'600'000;
    // A full second back, because the rule compares the expiry with the clock cut to its second.
    constexpr std::int64_t earlier = now - 1000;
    struct Case {
        const char* what;
        int state1, state2, guesses1, guesses2;
        std::int64_t time1, time2, expiry;
        int expected;
    };
    // States are the stored codes: 0 new, 1 playing, 2 broken, 6 out of attempts, 7 quit. Guesses
    // and times matter only when both sides broke the code, so several rows give the losing side
    // the better numbers on purpose.
    const Case cases[] = {
        {"both broke, fewer own guesses", 2, 2, 4, 6, 90, 30, later, k_winner_local},
        {"both broke, more own guesses", 2, 2, 7, 6, 10, 30, later, k_winner_opponent},
        {"equal guesses, less own time", 2, 2, 5, 5, 40, 41, later, k_winner_local},
        {"equal guesses, more own time", 2, 2, 5, 5, 42, 41, later, k_winner_opponent},
        {"equal guesses and time", 2, 2, 5, 5, 41, 41, later, k_winner_draw},
        {"only own broke", 2, 6, 9, 12, 50, 10, later, k_winner_local},
        {"only opponent broke", 7, 2, 1, 12, 5, 300, later, k_winner_opponent},
        {"neither: out of attempts both", 6, 6, 12, 12, 50, 60, later, k_winner_draw},
        {"neither: quit against a fail", 7, 6, 3, 12, 5, 60, later, k_winner_draw},
        {"opponent still playing", 2, 1, 4, 2, 20, 10, later, k_winner_undecided},
        {"own side new, opponent done", 0, 2, 0, 4, 0, 10, later, k_winner_undecided},
        {"expired, own broke", 2, 1, 4, 2, 20, 10, earlier, k_winner_local},
        {"expired, opponent broke", 1, 2, 3, 4, 20, 10, earlier, k_winner_opponent},
        {"expired, neither broke", 1, 0, 3, 0, 20, 0, earlier, k_winner_draw},
        {"expires exactly now: not yet earlier", 1, 1, 3, 3, 20, 20, now, k_winner_undecided},
        {"never expires, both playing", 1, 1, 3, 3, 20, 20, k_never_expires, k_winner_undecided},
    };
    // The extra 400 ms must be cut off by the rule. Compared with the raw clock, the game that
    // expires exactly now would already count as expired and end in a draw.
    FakeClock clock(now + 400);  // within the same second as `now`
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        s.gameType = k_type_common;
        s.own.state = side_state(c.state1);
        s.opponent.state = side_state(c.state2);
        s.own.rows = c.guesses1;
        s.opponent.rows = c.guesses2;
        s.own.time = c.time1;
        s.opponent.time = c.time2;
        s.gameExpiry = c.expiry;
        EXPECT_EQ(check_winner(s, clock), c.expected);
        // Seen from the other side, the winner swaps and a draw or an open game stays.
        const int swapped =
            check_winner(SideOutcome{c.state2, c.guesses2, c.time2},
                         SideOutcome{c.state1, c.guesses1, c.time1}, c.expiry, clock);
        const int mirrored = c.expected == k_winner_local      ? k_winner_opponent
                             : c.expected == k_winner_opponent ? k_winner_local
                                                               : c.expected;
        // The swapped call uses the SideOutcome overload directly, so both forms of the rule are
        // covered by the same table.
        EXPECT_EQ(swapped, mirrored);
    }
}

TEST(GeneratePuzzle, SameSeedSameCodeAndEveryColourEquallyLikely) {
    Random a(99), b(99);
    // The generators run on from code to code, so this compares 50 successive codes and not just
    // the first one after seeding.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(generate_puzzle(a, 6, 8), generate_puzzle(b, 6, 8));

    Random random(7);
    std::array<int, 9> seen{};
    constexpr int k_codes = 9000;
    for (int i = 0; i < k_codes; ++i) {
        const std::string text = generate_puzzle(random, 8, 9);
        // Parsing with the same length and colour count checks that the text is well formed before
        // its colours are used as indices.
        Result<Pegs> code = parse_code(text, 8, 9);
        ASSERT_TRUE(code.ok()) << text;
        for (int p = 0; p < 8; ++p) ++seen[code.value()[p]];
    }
    // 8000 expected per colour; 5 standard deviations is about +-450.
    for (int colour = 0; colour < 9; ++colour) {
        // 9000 codes of 8 pegs are 72000 pegs, or 8000 for each of the 9 colours. The fixed seed
        // gives the same counts in each run, so the check does not fail at random.
        EXPECT_NEAR(seen[colour], k_codes * 8 / 9, 450) << "colour " << colour;
    }
    // Length 0 and 10 colours lie just outside the accepted 1..8 and 1..9, and both must give
    // empty text.
    EXPECT_EQ(generate_puzzle(random, 0, 6), "");
    EXPECT_EQ(generate_puzzle(random, 4, 10), "");
}

}  // namespace
}  // namespace tavrik::core
