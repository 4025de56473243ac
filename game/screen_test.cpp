// The screen's set-up: working fields, the elements in their order and places, the frames
// sliding in and the tray growing peg by peg, the buttons popping in; the clock; and the top
// buttons: back to the menu, the game info hook, and forfeiting through "Quit & forfeit game?".
#include <gtest/gtest.h>

#include "game/board.h"
#include "game/controller.h"
#include "game/frames.h"
#include "game/game_test_util.h"
#include "ui/dialogs.h"
#include "ui/white_dialog.h"

namespace tavrik::game {
namespace {

using testing::Screen;

// The list is compared index by index, so the order of creation is checked as well as the places.
// An element added to the set-up needs its line at the same position here.
TEST(GameScreen, SetUpCreatesTheElementsInOrderAtTheirPlaces) {
    Screen g(1080, 2160);
    g.open_classic_with_code(4, "0,1,2,3");
    const core::Session& s = g.session();
    EXPECT_EQ(s.own.state, core::SideState::playing);
    EXPECT_EQ(s.maxGuess, 12);
    EXPECT_EQ(s.justLoaded, 1) << "a game without stored guesses opens no game info dialog";
    struct Want {
        const char* name;
        float x, y;
    };
    // H = 1280, s = 1; the current row's holes and strip start 640 to the left.
    const Want want[] = {
        {"game_controller", 0, 0},         {"timer", 320, 100},
        {"attempt_left", 500, 1400},       {"board", 320, 1080},
        {"big_hole", 213.33f - 640, 1025}, {"big_hole", 284.44f - 640, 1025},
        {"big_hole", 355.56f - 640, 1025}, {"big_hole", 426.67f - 640, 1025},
        {"board_row", -640, 1025},         {"back_button", 50, 50},
        {"top_board", 320, -200},          {"peg_cover", 320, -270},
        {"bottom_board", 320, 1630},       {"guess_button", 320, 1230},
        {"game_info_button", 450, 50},     {"forfeit_button", 590, 50},
        {"hint_button", 150, 50},
    };
    const auto live = g.rt.live_elements();
    // Has to stop the test on a mismatch, because the loop indexes `want` by the number of live
    // elements.
    ASSERT_EQ(live.size(), std::size(want));
    for (std::size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(live[i]->name(), want[i].name);
        // The hole positions above are rounded to two decimals (they lie 71.11 apart, centred on
        // 320 before the shift), hence the tolerance.
        EXPECT_NEAR(live[i]->x, want[i].x, 0.01);
        EXPECT_NEAR(live[i]->y, want[i].y, 0.01);
    }
}

TEST(GameScreen, StoredGuessesSlideInThreeFramesApartAndTheNextRowAfter23) {
    int infos = 0;
    GameHooks hooks;
    hooks.open_game_info = [&](engine::Runtime&) { ++infos; };
    Screen g(1080, 2160, hooks);
    g.open_stored(4, "0,1,2,3", Screen::wrong_guesses(5));
    EXPECT_EQ(infos, 1) << "the game info dialog opens at once";
    EXPECT_EQ(g.session().justLoaded, 0);
    // The frame in which each stored row first moved. 0 means not yet, which is why the frames are
    // counted from 1.
    std::vector<int> started(5, 0);
    int row_opened = 0;
    for (int f = 1; f <= 30; ++f) {
        g.step();
        // A row waits at x = -640, so being to the right of that is the first sign that it has
        // started. Only the first such frame is kept.
        for (FillBoardRow* r : g.rt.find_all<FillBoardRow>())
            if (r->x > -640 && started[static_cast<std::size_t>(r->row())] == 0)
                started[static_cast<std::size_t>(r->row())] = f;
        if (row_opened == 0 && g.rt.count(names::row) == 1) row_opened = f;
    }
    // Row i starts in frame 1 + 3 i, so the last of the five starts in frame 13, and the next row
    // opens ten frames after that.
    EXPECT_EQ(started, (std::vector<int>{1, 4, 7, 10, 13}));
    EXPECT_EQ(row_opened, 23);
    EXPECT_EQ(g.session().own.rows, 5);
    ASSERT_TRUE(g.step_until([&] { return g.settled(); }));
    EXPECT_EQ(g.rt.count(names::replay_row), 0) << "the board draws them once the new row is in";
    EXPECT_EQ(infos, 1);
}

TEST(GameScreen, AStoredGameThatUsedEveryAttemptIsLostWhateverItsState) {
    Screen g(1080, 2160);
    // Twelve wrong guesses use up the attempts of a 4-peg game, while the stored state still says
    // playing. The rows decide, not the state.
    g.open_stored(4, "0,1,2,3", Screen::wrong_guesses(12), core::k_state_playing);
    ASSERT_TRUE(g.step_until([&] { return g.settled() && g.tray_ready(); }));
    EXPECT_EQ(g.session().own.state, core::SideState::out_of_attempts);
    EXPECT_EQ(g.session().own.rows, 12);
    EXPECT_EQ(g.rt.count(names::row), 0) << "no thirteenth row";
    // The cover is gone because a lost game shows its code.
    EXPECT_EQ(g.rt.count(names::cover), 0);
}

TEST(GameScreen, ColourBlindMarksAreDrawnOnEveryPeg) {
    Screen g(1080, 2160);
    g.state.settings.colorBlind = 1;
    g.open_stored(4, "0,1,2,3", "0,1,2,3");  // a won game: code, row and tray all show pegs
    ASSERT_TRUE(g.step_until([&] { return g.settled() && g.tray_ready(); }));
    const art::PegArt& art = g.state.art;
    engine::DrawList dl;
    g.rt.draw(dl);
    int marked = 0, plain = 0;
    for (const auto& cmd : dl.commands()) {
        const auto* img = std::get_if<engine::ImageCmd>(&cmd);
        if (!img) continue;
        // Adds at most 1 per image drawn, since the comparison turns the count of matches into
        // true or false.
        marked += std::count(art.marked.begin(), art.marked.end(), img->image) > 0;
        plain += std::count(art.peg.begin(), art.peg.end(), img->image) > 0;
    }
    EXPECT_EQ(plain, 0);
    // Four pegs of the code, four of the one guess and six in the tray, one for each colour of a
    // 4-peg game.
    EXPECT_EQ(marked, 4 + 4 + 6);
}

TEST(GameScreen, FramesSlideInTheTrayGrowsAndButtonsPopIn) {
    Screen g(1080, 2160);
    g.open_classic_with_code(6, "0,1,2,3,4,5");
    auto* top = g.rt.find_first<TopBoard>();
    auto* bottom = g.rt.find_first<BottomBoard>();
    const engine::Element* back = g.rt.find(names::back);
    const engine::Element* guess = g.rt.find(names::guess);
    // The button exists from the start but at scale 0, so it is found by name before it can be
    // seen.
    EXPECT_EQ(back->scale, 0);
    float top_lowest = -1000;
    for (int f = 1; f <= 20; ++f) {
        g.step();
        // y grows downwards and the top frame comes from -200, so its largest y shows how far it
        // went beyond its rest at 200.
        top_lowest = std::max(top_lowest, top->y);
    }
    EXPECT_FLOAT_EQ(top->y, 200);
    EXPECT_GT(top_lowest, 200) << "the top frame overshoots on its way";
    EXPECT_FLOAT_EQ(bottom->y, 1080);
    EXPECT_FALSE(bottom->tray_built());
    g.step();
    ASSERT_TRUE(bottom->tray_built()) << "the tray comes the frame after the bottom frame lands";
    // A 6-peg game has 8 colours, and the tray holds one peg of each.
    EXPECT_EQ(g.rt.count(names::peg), 8);
    // Tray peg i starts growing 1 + 5 i frames after the tray was built.
    std::vector<Peg*> tray = g.rt.find_all<Peg>();
    for (int f = 1; f <= 60; ++f) {
        g.step();
        for (int i = 0; i < 8; ++i) {
            const bool started = tray[static_cast<std::size_t>(i)]->scale > 0;
            // Checked in both directions: a peg must not start early or late. Peg 7 is the last to
            // start, in frame 36, which leaves 24 of the 60 frames for it to grow.
            ASSERT_EQ(started, f >= 1 + 5 * i) << "peg " << i << " frame " << f;
        }
    }
    EXPECT_TRUE(g.tray_ready());
    // Buttons: the back button popped in after 10 frames, the guess button after 20.
    EXPECT_FLOAT_EQ(back->scale, 1);
    // The guess button rests at half scale, unlike the back button.
    EXPECT_FLOAT_EQ(guess->scale, 0.5f);
}

TEST(GameScreen, TheClockShowsTimeAtOnceTicksEachSecondAndStopsUnderADialog) {
    Screen g(1080, 2160);
    g.open_stored(4, "0,1,2,3", "", core::k_state_playing, 125);
    EXPECT_EQ(g.session().own.time, 125);
    // A second is 60 frames, so 59 must leave the time alone and the next one adds the second.
    g.step(59);
    EXPECT_EQ(g.session().own.time, 125);
    g.step();
    EXPECT_EQ(g.session().own.time, 126) << "the first tick comes one second after opening";
    engine::DrawList dl;
    g.rt.draw(dl);
    // The clock's text may be any of the text commands, so the whole list is searched for 126
    // seconds written out.
    bool shown = false;
    for (const auto& cmd : dl.commands())
        if (const auto* t = std::get_if<engine::TextCmd>(&cmd))
            shown = shown || t->text == "00:02:06";
    EXPECT_TRUE(shown);
    // A dialog stops it at its next tick; it stays stopped after the dialog closes.
    ui::raise_message(g.rt, "Hello", ui::INFO_MESSAGE);
    g.step(120);
    EXPECT_EQ(g.session().own.time, 126);
    ui::close_message_dialogs(g.rt);
    g.step(120);
    EXPECT_EQ(g.session().own.time, 126);
    // Until something restarts it: the next tick one second later.
    g.rt.find_first<GameClock>()->restart_game_clock(GameClock::k_tick_frames);
    g.step(60);
    EXPECT_EQ(g.session().own.time, 127);
}

TEST(GameScreen, AWonGameStopsTheClockAtTheNextTick) {
    Screen g(1080, 2160);
    g.open_classic_with_code(4, "0,1,2,3");
    ASSERT_TRUE(g.play_guess(core::Pegs{0, 1, 2, 3}));
    // Taken once the winning guess has been played.
    const std::int64_t at_win = g.session().own.time;
    g.step(600);
    // One more second is allowed because the clock notices the win only at its next tick. A
    // running clock would have added ten in 600 frames.
    EXPECT_LE(g.session().own.time, at_win + 1);
    EXPECT_FALSE(g.rt.find_first<GameClock>()->running());
}

// Opens a fresh 4-peg game with hooks that write to `log`, so a test can see which hook ran and in
// what order. The hooks are set before the Screen is built, since it receives them in its
// constructor.
struct TopButtons : ::testing::Test {
    TopButtons() {
        // Records the screen at the moment of the call, which shows that the hook runs while the
        // game is still on screen.
        hooks.leave = [this](engine::Runtime& r) { log.push_back("leave on " + r.screen()); };
        hooks.open_game_info = [this](engine::Runtime&) { log.push_back("game info"); };
        g = std::make_unique<Screen>(1080, 2160, hooks);
        g->open_classic_with_code(4, "0,1,2,3");
        // A constructor cannot use ASSERT, so a tray that is not ready is reported without
        // stopping the test.
        EXPECT_TRUE(g->step_until([&] { return g->tray_ready(); }));
    }
    // The element must be on screen, because the result of find is used without a check.
    void press(const char* name) { g->tap(*g->rt.find(name)); }

