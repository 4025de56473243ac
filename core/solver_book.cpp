// Solver book: following a stored strategy along a game's history.
#include "core/solver_book.h"

#include <bit>

#include "core/solver.h"

namespace tavrik::core {

namespace {

#include "core/solver_book_4x6.inc"

// Walks a stored strategy from node 0 along a game's history and gives the code of the node where
// it ends.
bool same_code(const Pegs& a, const Pegs& b) {
    for (std::size_t i = 0; i < 4; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

std::span<const BookNode> book_nodes(BookKind kind) {
    return kind == BookKind::next ? std::span<const BookNode>(book_4x6::k_next)
                                  : std::span<const BookNode>(book_4x6::k_hint);
}

std::optional<Pegs> book_guess(BookKind kind, std::span<const Feedback> history) {
    const std::span<const BookNode> nodes = book_nodes(kind);
    std::size_t at = 0;
    for (const Feedback& f : history) {
        const BookNode& node = nodes[at];
        if (!same_code(f.guess, book_code(node.guess))) return std::nullopt;
        // Checked before the slot is taken, since a bad pair can share a real one's: 1 black and 5
        // white would give 10, as 2 and 0 do.
        if (f.score.black < 0 || f.score.white < 0 || f.score.black + f.score.white > 4)
            return std::nullopt;
        const int slot = book_slot(f.score);
        if (slot == k_book_broken || (node.answers & (1u << slot)) == 0) return std::nullopt;
        // Counts the children stored before this one: with answers 0b1011 and slot 3, bits 0 and 1
        // lie below, so the child is first_child + 2.
        at = node.first_child +
             static_cast<std::size_t>(std::popcount(node.answers & ((1u << slot) - 1)));
    }
    return book_code(nodes[at].guess);
}

}  // namespace tavrik::core
