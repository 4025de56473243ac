// The layout metrics match the table of every code length at s = 1, are scaled once below
// it, fit every length on every display, and the derived positions zigzag and centre as drawn.
#include "game/layout.h"

#include <gtest/gtest.h>

#include <tuple>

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
        // The table's 25 for 7 and 8 pegs put the two digits against the view's edge; the
        // number stands at 32 and the key holes keep the table's places.
        {7, 58.18f, 58.18f, 102.14f, 32.00f, 579.28f},
        {8, 58.18f, 52.00f, 92.18f, 32.00f, 581.54f},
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

TEST(GameLayout, BelowScaleOneTheWholeRowIsScaledOnceAndCentred) {
    // On the default 1080 x 1920 display (s = 0.96) and the tablet (s = 0.72) every length is
    // the scale-1 layout times s on a board s x 640 wide in the middle of the view; only
    // pegSpace's whole-unit floor may make the holes a little closer.
    const engine::ViewMetrics narrow = engine::fit_view(1080, 2160);
    for (auto [w, h, scale] : {std::tuple{1080, 1920, 0.96}, std::tuple{1536, 2048, 0.72}}) {
        const engine::ViewMetrics wide = engine::fit_view(w, h);
        ASSERT_DOUBLE_EQ(wide.adjustedScale, scale);
        const float s = static_cast<float>(scale);
        const float dx = 640 * (1 - s) / 2;
        for (int n = 4; n <= 8; ++n) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", colorNum " +
                         std::to_string(n));
            const GameLayout A = compute_layout(narrow, n, core::get_total_color(n));
            const GameLayout B = compute_layout(wide, n, core::get_total_color(n));
            EXPECT_NEAR(B.bottomPegSpace, A.bottomPegSpace * s, 0.01);
            EXPECT_NEAR(B.dividerOffset - dx, A.dividerOffset * s, 0.01);
            EXPECT_NEAR(B.pegSpace, A.pegSpace * s, 1.0);
            EXPECT_NEAR(B.dividerOffset - B.guessXOffset, (A.dividerOffset - A.guessXOffset) * s,
                        8.0);
            EXPECT_NEAR(B.guessNumberXOffset - dx, A.guessNumberXOffset * s, 8.0);
            // The spare wood is shared: as much right of the last key hole as left of the
            // row number, within the few units of pegSpace's floor.
            EXPECT_NEAR(B.W - B.key_x(n - 1), (A.W - A.key_x(n - 1)) * s + dx, 5.0);
        }
    }
}

// Every length on every display of the --display range that the game is run on: no peg,
// hole or row number outside the view, nothing over the divider, the row number clear of
// the first hole, and the tray and the code inside the view.
TEST(GameLayout, EveryLengthFitsEveryDisplay) {
    const std::pair<int, int> displays[] = {{720, 1280},  {1080, 1920}, {1080, 2340},
                                            {1536, 2048}, {1080, 2160}, {1440, 3200},
                                            {1200, 1920}, {2048, 1536}, {1920, 1080}};
    for (auto [w, h] : displays) {
        const engine::ViewMetrics view = engine::fit_view(w, h);
        for (int n = 4; n <= 8; ++n) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " (s = " +
                         std::to_string(view.adjustedScale) + "), length " + std::to_string(n));
            const GameLayout L = compute_layout(view, n, core::get_total_color(n));
            const float peg = L.peg_size() / 2;
            const float valley = L.valley_scale() * art::k_peg_image_size * 0.4f;
            // A key hole's dark socket is 0.62 of its image's half-width (art/peg_art.cpp).
            const float key = 0.62f * L.get_peg_scale() * art::k_key_image_size / 2;
            // Two bold digits (0.7 of the size each) and their embossed copies 2 units off.
            const float number = 2 * 0.7f * 34 * L.s / 2 + 2;
            // Guess holes, their valley, and their pegs: left of the divider, inside the view.
            EXPECT_GE(L.hole_x(0) - valley, 0);
            EXPECT_LT(L.hole_x(n - 1) + std::max(valley, peg), L.dividerOffset - 1);
            EXPECT_GE(L.pegSpace, L.peg_size()) << "pegs of a row must not overlap";
            // Key holes: right of the divider, inside the view (with the key peg's whole dome,
            // 0.82 of the half-width, inside the view too).
            EXPECT_GT(L.key_x(0) - key, L.dividerOffset);
            EXPECT_LT(L.key_x(n - 1) + key / 0.62f * 0.82f, L.W);
            // The row number: inside the view, clear of the first hole's valley.
            EXPECT_GE(L.guessNumberXOffset - number, 0);
            EXPECT_LT(L.guessNumberXOffset + number, L.hole_x(0) - valley);
            // The tray and the code on the frames.
            EXPECT_GE(L.tray_x(0) - peg, 0);
            EXPECT_LE(L.tray_x(L.totalColor - 1) + peg, L.W);
            EXPECT_GE(L.code_x(0) - peg, 0);
            EXPECT_LE(L.code_x(n - 1) + peg, L.W);
        }
    }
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