    GameHooks hooks;
    std::vector<std::string> log;
    // Declared last so that it is destroyed first, while the log its hooks write to still exists.
    std::unique_ptr<Screen> g;
};

TEST_F(TopButtons, BackLeavesForTheMenuAfterTheLeaveHook) {
    press(names::back);
    g->step();
    EXPECT_EQ(log, (std::vector<std::string>{"leave on game"}));
    EXPECT_EQ(g->rt.screen(), "menu");
}

TEST_F(TopButtons, TheInfoButtonOpensTheGameInfo) {
    press(names::info);
    EXPECT_EQ(log, (std::vector<std::string>{"game info"}));
}

TEST_F(TopButtons, ForfeitAsksAndACancelRestartsTheClock) {
    press(names::forfeit);
    auto* ask = g->rt.find_first<ui::WhiteDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->action, ui::QUIT_GAME);
    EXPECT_EQ(ask->txt, "Quit Game");
    EXPECT_EQ(ask->txt1, "Quit & forfeit game?");
    g->step(70);  // the clock's tick finds the dialog and stops
    const std::int64_t stopped = g->session().own.time;
    ASSERT_FALSE(g->rt.find_first<GameClock>()->running());
    // The cancel button is pressed only once the dialog has reached its shown phase.
    ASSERT_TRUE(g->step_until([&] { return ask->phase() == ui::WhiteDialog::Phase::shown; }));
    press("white_cancel_button");
    ASSERT_TRUE(g->step_until([&] { return !ui::any_dialog_open(g->rt); }));
    EXPECT_TRUE(g->rt.find_first<GameClock>()->running());
    // One tick of 60 frames and one to spare, well short of a second tick, so exactly one second
    // is added.
    g->step(61);
    EXPECT_EQ(g->session().own.time, stopped + 1);
    EXPECT_EQ(g->session().own.state, core::SideState::playing);
}

TEST_F(TopButtons, AConfirmedForfeitQuitsAndUncoversTheCode) {
    // Puts a peg in the row first, so the game is forfeited with a guess under way.
    g->tap(*g->tray_peg(0));
    press(names::forfeit);
    auto* ask = g->rt.find_first<ui::WhiteDialog>();
    ASSERT_TRUE(g->step_until([&] { return ask->phase() == ui::WhiteDialog::Phase::shown; }));
    press("white_ok_button");
    ASSERT_TRUE(g->step_until([&] { return !ui::any_dialog_open(g->rt); }));
    // A reference, so the checks further down read the session as it is after the later frames.
    const core::Session& s = g->session();
    EXPECT_EQ(s.own.state, core::SideState::quit);
    EXPECT_EQ(s.showPuzzle, 1);
    EXPECT_EQ(g->rt.count(names::forfeit), 0);
    ASSERT_TRUE(g->step_until([&] { return g->rt.count(names::cover) == 0; }, 200));
    // Nothing on the board answers any more.
    const std::string progress = s.own.progress;
    // Tapped by position, as a finger would, on the last peg found.
    g->tap(g->rt.find_all<Peg>().back()->x, g->rt.find_all<Peg>().back()->y);
    g->press_guess();
    g->step(60);
    // The progress copied before the taps must still match, so neither the tap nor the guess
    // button submitted anything.
    EXPECT_EQ(s.own.progress, progress);
    EXPECT_EQ(log, (std::vector<std::string>{})) << "no hook ran";
}

TEST_F(TopButtons, ButtonsAreInertUnderADialog) {
    // Raised directly, so the dialog that blocks the buttons is not one of their own.
    ui::raise_message(g->rt, "Hello", ui::INFO_MESSAGE);
    g->step();
    press(names::info);
    press(names::back);
    press(names::forfeit);
    g->step();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(g->rt.screen(), "game");
    // The press on forfeit must not have opened its question on top of the message.
    EXPECT_EQ(g->rt.count("white_dialog"), 0);
}

}  // namespace
}  // namespace tavrik::game
