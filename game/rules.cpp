// Peg placement rules.
#include "game/rules.h"

#include <algorithm>

namespace tavrik::game {

namespace {
// Guards the index into the guess table, so it has to be asked before a row is looked up.
bool valid_row(int row) {
    return row >= 0 && row < core::k_max_rows;
}
// Clamped so that a loop over the cells stays inside the row whatever colorNum holds; a negative
// count becomes 0.
int length_of(const core::Session& s) {
    return std::clamp(s.colorNum, 0, core::k_max_length);
}
}  // namespace

// A bad row and a full one both answer n, so a caller must compare the result with the length
// before using it as an index.
int get_empty_hole_index(const core::Session& s, int row) {
    const int n = length_of(s);
    if (!valid_row(row)) return n;
    const core::Pegs& cells = s.own.guesses[static_cast<std::size_t>(row)];
    for (int i = 0; i < n; ++i)
        if (cells[static_cast<std::size_t>(i)] == -1) return i;
    return n;
}

bool is_row_complete(const core::Session& s, int row) {
    if (!valid_row(row) || !core::is_valid_length(s.colorNum)) return false;
    const core::Pegs& cells = s.own.guesses[static_cast<std::size_t>(row)];
    for (int i = 0; i < s.colorNum; ++i) {
        const int c = cells[static_cast<std::size_t>(i)];
        // The lower bound refuses both -1 (empty) and -2 (claimed). With 6 colours, 5 passes and 6
        // does not.
        if (c < 0 || c >= s.totalColor) return false;
    }
    return true;
}

void check_holes(core::Session& s, int row) {
    s.submitReady = is_row_complete(s, row) ? 1 : 0;
}

// `tap` matters only for a tray peg over the tray, and `other` only for a row peg over a taken
// hole.
ReleaseAction decide_release(PegRole peg, HoleUnder hole, OtherPeg other, bool tap) {
    const bool row_peg = peg == PegRole::row;
    switch (hole) {
        case HoleUnder::tray:
            if (row_peg) return ReleaseAction::take_out;
            return tap ? ReleaseAction::send_to_first_empty : ReleaseAction::return_to_tray;
        case HoleUnder::row_empty:
            return row_peg ? ReleaseAction::move_to_hole : ReleaseAction::place_in_hole;
        case HoleUnder::row_taken:
            if (!row_peg) return ReleaseAction::return_to_tray;
            if (other == OtherPeg::row) return ReleaseAction::swap;
            // A tray peg passing over the row: the peg keeps its hole rather than being left
            // floating where it was let go.
            if (other == OtherPeg::tray) return ReleaseAction::back_to_own_hole;
            return ReleaseAction::take_out;
        case HoleUnder::none:
            break;
    }
    return row_peg ? ReleaseAction::take_out : ReleaseAction::return_to_tray;
}

}  // namespace tavrik::game
