// The rules of peg placement that need no screen: the row's empty holes, whether it is full,
// and what a released peg does.
#pragma once

#include "core/session.h"

namespace tavrik::game {

// `get_empty_hole_index(row)`: the first position from 0 whose cell is -1 (empty), or
// colorNum when there is none. A cell at -2 (claimed by a flying peg) is not empty. A row
// outside 0..19 has no empty hole.
int get_empty_hole_index(const core::Session& session, int row);

// True when every one of the colorNum cells of the row holds a colour of the game
// (0..totalColor-1). Nothing else may be submitted.
bool is_row_complete(const core::Session& session, int row);

// `check_holes(row)`: submitReady = 1 when the row is complete, else 0.
void check_holes(core::Session& session, int row);

// What lies under a released peg, and what the peg is.
enum class PegRole { tray, row };
enum class HoleUnder { none, tray, row_empty, row_taken };
// Another peg overlapping the released one (looked at only over a taken row hole).
enum class OtherPeg { none, row, tray };

enum class ReleaseAction {
    send_to_first_empty,  // a tapped tray peg: fly to the row's first empty hole, if any
    return_to_tray,       // fly back to the tray position, then check_holes
    take_out,             // the cell empties, the peg flies home and disappears
    move_to_hole,         // a row peg moves to the empty hole under it
    place_in_hole,        // a dragged tray peg lands in the empty hole under it
    swap,                 // trade holes with the row peg that overlaps it
    back_to_own_hole,     // stay in the row: fly back to its own hole
};

// The placement table, first matching line. `tap` is a press that moved less than 9 units or
// was held under 10 frames.
ReleaseAction decide_release(PegRole peg, HoleUnder hole, OtherPeg other, bool tap);

}  // namespace tavrik::game
