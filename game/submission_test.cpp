// Submitting a guess: the key pegs' frames (1, 11, 21 after they begin, the row closing at 41),
// waiting 20 frames for a scrolling board, the attempts counter, storing the player's side at
// each close, and "Game has ended" for a game that expired while its row was being filled.
#include <gtest/gtest.h>

#include "game/controller.h"
#include "game/game_test_util.h"
#include "game/guess.h"
#include "ui/dialogs.h"
#include "ui/message_dialog.h"

namespace tavrik::game {
namespace {

using testing::Screen;

// Drives the game screen frame by frame and measures what happens against the frame of the guess
// button's press. `fill` waits for the tray, taps one peg per colour and waits until the row can
// be submitted; `press_guess` then gives the frame that the results of `watch_keys` are compared
// with. Tests that don't care about timing use `play_guess` instead, and the expiry test moves the
// clock by hand between filling the row and pressing.
struct Submission : ::testing::Test {
    void fill(const std::vector<int>& colours) {
        ASSERT_TRUE(g.step_until([&] { return g.tray_ready(); }));
        for (int c : colours) g.tap(*g.tray_peg(c));
        ASSERT_TRUE(g.step_until([&] { return g.session().submitReady == 1 && g.settled(); }));
    }
    // Presses the guess button; returns the frame in which the press was handled.
    std::uint64_t press_guess() {
        const engine::Element* b = g.rt.find(names::guess);
        g.rt.press(b->x, b->y);
        g.step();
        const std::uint64_t at = g.rt.frame();
        g.rt.release(b->x, b->y);
        return at;
    }
    struct Timeline {
        std::vector<std::uint64_t> starts;  // frame each key peg first moved, by sequence number
        std::vector<bool> black;
        // Stays 0 until the row closes, which is also what keeps the loop in `watch_keys` going.
        std::uint64_t closed = 0;
    };
    // Steps at most `frames` frames and stops at the one in which the row closes. If that doesn't
    // happen in time, `closed` is still 0 and the caller's comparison fails.
    Timeline watch_keys(int frames) {
        Timeline t;
        const float W = controller_of(g.rt).layout().W;
        for (int f = 0; f < frames && t.closed == 0; ++f) {
            g.step();
            for (KeyPeg* k : g.rt.find_all<KeyPeg>()) {
                const auto i = static_cast<std::size_t>(k->index());
                // Pegs are placed by their own index, not by the order `find_all` gives them, so
                // the vectors grow to the highest index seen and new entries start as 0 and false.
                if (t.starts.size() <= i) {
                    t.starts.resize(i + 1, 0);
                    t.black.resize(i + 1);
                }
                t.black[i] = k->black();
                // A peg counts as started once its x drops below W + 40. The test for 0 keeps the
                // first such frame and ignores later ones.
                if (t.starts[i] == 0 && k->x < W + 40) t.starts[i] = g.rt.frame();
            }
            // This holds only for the first guess of a game, since `own.rows` must be exactly 1.
            if (g.rt.count(names::row) == 1 && g.session().own.rows == 1) t.closed = g.rt.frame();
        }
        return t;
    }
    Screen g{1080, 2160};
};

TEST_F(Submission, KeyPegsStartTenFramesApartAndTheRowClosesWhenTheLastLands) {
    g.open_classic_with_code(4, "0,1,2,3");
    fill({0, 1, 3, 4});  // two black (0, 1), one white (3)
    const std::uint64_t press = press_guess();
    const Timeline t = watch_keys(80);
    const std::uint64_t begin = press + 1;  // the board did not need to scroll
    ASSERT_EQ(t.starts.size(), 3u);
    // With the press in frame 100, `begin` is 101, the pegs start in 102, 112 and 122, and the row
    // closes in 142, twenty frames after the last start.
    EXPECT_EQ(t.starts[0], begin + 1);
    EXPECT_EQ(t.starts[1], begin + 11);
    EXPECT_EQ(t.starts[2], begin + 21);
    EXPECT_EQ(t.black, (std::vector<bool>{true, true, false})) << "black key holes first";
    EXPECT_EQ(t.closed, begin + 41);
    EXPECT_EQ(g.session().own.black[0], 2);
    EXPECT_EQ(g.session().own.white[0], 1);
}

TEST_F(Submission, ARowWithoutKeyPegsClosesElevenFramesAfter) {
    g.open_classic_with_code(4, "0,1,2,3");
    // Shares no colour with the code, so there is no key peg to wait for: a press in frame 100
    // closes the row in 112.
    fill({4, 4, 5, 5});
    const std::uint64_t press = press_guess();
    const Timeline t = watch_keys(40);
    EXPECT_TRUE(t.starts.empty());
    EXPECT_EQ(t.closed, press + 1 + 11);
}

TEST_F(Submission, ALongBoardScrolledToRestScrollsFirstAndTheKeyPegsWait) {
    // Eight stored guesses make the board long enough to scroll.
    g.open_stored(4, "0,1,2,3", Screen::wrong_guesses(8));
    ASSERT_TRUE(g.step_until([&] { return g.settled() && g.tray_ready(); }));
    g.drag(320, 800, 320, 760, 4);  // flick it back to rest
    ASSERT_TRUE(g.step_until([&] { return !g.board().moving(); }));
    ASSERT_FLOAT_EQ(g.board().y, 1080);
    // Taps on tray pegs bring the row back into view; send it back to rest before submitting.
    fill({0, 4, 4, 4});
    g.drag(320, 800, 320, 760, 4);
    ASSERT_TRUE(g.step_until([&] { return !g.board().moving(); }));
    ASSERT_FLOAT_EQ(g.board().y, 1080);
    const std::uint64_t press = press_guess();
    EXPECT_TRUE(g.board().moving());
    // `watch_keys` can't be used here: it waits for `own.rows` to be 1, and this game starts with
    // eight guesses. Only the first start matters, so the loop ends there.
    Timeline t;
    const float W = controller_of(g.rt).layout().W;
    for (int f = 0; f < 60 && t.starts.empty(); ++f) {
        g.step();
        for (KeyPeg* k : g.rt.find_all<KeyPeg>())
            if (k->x < W + 40) t.starts.push_back(g.rt.frame());
    }
    ASSERT_FALSE(t.starts.empty());
    // The 20 frames of scrolling come first: a press in frame 100 gives a start in 121, where a
    // board that needn't scroll gives 102.
    EXPECT_EQ(t.starts[0], press + 20 + 1);
}

// Draws a whole frame and looks for a text command with exactly this string, so "1" would not
// match "11".
bool draws_text(Screen& g, const std::string& text) {
    engine::DrawList dl;
    g.rt.draw(dl);
    for (const auto& cmd : dl.commands())
        if (const auto* t = std::get_if<engine::TextCmd>(&cmd); t && t->text == text) return true;
    return false;
}

TEST_F(Submission, TheAttemptsCounterCountsDownAndGoesWithTheGame) {
    g.open_classic_with_code(4, "0,1,2,3");
    g.step(30);
    EXPECT_TRUE(draws_text(g, "12"));
    EXPECT_TRUE(draws_text(g, "Left"));
    ASSERT_TRUE(g.play_guess(core::filled_pegs(5)));
    EXPECT_TRUE(draws_text(g, "11"));
    ASSERT_TRUE(g.play_guess(core::Pegs{0, 1, 2, 3}));
    EXPECT_EQ(g.session().own.state, core::SideState::broken);
    EXPECT_FALSE(draws_text(g, "Left"));
}

TEST_F(Submission, EveryClosedRowStoresThePlayersSide) {
    std::vector<std::string> stored;
    GameHooks hooks;
    hooks.store_player_side = [&](engine::Runtime&, const core::Session& s) {
        stored.push_back(s.own.progress + " " + std::to_string(core::state_code(s.own.state)) +
                         " " + std::to_string(s.own.rows));
    };
    // The fixture's `g` was built without hooks, so this test opens a screen of its own.
    Screen h(1080, 2160, hooks);
    h.open_classic_with_code(4, "0,1,2,3");
    ASSERT_TRUE(h.play_guess(core::Pegs{0, 0, 1, 1}));
    ASSERT_TRUE(h.play_guess(core::Pegs{0, 1, 2, 3}));
    // The hook sees the session after the row was added and judged: state code 1 with one row,
    // then 2 with two rows once the code is broken.
    EXPECT_EQ(stored, (std::vector<std::string>{"0,0,1,1 1 1", "0,0,1,1:0,1,2,3 2 2"}));
}

TEST_F(Submission, AGameThatExpiredWhileTheRowWasFilledHasEnded) {
    // A two-player game a minute from its expiry.
    g.open_classic_with_code(4, "0,1,2,3");
    core::Session& s = g.session();
    s.gameType = core::k_type_common;
    s.p2 = "rival";
    s.opponent.code = s.own.code;
    // 60,000 ms from now; the 61 seconds added after filling the row put the clock 1,000 ms past
    // it.
    s.gameExpiry = g.clock.now_ms() + 60'000;
    // Opens the screen again now that the session is a two-player game; the forfeit button check
    // below looks at this screen.
    g.rt.goto_screen("game");
    fill({0, 1, 2, 3});
    g.clock.advance_seconds(61);
    press_guess();
    g.step(2);
    auto* message = g.rt.find_first<ui::MessageDialog>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->txt, "Game has ended");
    EXPECT_EQ(message->dialogType, ui::INFO_MESSAGE);
    EXPECT_EQ(message->index, 0);
    // The late guess is dropped: it can't be submitted again and leaves nothing in the progress.
    EXPECT_EQ(s.submitReady, 0);
    EXPECT_EQ(s.own.progress, "");
    EXPECT_EQ(g.rt.count(names::forfeit), 0) << "two-player games have no forfeit button";
}

}  // namespace
}  // namespace tavrik::game
