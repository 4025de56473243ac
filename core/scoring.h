// Scoring: the fast scorer, session rows, the end-of-guess and winner rules, code generation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/clock.h"
#include "core/game_types.h"
#include "core/random.h"
#include "core/session.h"

namespace tavrik::core {

// Key pegs of one guess: black = right colour in the right place, white = right colour elsewhere.
struct Score {
    int black = 0;
    int white = 0;
    bool operator==(const Score&) const = default;
};

// A code prepared for scoring (pack once, score many times):
// - counts: the number of pegs of colour c in bits 6c..6c+5 (c = 0..8);
// - pegs:   colour + 1 of position i in bits 4i..4i+3, 0 where the position holds no colour;
// - filled: bit 4i+3 set where position i holds a colour.
// A cell outside 0..8 (an empty hole -1, a claimed hole -2) is no colour and never matches.
struct PackedCode {
    std::uint64_t counts = 0;
    std::uint32_t pegs = 0;
    std::uint32_t filled = 0;
    bool operator==(const PackedCode&) const = default;
};

// Packs the first `length` positions (at most 8). Branch-free over all 8 positions, so packing a
// guess costs about as much as scoring it.
inline PackedCode pack_code(const Pegs& pegs, int length) {
    PackedCode p;
    for (int i = 0; i < k_max_length; ++i) {
        const int c = pegs[static_cast<std::size_t>(i)];
        const bool use = i < length && static_cast<unsigned>(c) < unsigned{k_max_colours};
        const unsigned colour = use ? static_cast<unsigned>(c) : 0u;
        p.counts += std::uint64_t{use} << (6 * colour);
        p.pegs |= (use ? colour + 1 : 0u) << (4 * i);
        p.filled |= std::uint32_t{use} << (4 * i + 3);
    }
    return p;
}

// Scores `guess` against `code` without branches or loops: blacks from equal nibbles, and for
// every colour min(count in code, count in guess) taken lane-wise on the count words, so
// black + white = the sum of those minima. Symmetric in its arguments.
inline Score score_packed(const PackedCode& code, const PackedCode& guess) {
    constexpr std::uint32_t low3 = 0x77777777u;
    constexpr std::uint32_t high = 0x88888888u;
    const std::uint32_t x = code.pegs ^ guess.pegs;
    const std::uint32_t equal = ~(((x & low3) + low3) | x) & high;  // bit 3 of each zero nibble
    const std::uint32_t hits = (equal & code.filled) >> 3;
    const int black = static_cast<int>((hits * 0x11111111u) >> 28);

    // Lanes are 6 bits wide and counts at most 8, so guard bit 5 of (a | guard) - b tells a >= b
    // without borrows between lanes.
    constexpr std::uint64_t guard = 0x0020820820820820ull;  // bit 6c + 5, c = 0..8
    constexpr std::uint64_t ones = 0x0001041041041041ull;   // bit 6c, c = 0..8
    const std::uint64_t a = code.counts;
    const std::uint64_t b = guess.counts;
    const std::uint64_t a_ge_b = (((a | guard) - b) & guard) >> 5;
    const std::uint64_t take_b = a_ge_b * 63;
    const std::uint64_t minima = (b & take_b) | (a & ~take_b);
    const int common = static_cast<int>(((minima * ones) >> 48) & 63);  // sum of the 9 lanes
    return Score{black, common - black};
}

// Scores two codes of `length` positions (packs both; for one-off scoring).
Score score_code(const Pegs& code, const Pegs& guess, int length);

// The plain per-colour counting scorer the fast one is measured and checked against: count the
// blacks, then for each colour add min(count in guess, count in code); whites are that sum minus
// the blacks. Cells outside 0..8 never match. Inline like score_packed, so a benchmark compares
// the two on equal terms.
inline Score score_reference(const Pegs& code, const Pegs& guess, int length) {
    const int n = length < 0 ? 0 : (length > k_max_length ? k_max_length : length);
    int black = 0;
    int in_code[k_max_colours] = {};
    int in_guess[k_max_colours] = {};
    for (int i = 0; i < n; ++i) {
        const int c = code[static_cast<std::size_t>(i)];
        const int g = guess[static_cast<std::size_t>(i)];
        const bool c_ok = c >= 0 && c < k_max_colours;
        const bool g_ok = g >= 0 && g < k_max_colours;
        if (c_ok && c == g) ++black;
        if (c_ok) ++in_code[c];
        if (g_ok) ++in_guess[g];
    }
    int common = 0;
    for (int colour = 0; colour < k_max_colours; ++colour) {
        common += in_code[colour] < in_guess[colour] ? in_code[colour] : in_guess[colour];
    }
    return Score{black, common - black};
}

// Scores the guess in row `row` of a side (guessArray[row] against puzzleArray for the local
// side, the arrays ending in 2 for the opponent's): sets its black and white key pegs of that
// row, sets its state to broken when every position is black, and when `append` is true first
// appends the guess to its progress. A row outside 0..19 or a colorNum outside 1..8 changes
// nothing. The opponent's board replays with append false.
void check_board(Side& side, int colorNum, int row, bool append = false);

// The local side's state after the guess in row guessNum has been scored with check_board:
// broken when it broke the code (also on the last row), out of attempts when it was the last
// attempt (guessNum + 1 >= maxGuess), otherwise playing.
SideState state_after_guess(const Session& session);

// Submitting the current row: state playing, check_board(guessNum, true), then
// state_after_guess.
void score_submitted_guess(Session& session);

// Winner codes of check_winner, from the local player's point of view.
inline constexpr int k_winner_undecided = -1;
inline constexpr int k_winner_draw = 0;
inline constexpr int k_winner_local = 1;
inline constexpr int k_winner_opponent = 2;

// The winner of a two-player game: -1 while a side is unfinished and the game has not expired;
// else the side that alone broke the code; if both did, fewer guesses (guessNum, guessNum2), then
// less time (time1, time2), then a draw; if neither did, a draw.
int check_winner(const Session& session, const Clock& clock);

// One side of a game as the winner rule sees it, for callers that hold no session (the server
// deciding from the cloud's player nodes: guesses = count_guesses(progress)).
struct SideOutcome {
    int state = k_state_new;
    int guesses = 0;
    std::int64_t time = 0;
};

// The same rule from the local side's (or the host's) point of view: 1 means `own` wins.
int check_winner(const SideOutcome& own, const SideOutcome& opponent, std::int64_t gameExpiry,
                 const Clock& clock);
// A session's side as the winner rule reads it: its state, rows and time.
SideOutcome outcome_of(const Side& side);

// A code string of `length` colours, each uniform in 0..colours-1, repeats allowed. "" when the
// length is outside 1..8 or the colours outside 1..9.
std::string generate_puzzle(Random& random, int length, int colours);
// The same as positions (-1 past `length`).
Pegs generate_code(Random& random, int length, int colours);

}  // namespace tavrik::core
