// The code-setting screen through taps and drags: the row filled by hand and at random, the
// confirmation waiting for a whole code, and the code handed to matchmaking.
#include <gtest/gtest.h>

#include "core/game_types.h"
#include "screens/flow_test_fixture.h"
#include "screens/set_color.h"

namespace tavrik::screens {
namespace {

using testing::FlowFixture;

class SetColorTest : public FlowFixture {
protected:
    // An X-Change game of `length` pegs, as the new-game flow hands it over.
    void open_for(int length) {
        gs().session.gameType = core::k_type_xchange;
        gs().session.colorNum = length;
        gs().session.gameId = "-2";
        gs().session.isRematch = 0;
        open("set_color", 0);
        frames(110);  // the bottom frame slides up and the tray grows
    }
    SetColorController& screen() { return *rt().find_first<SetColorController>(); }
    SetPeg* tray_peg(int color) {
        for (SetPeg* p : rt().find_all<SetPeg>())
            if (p->guessNum < 0 && p->color == color && !p->flying()) return p;
        return nullptr;
    }
    int row_pegs() {
        int n = 0;
        for (SetPeg* p : rt().find_all<SetPeg>()) n += p->guessNum == 0 || p->targetXIndex >= 0;
        return n;
    }
    void tap_peg(SetPeg* p) {
        ASSERT_NE(p, nullptr);
        tap_at(p->x, p->y);
    }
    std::string cells() {
        std::string out;
        for (int i = 0; i < gs().session.colorNum; ++i)
            out += (i ? "," : "") + std::to_string(gs().session.own.guesses[0][i]);
        return out;
    }
};

TEST_F(SetColorTest, TheRowAndTheTrayShareTheirSpacing) {
    engine::ViewMetrics view;  // 640 x 1138, adjustedScale 1
    const SetColorLayout l = set_color_layout(view, 8, 9);
    EXPECT_NEAR(l.bottomPegSpace, 58.18f, 0.01f);
    EXPECT_NEAR(l.code_x(1) - l.code_x(0), l.tray_x(1) - l.tray_x(0), 1e-4f);
    EXPECT_NEAR((l.code_x(0) + l.code_x(7)) / 2, 320.0f, 1e-3f);
    EXPECT_FLOAT_EQ(l.setPegYPos, 569 + 100);
    EXPECT_FLOAT_EQ(l.base, 1138 - 300 + 100);
}

TEST_F(SetColorTest, TappedPegsFillTheHolesInOrderAndTheCodeGoesToMatchmaking) {
    open_for(4);
    EXPECT_EQ(rt().count("set_big_hole"), 4);
    EXPECT_EQ(rt().count("challenge_title"), 1);
    EXPECT_EQ(cells(), "-1,-1,-1,-1");
    for (int c : {3, 0, 5, 5}) {
        tap_peg(tray_peg(c));
        frames(3);
    }
    tap("set_color_button");
    EXPECT_EQ(rt().screen(), "set_color") << "not before every peg has landed";
    frames(40);
    EXPECT_EQ(cells(), "3,0,5,5");
    EXPECT_EQ(gs().session.submitReady, 1);
    // A tray peg tapped with the row full changes nothing.
    tap_peg(tray_peg(1));
    frames(40);
    EXPECT_EQ(cells(), "3,0,5,5");
    EXPECT_EQ(row_pegs(), 4);

    tap("set_color_button");
    frames(1);
    EXPECT_EQ(rt().screen(), "game_matching");
    EXPECT_EQ(gs().session.opponent.code, "3,0,5,5") << "no spaces";
    EXPECT_EQ(gs().session.own.code, "");
}

TEST_F(SetColorTest, APlacedPegTakenOutEmptiesItsHoleAndDraggedPegsLandOrSwap) {
    open_for(4);
    tap_peg(tray_peg(2));
    frames(40);
    ASSERT_EQ(cells(), "2,-1,-1,-1");
    SetPeg* placed = screen().peg_in(0);
    ASSERT_NE(placed, nullptr);
    tap_peg(placed);
    frames(40);
    EXPECT_EQ(cells(), "-1,-1,-1,-1");
    EXPECT_EQ(row_pegs(), 0) << "the peg went back to the tray and disappeared";

    // A tray peg dragged onto hole 2, another onto hole 0, then the first onto the second.
    const SetColorLayout& l = screen().layout;
    SetPeg* a = tray_peg(4);
    drag(a->x, a->y, l.code_x(2), l.setPegYPos, 8);
    frames(30);
    SetPeg* b = tray_peg(1);
    drag(b->x, b->y, l.code_x(0), l.setPegYPos, 8);
    frames(30);
    EXPECT_EQ(cells(), "1,-1,4,-1");
    drag(l.code_x(2), l.setPegYPos, l.code_x(0), l.setPegYPos, 8);
    frames(40);
    EXPECT_EQ(cells(), "4,-1,1,-1") << "the pegs swapped holes";
    EXPECT_EQ(gs().session.submitReady, 0);
}

TEST_F(SetColorTest, ARandomCodeReplacesTheLastAndIsConfirmableNinetyFramesAfterThePress) {
    open_for(6);
    tap_peg(tray_peg(0));
    frames(30);
    tap("random_button");
    frames(30);
    tap("random_button");  // again: the first random code goes with the placed peg
    EXPECT_EQ(row_pegs(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_GE(gs().session.own.guesses[0][i], 0);
    // The second tap's press came 1 frame before its release; 90 frames after the press the
    // pegs stop. Until then the confirmation does nothing.
    frames(85);
    tap("set_color_button");
    EXPECT_EQ(rt().screen(), "set_color");
    EXPECT_EQ(gs().session.submitReady, 0);
    frames(5);
    EXPECT_EQ(gs().session.submitReady, 1);
    const std::string code = cells();
    tap("set_color_button");
    frames(1);
    EXPECT_EQ(rt().screen(), "game_matching");
    EXPECT_EQ(gs().session.opponent.code, code);
}

TEST_F(SetColorTest, ACodeMayRepeatOneColourEverywhere) {
    open_for(5);
    for (int i = 0; i < 5; ++i) {
        tap_peg(tray_peg(6));
        frames(2);
    }
    frames(40);
    EXPECT_EQ(cells(), "6,6,6,6,6");
    EXPECT_EQ(gs().session.submitReady, 1);
}

}  // namespace
}  // namespace tavrik::screens
