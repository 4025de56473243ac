// The hint button through the screen: the row it fills fits every earlier answer on boards of
// every length, it costs the configured price once, and without the coins it only offers more.
#include "game/hint.h"

#include <gtest/gtest.h>

#include "core/solver.h"
#include "game/game_test_util.h"
#include "ui/dialogs.h"

namespace tavrik::game {
namespace {

using testing::Screen;

// Shared driver for these tests: it owns a fresh Screen and goes through the same taps a player
// makes, so a purchase passes through act(), the dialog and confirmed() instead of calling
// buy_hint() on the button. The 1000 coins cover the default price; tests about the price
// overwrite them.
struct HintRun {
    HintRun() { g.state.profile.coin = 1000; }

    engine::Element* button(const char* name) { return g.rt.find(name); }
    // Taps `name` once it is on the screen and has popped in; false when it never came.
    bool tap_when_ready(const char* name) {
        // An element can exist before it can be tapped, so this also waits for a scale above zero,
        // a settled screen and, if a dialog is open, its shown phase.
        if (!g.step_until([&] {
                const engine::Element* e = button(name);
                const auto* d = g.rt.find_first<ui::WhiteDialog>();
                return e && e->scale > 0 && g.settled() &&
                       (!d || d->phase() == ui::WhiteDialog::Phase::shown);
            }))
            return false;
        g.tap(*button(name));
        return true;
    }
    // The hint button, then the confirmation's OK; true once the row is full and ready.
    bool buy_hint() {
        // can_hint() refuses while a peg is busy. A tap made too early would open no dialog, and
        // the wait for the OK button would fail.
        if (!g.step_until([&] { return g.tray_ready() && g.settled(); })) return false;
        if (!tap_when_ready("hint_button")) return false;
        if (!tap_when_ready("white_ok_button")) return false;
        // The button clears submitReady before the first peg leaves and calls check_holes() after
        // the last has landed, so a row that was not full beforehand reads 1 only once the fill is
        // done.
        bool ok = g.step_until([&] { return g.session().submitReady == 1 && g.settled(); });
        return ok;
    }
    core::Pegs current_row() {
        // Rows 0 to rows-1 are closed, so index rows is the one being filled. After a submitted
        // guess closes the row, this reads the next one.
        return g.session().own.guesses[static_cast<std::size_t>(g.session().own.rows)];
    }

