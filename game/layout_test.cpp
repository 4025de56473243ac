// The layout metrics match the table of every code length at s = 1, the scale factor enters
// guessXOffset twice on a wide display, and the derived positions zigzag and centre as drawn.
#include "game/layout.h"

#include <gtest/gtest.h>

#include "art/peg_art.h"
#include "core/game_types.h"

namespace tavrik::game {
namespace {

struct Row {
    int colorNum;
    float bottomPegSpace, pegSpace, guessXOffset, guessNumberXOffset, hintXOffsetCenter;
};

TEST(GameLayout, MatchesTheTableAtScaleOne) {
    const Row table[] = {
        {4, 71.11f, 71.11f, 213.33f, 133.33f, 542.22f},
        {5, 71.11f, 71.11f, 156.44f, 76.44f, 565.33f},
        {6, 64.00f, 64.00f, 126.58f, 46.58f, 574.58f},
        {7, 58.18f, 58.18f, 102.14f, 25.00f, 579.28f},
        {8, 58.18f, 52.00f, 92.18f, 25.00f, 581.54f},
    };
    const engine::ViewMetrics view = engine::fit_view(1080, 2160);
    ASSERT_EQ(view.adjustedScale, 1.0);
    ASSERT_EQ(view.height, 1280);
    for (const Row& want : table) {
        SCOPED_TRACE("colorNum " + std::to_string(want.colorNum));
        const GameLayout L =
            compute_layout(view, want.colorNum, core::get_total_color(want.colorNum));
        EXPECT_NEAR(L.bottomPegSpace, want.bottomPegSpace, 0.01);
        EXPECT_NEAR(L.pegSpace, want.pegSpace, 0.01);
        EXPECT_NEAR(L.guessXOffset, want.guessXOffset, 0.01);
        EXPECT_NEAR(L.guessNumberXOffset, want.guessNumberXOffset, 0.01);
        EXPECT_NEAR(L.hintXOffsetCenter, want.hintXOffsetCenter, 0.01);
        EXPECT_NEAR(L.dividerOffset, 497.78, 0.01);
        EXPECT_FLOAT_EQ(L.guessSpace, 110);
        EXPECT_FLOAT_EQ(L.topWoodYPos, 200);
        EXPECT_FLOAT_EQ(L.bottomWoodYPos, 1080);
        EXPECT_FLOAT_EQ(L.base, 1140);
        EXPECT_FLOAT_EQ(L.yOffset, 1025);
        EXPECT_FLOAT_EQ(L.visibleView(), 880);
        // A coloured peg is 0.8 x bottomPegSpace tall, whatever the holes' spacing.
        EXPECT_NEAR(L.get_peg_scale() * art::k_peg_image_size, 0.8 * want.bottomPegSpace, 0.01);
        EXPECT_NEAR(L.valley_scale(), L.get_peg_scale() + 0.1, 1e-6);
    }
}

TEST(GameLayout, TheScaleEntersTheFirstHoleTwiceOnAWideDisplay) {
    const engine::ViewMetrics view = engine::fit_view(1080, 1920);  // s = 0.96
    const GameLayout L = compute_layout(view, 4, 6);
    const double s = 0.96, bps = 640.0 / 9 * s, divider = 640.0 * 7 / 9 * s;
    EXPECT_NEAR(L.pegSpace, bps, 0.01);
    EXPECT_NEAR(L.guessXOffset, divider - bps * 4 * s,
                0.01);  // clamped up to 4 pegSpaces, then x s
    EXPECT_NEAR(L.guessNumberXOffset, (L.guessXOffset - 80) * s, 0.01);
}

TEST(GameLayout, PositionsOfHolesKeyHolesTrayAndCode) {
    const GameLayout L = compute_layout(engine::fit_view(1080, 2160), 8, 9);
    EXPECT_NEAR(L.hole_x(7) - L.hole_x(0), 7 * 52, 0.01);
    // Key holes zigzag: even above the centre line, odd below, bottomPegSpace / 4 apart.
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE("key hole " + std::to_string(k));
        EXPECT_NEAR(L.key_y(500, k) - 500, (k % 2 == 0 ? -0.2 : 0.2) * L.bottomPegSpace, 0.01);
        if (k > 0) {
            EXPECT_NEAR(L.key_x(k) - L.key_x(k - 1), L.bottomPegSpace / 4, 0.01);
        }
    }
    EXPECT_LT(L.key_x(7) + L.get_peg_scale() * art::k_key_image_size / 2, L.W);
    // The tray and the code are centred.
    EXPECT_NEAR(L.tray_x(0) + L.tray_x(8), 2 * L.centerX, 0.01);
    EXPECT_NEAR(L.code_x(0) + L.code_x(7), 2 * L.centerX, 0.01);
    EXPECT_NEAR(L.code_y(200), 130, 0.01);
    EXPECT_NEAR(L.row_y(1080, 0), 1025, 0.01);
    EXPECT_NEAR(L.row_y(1080, 3), 1025 - 330, 0.01);
}

TEST(GameLayout, OutOfRangeInputIsClampedNotTrusted) {
    const GameLayout L = compute_layout(engine::fit_view(1080, 2160), 12, 40);
    EXPECT_EQ(L.colorNum, 8);
    EXPECT_EQ(L.totalColor, 9);
    EXPECT_GT(L.pegSpace, 0);
}

}  // namespace
}  // namespace tavrik::game
