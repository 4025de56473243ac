// The game screen's layout metrics.
#include "game/layout.h"

#include <algorithm>
#include <cmath>

#include "art/peg_art.h"
#include "core/game_types.h"

namespace tavrik::game {

namespace {
// v raised to lo, then lowered to hi (so hi wins when lo > hi).
double clamp_lo_hi(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}
}  // namespace

float GameLayout::key_x(int k) const {
    return hintXOffsetCenter -
           (static_cast<float>(colorNum) / 2 - static_cast<float>(k)) * bottomPegSpace / 4;
}

float GameLayout::key_y(float row_centre, int k) const {
    return row_centre + (static_cast<float>(k % 2) - 0.5f) * 0.4f * bottomPegSpace;
}

float GameLayout::tray_x(int i) const {
    return centerX - static_cast<float>(totalColor - 1) * bottomPegSpace / 2 +
           static_cast<float>(i) * bottomPegSpace;
}

float GameLayout::code_x(int i) const {
    return centerX - static_cast<float>(colorNum - 1) * bottomPegSpace / 2 +
           static_cast<float>(i) * bottomPegSpace;
}

float GameLayout::get_peg_scale() const {
    return 0.8f * bottomPegSpace / static_cast<float>(art::k_peg_image_size);
}

GameLayout compute_layout(const engine::ViewMetrics& view, int colorNum, int totalColor) {
    GameLayout L;
    const double W = view.width, H = view.height, s = view.adjustedScale;
    const int n = std::clamp(colorNum, core::k_min_length, core::k_max_length);
    const int colours = std::clamp(totalColor, 1, core::k_max_colours);
    L.W = static_cast<float>(W);
    L.H = static_cast<float>(H);
    L.s = static_cast<float>(s);
    L.centerX = static_cast<float>(view.centerX);
    L.centerY = static_cast<float>(view.centerY);
    L.colorNum = n;
    L.totalColor = colours;

    const double top = 200 * s;
    const double bottom = H - 200 * s;
    const double bottomPegSpace = clamp_lo_hi(W / (colours + 2), W / 11, W / 9) * s;
    const double dividerOffset = W * 7 / 9 * s;
    const double guessSpace = 110 * s;
    // Every length is the scale-1 layout times s, taken once: pegSpace already carries s
    // through the divider, so the first hole and the row number are not scaled again, and
    // the fixed margins (80, 25, 200) are scaled with everything else. A second s would
    // push the key holes past the view's edge and the holes into the divider below s = 1.
    const double pegSpace = std::min(bottomPegSpace, std::floor((dividerOffset - 80 * s) / n));
    const double guessXOffset =
        dividerOffset - clamp_lo_hi(pegSpace * (n - 0.2), pegSpace * 4, pegSpace * 7.8);
    const double guessNumberXOffset = clamp_lo_hi(guessXOffset - 80 * s, 25 * s, 200 * s);
    const double hintXOffset = 2 * guessXOffset + (n - 1) * pegSpace - guessNumberXOffset;
    const double hintXOffsetCenter = hintXOffset + n / 2.0 * bottomPegSpace / 4;
    // The row is laid out on a board s x W wide; below s = 1 that board stands in the middle
    // of the view, the wood filling both sides, rather than against its left edge.
    const double dx = W * (1 - s) / 2;
    // Two bold digits at 34 x s with their embossed copies are 52 x s wide: at 25 x s the row
    // number of the longest codes would touch the view's left edge, so it stands at least
    // 32 x s in. The key holes keep their place from the table's value.
    const double numberX = std::max(guessNumberXOffset, k_row_number_min_x * s);

    L.topWoodYPos = static_cast<float>(top);
    L.bottomWoodYPos = static_cast<float>(bottom);
    L.base = static_cast<float>(H - 140 * s);
    L.bottomPegSpace = static_cast<float>(bottomPegSpace);
    L.dividerOffset = static_cast<float>(dx + dividerOffset);
    L.guessSpace = static_cast<float>(guessSpace);
    L.pegSpace = static_cast<float>(pegSpace);
    L.guessXOffset = static_cast<float>(dx + guessXOffset);
    L.guessNumberXOffset = static_cast<float>(dx + numberX);
    L.hintXOffset = static_cast<float>(dx + hintXOffset);
    L.hintXOffsetCenter = static_cast<float>(dx + hintXOffsetCenter);
    L.yOffset = static_cast<float>(bottom - guessSpace / 2);
    return L;
}

}  // namespace tavrik::game