    Screen g;
};

TEST(Hint, FillsTheRowWithACodeThatFitsEveryEarlierAnswer) {
    struct Case {
        const char* what;
        int length;
        const char* code;
        const char* progress;
    };
    // In the progress strings a colon separates rows and a comma separates pegs. For the repeats
    // case, code 1,1,3,3 answers 0,0,1,2 with 0 black and 1 white, and 1,3,0,3 with 2 black and 1
    // white.
    const Case cases[] = {
        {"4 pegs, first row", 4, "0,1,2,3", ""},
        {"4 pegs after misses", 4, "0,1,2,3", "4,4,5,5:5,4,5,4"},
        {"4 pegs, repeats in the code", 4, "1,1,3,3", "0,0,1,2:1,3,0,3"},
        {"5 pegs", 5, "0,6,2,2,5", "0,0,1,1,2:3,3,4,4,5:6,6,2,2,0"},
        {"6 pegs", 6, "7,0,3,3,1,6", "0,0,1,1,2,2:3,3,4,4,5,5"},
        {"8 pegs", 8, "8,1,0,7,7,2,4,4", "0,0,1,1,2,2,3,3:4,4,5,5,6,6,7,7:8,8,0,0,1,1,2,2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HintRun run;
        testing::Screen& g = run.g;
        g.open_stored(c.length, c.code, c.progress);
        ASSERT_TRUE(run.buy_hint());
        const core::Session& s = g.session();
        const auto earlier = closed_rows(s);
        // Rows are colons plus one, or zero for an empty string: "4,4,5,5:5,4,5,4" gives 2. This
        // proves the history was loaded, as the fit check below would mean little against an empty
        // one.
        EXPECT_EQ(earlier.size(), static_cast<std::size_t>(
                                      std::count(c.progress, c.progress + strlen(c.progress), ':') +
                                      (c.progress[0] ? 1 : 0)));
        const core::Pegs row = run.current_row();
        // Several codes can fit the same answers and the solver takes a random source, so the row
        // is checked against the history, not against the secret code.
        EXPECT_TRUE(core::fits_history(row, c.length, earlier))
            << core::code_to_string(row, c.length);
        EXPECT_EQ(g.row_problems(), "");
        EXPECT_EQ(static_cast<int>(g.row_pegs().size()), c.length) << "one peg in every hole";
        // The row is the player's to submit like any other.
        const int row_before = s.own.rows;
        g.press_guess();
        // The hint may happen to be the code itself, so a broken side is accepted as well as one
        // more closed row.
        EXPECT_TRUE(g.step_until([&] {
            return s.own.rows == row_before + 1 || s.own.state == core::SideState::broken;
        }));
    }
}

TEST(Hint, ReplacesPegsAlreadyInTheRowAndCostsTheConfiguredPrice) {
    HintRun run;
    testing::Screen& g = run.g;
    g.state.config.hintPrice = 120;
    g.state.profile.coin = 500;
    g.open_stored(4, "0,1,2,3", "4,4,5,5");
    ASSERT_TRUE(g.step_until([&] { return g.tray_ready() && g.settled(); }));
    g.tap(*g.tray_peg(4));  // a colour the first answer rules out
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    // Makes sure a peg really is in the row, or the replacement would be tested on an empty one.
    ASSERT_EQ(g.row_pegs().size(), 1u);
    ASSERT_TRUE(run.buy_hint());
    // 500 - 120 = 380: a second charge would leave 260, and the default price would leave 450.
    EXPECT_EQ(g.state.profile.coin, 380);
    EXPECT_TRUE(core::fits_history(run.current_row(), 4, closed_rows(g.session())));
    EXPECT_EQ(g.row_problems(), "");
    EXPECT_EQ(g.row_pegs().size(), 4u);
    EXPECT_NE(g.rt.find("coin_counter"), nullptr) << "the coins are shown while paying";
}

TEST(Hint, CancelledCostsNothingAndWithoutEnoughCoinsOnlyOffersCoins) {
    HintRun run;
    testing::Screen& g = run.g;
    g.open_stored(4, "0,1,2,3", "");
    ASSERT_TRUE(g.step_until([&] { return g.tray_ready() && g.settled(); }));
    ASSERT_TRUE(run.tap_when_ready("hint_button"));
    ASSERT_TRUE(run.tap_when_ready("white_cancel_button"));
    // Gives a charge or fill started by mistake time to show before the checks.
    g.step(60);
    EXPECT_EQ(g.state.profile.coin, 1000);
    EXPECT_TRUE(g.row_pegs().empty());

    g.state.profile.coin = 49;  // one short of the default price
    ASSERT_TRUE(run.tap_when_ready("hint_button"));
    auto* dialog = g.rt.find_first<ui::WhiteDialog>();
    ASSERT_NE(dialog, nullptr);
    // act() compares the coins with the price before it asks, so 49 against 50 raises this dialog
    // and never the BUY_HINT one.
    EXPECT_EQ(dialog->action, ui::NOT_ENOUGH_COIN);
    // OK here reports an action other than BUY_HINT, which HintButton::confirmed() turns down, so
    // no row is filled.
    ASSERT_TRUE(run.tap_when_ready("white_ok_button"));
    g.step(60);
    EXPECT_EQ(g.state.profile.coin, 49);
    EXPECT_TRUE(g.row_pegs().empty());
    EXPECT_EQ(g.session().submitReady, 0);
}

TEST(Hint, NeverOfferedInTwoPlayerGames) {
    HintRun run;
    testing::Screen& g = run.g;
    g.open_classic_with_code(4, "0,1,2,3");
    g.step(30);
    // Shows that the name is found on a Classic board, so the zero below cannot come from a wrong
    // name.
    EXPECT_EQ(g.rt.count("hint_button"), 1);
    g.session().gameType = core::k_type_common;
    g.session().p2 = "rival";
    g.session().opponent.code = g.session().own.code;
    // The screen is opened again because changing gameType does not remove a button that already
    // exists; can_hint() would merely refuse its presses.
    g.rt.goto_screen("game");
    g.step(30);
    EXPECT_EQ(g.rt.count("hint_button"), 0);
}

}  // namespace
}  // namespace tavrik::game
