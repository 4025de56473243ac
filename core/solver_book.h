// Solver book: the stored strategies for 4 pegs and 6 colours, worked out ahead of time by
// make_solver_book (core/solver_book_maker.cpp) and kept as data (core/solver_book_4x6.inc).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/game_types.h"
#include "core/scoring.h"

namespace tavrik::core {

struct Feedback;

// One position of a stored strategy: the code it plays (its index in the order of the code
// strings, 0000 = 0 to 5555 = 1295), and its children, one for each answer that does not
// break the code, stored in a row from `first_child` in the order of the answers' slots
// (book_slot), `answers` holding a bit for each slot that has one.
struct BookNode {
    std::uint16_t guess = 0;
    std::uint16_t first_child = 0;
    std::uint32_t answers = 0;
};

enum class BookKind {
    // The fewest guesses in all over the 1,296 codes, at most 6 in any game; a guess need not
    // fit the answers so far. What solve_next plays.
    next,
    // The fewest in all where every guess fits the answers so far, at most 6. What a player
    // asking only for hints is given.
    hint,
};

// The slot of an answer of 4 pegs: black * 5 + white (20 breaks the code).
constexpr int book_slot(Score s) {
    return s.black * 5 + s.white;
}
inline constexpr int k_book_broken = 20;

// A strategy's nodes; node 0 is the first guess.
std::span<const BookNode> book_nodes(BookKind kind);

// The stored strategy's guess after `history` when every guess of it is the one the strategy
// played; nullopt when the history leaves the strategy, breaks the code or answers something
// no code gives.
std::optional<Pegs> book_guess(BookKind kind, std::span<const Feedback> history);

// The code of index `index` of 4 pegs and 6 colours, and back.
inline Pegs book_code(int index) {
    Pegs pegs = filled_pegs(-1);
    for (int i = 3; i >= 0; --i) {
        pegs[static_cast<std::size_t>(i)] = index % 6;
        index /= 6;
    }
    return pegs;
}
inline int book_index(const Pegs& code) {
    int index = 0;
    for (std::size_t i = 0; i < 4; ++i) index = index * 6 + code[i];
    return index;
}

}  // namespace tavrik::core
