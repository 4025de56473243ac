// GameLayout: the game screen's layout metrics and the positions of holes, key holes, the tray
// and the code, computed once when the screen opens.
#pragma once

#include "engine/view.h"

namespace tavrik::game {

// The row number stands at least this far (x s) from the view's left edge.
inline constexpr float k_row_number_min_x = 32;

// Field names are the game's own. Every value is in view units and includes the screen scale
// `adjustedScale` (s) exactly once: the layout on any display is the layout at s = 1 (the
// table's values) times s, centred across the view, so what fits at s = 1 fits everywhere.
// One value departs from the table: the row number of 7 and 8 pegs stands at 32, not 25.
struct GameLayout {
    float W = 640, H = 1138;  // view width and height
    float s = 1;              // adjustedScale
    float centerX = 320, centerY = 569;
    int colorNum = 4;
    int totalColor = 6;

    float topWoodYPos = 0;         // y of the top frame at rest
    float bottomWoodYPos = 0;      // y of the bottom frame at rest; bottom edge of row 0
    float base = 0;                // y of the tray
    float bottomPegSpace = 0;      // spacing of the tray holes and of the code pegs
    float dividerOffset = 0;       // x of the divider between guess holes and key holes
    float guessSpace = 0;          // height of one guess row
    float pegSpace = 0;            // spacing of the holes of a guess row
    float guessXOffset = 0;        // x of the first hole of a guess row
    float guessNumberXOffset = 0;  // x of the row number
    float hintXOffset = 0;         // left reference of the key-peg block
    float hintXOffsetCenter = 0;   // centre of the key-peg block
    float yOffset = 0;             // y of the centre of row 0 with the board at rest

    // Height between the frames, the board's window.
    float visibleView() const { return bottomWoodYPos - topWoodYPos; }

    // x of hole i of a guess row.
    float hole_x(int i) const { return guessXOffset + static_cast<float>(i) * pegSpace; }
    // Centre y of row r for a board whose y (the bottom edge of row 0) is board_y.
    float row_y(float board_y, int r) const {
        return board_y - (static_cast<float>(r) + 0.5f) * guessSpace;
    }
    // Key hole k (0..colorNum-1) of a row centred at row_centre: the holes zigzag, even k
    // above the centre line and odd k below.
    float key_x(int k) const;
    float key_y(float row_centre, int k) const;
    // Tray hole i (0..totalColor-1), at y = base.
    float tray_x(int i) const;
    // Code peg i on the top frame, 70 x s above the frame's y.
    float code_x(int i) const;
    float code_y(float top_frame_y) const { return top_frame_y - 70 * s; }

    // `get_peg_scale()`: the image scale at which a coloured peg (an image of
    // art::k_peg_image_size pixels) is 0.8 x bottomPegSpace tall. Holes and key pegs use it too;
    // the wooden valleys round the holes are drawn at this scale + 0.1.
    float get_peg_scale() const;
    float valley_scale() const { return get_peg_scale() + 0.1f; }
    // Drawn size of a coloured peg in view units.
    float peg_size() const { return 0.8f * bottomPegSpace; }
};

// The metrics for a code of `colorNum` pegs drawn from `totalColor` colours on a view. Lengths
// outside 4..8 and colour counts outside 1..9 are clamped into range, so a bad session can
// never produce a layout that indexes past the board.
GameLayout compute_layout(const engine::ViewMetrics& view, int colorNum, int totalColor);

}  // namespace tavrik::game
