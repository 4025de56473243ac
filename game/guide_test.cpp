// The guided first game: shown on a new player's first Classic game only, for three rows,
// once; Skip ends it at once; the game plays on the same with it or without it.
#include "game/guide.h"

#include <gtest/gtest.h>

#include <functional>

#include "game/game_test_util.h"

namespace tavrik::game {
namespace {

using testing::Screen;

FirstGameGuide* guide(Screen& g) {
    return g.rt.find_first<FirstGameGuide>();
}

core::Pegs pegs(std::initializer_list<int> colours) {
    core::Pegs p = core::filled_pegs(-1);
    std::size_t i = 0;
    for (int c : colours) p[i++] = c;
    return p;
}

TEST(FirstGameGuide, LeadsTheFirstThreeRowsThenGoesForGood) {
    // (open_classic_with_code opens the screen twice: the first opening would have shown it.)
    Screen g;
    g.open_classic(4, 1);
    g.step(2);
    ASSERT_NE(guide(g), nullptr);
    EXPECT_EQ(g.state.settings.guidedGame, 1) << "shown once: marked when it shows";
    // The first row: where the pegs come from, then the guess button once the row is full.
    EXPECT_NE(guide(g)->help().find("Tap a colour"), std::string::npos) << guide(g)->help();
    ASSERT_TRUE(g.step_until([&] { return g.tray_ready(); }));
    const core::Pegs code = g.session().own.code_pegs;
    for (int c : {code[0], code[0], code[1], code[1]}) {
        ASSERT_TRUE(g.step_until([&] { return g.tray_peg(c) != nullptr; }));
        g.tap(*g.tray_peg(c));
    }
    ASSERT_TRUE(g.step_until([&] { return g.session().submitReady == 1; }));
    g.step(1);
    EXPECT_NE(guide(g)->help().find("GUESS"), std::string::npos) << guide(g)->help();
    g.press_guess();
    ASSERT_TRUE(g.step_until([&] { return g.session().own.rows == 1 && !g.rowLocked(); }, 400));
    g.step(1);
    // The second row explains the first row's answer.
    ASSERT_NE(guide(g), nullptr);
    EXPECT_NE(guide(g)->help().find("Black key peg"), std::string::npos) << guide(g)->help();
    ASSERT_TRUE(g.play_guess(pegs({code[1], code[1], code[0], code[0]})));
    g.step(1);
    ASSERT_NE(guide(g), nullptr) << "still there for the third row";
    ASSERT_TRUE(g.play_guess(pegs({code[2], code[2], code[3], code[3]})));
    g.step(2);
    // Three rows closed: the guide and its button have gone; the game goes on.
    EXPECT_EQ(guide(g), nullptr);
    EXPECT_EQ(g.rt.count(names::guide_skip), 0);
    EXPECT_EQ(g.session().own.rows, 3);
    EXPECT_TRUE(g.play_guess(code));
    EXPECT_EQ(g.session().own.state, core::SideState::broken);

    // The next Classic game of the same player has no guide.
    g.open_classic(5, 2);
    g.step(2);
    EXPECT_EQ(guide(g), nullptr);
}

TEST(FirstGameGuide, SkipEndsItAtOnceAndTheRowStillPlays) {
    Screen g;
    g.open_classic(6, 3);
    ASSERT_TRUE(g.step_until([&] {
        const engine::Element* skip = g.rt.find(names::guide_skip);
        return skip && skip->scale > 0 && g.settled();
    }));
    g.tap(*g.rt.find(names::guide_skip));
    g.step(1);
    EXPECT_EQ(guide(g), nullptr);
    EXPECT_EQ(g.rt.count(names::guide_skip), 0);
    EXPECT_EQ(g.state.settings.guidedGame, 1);
    EXPECT_TRUE(g.play_guess(g.session().own.code_pegs));
    EXPECT_EQ(g.session().own.state, core::SideState::broken);
}

TEST(FirstGameGuide, OnlyANewPlayersFreshClassicGameIsGuided) {
    struct Case {
        const char* what;
        std::function<void(Screen&)> open;
        bool guided;
    };
    const Case cases[] = {
        {"a new player's new Classic game", [](Screen& g) { g.open_classic(4, 1); }, true},
        {"the guide already shown",
         [](Screen& g) {
             g.state.settings.guidedGame = 1;
             g.open_classic(4, 1);
         },
         false},
        {"a player who has finished a Classic game",
         [](Screen& g) {
             g.state.profile.totalCompletedArray[2] = 1;
             g.open_classic(4, 1);
         },
         false},
        {"a stored game opened again", [](Screen& g) { g.open_stored(4, "0,1,2,3", "4,4,5,5"); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen g;
        c.open(g);
        g.step(2);
        EXPECT_EQ(guide(g) != nullptr, c.guided);
    }
}

}  // namespace
}  // namespace tavrik::game
