// The title screen: nine pegs in their colours; a tap clicks and pops only the peg under it,
// and stays silent while sound is off.
#include "screens/title_screen.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "engine/runtime.h"
#include "screens/screens.h"
#include "state/game_state.h"

namespace tavrik::screens {
namespace {

// Drives the title screen without a display, using a recording audio sink and a fake clock, and
// checks the pegs, the click and the marks setting. The fixture puts the clock into the state and
// the state into the runtime before it adds the screens, then goes to "init", which leads on to
// "title". Each test advances the pop by counted calls of step_frame, not by real time.
struct TitleFixture : ::testing::Test {
    TitleFixture() : rt(engine::fit_view(1080, 1920), engine::Services{&audio, nullptr, nullptr}) {
        state.clock = &clock;
        rt.set_state(&state);
        add_screens(rt);
        rt.goto_screen("init");
    }
    core::FakeClock clock{1'700'000'000'000};
    engine::RecordingAudio audio;
    GameState state;
    // Declared last because its initializer takes the address of audio. It is also destroyed
    // first, while the state it points to still exists.
    engine::Runtime rt;
};

TEST_F(TitleFixture, InitOpensTheTitleWithNinePegs) {
    EXPECT_EQ(rt.screen(), "title");
    const auto pegs = rt.find_all<SamplePeg>();
    ASSERT_EQ(pegs.size(), 9u);
    for (int c = 0; c < 9; ++c) EXPECT_EQ(pegs[static_cast<std::size_t>(c)]->colour(), c);
}

TEST_F(TitleFixture, TapClicksAndPopsOnlyThePegUnderIt) {
    auto pegs = rt.find_all<SamplePeg>();
    // Index 4 is the middle of the three by three grid.
    SamplePeg* target = pegs[4];
    rt.press(target->x, target->y);
    rt.step_frame();
    EXPECT_EQ(audio.played, (std::vector<engine::Sound>{engine::Sound::click}));
    for (SamplePeg* p : pegs) EXPECT_EQ(p->popping(), p == target);
    // Peg 0 was not touched, so its scale is the resting scale that the target must return to.
    const float rest = pegs[0]->scale;
    for (int i = 0; i < 3; ++i) rt.step_frame();
    EXPECT_LT(target->scale, rest);  // squeezed first
    // With the steps above this makes 34 frames since the press, which must cover the whole pop.
    for (int i = 0; i < 30; ++i) rt.step_frame();
    EXPECT_FALSE(target->popping());
    EXPECT_FLOAT_EQ(target->scale, rest);  // and back at rest
}

TEST_F(TitleFixture, NoClickWhileSoundIsOffAndNoneOffThePegs) {
    auto pegs = rt.find_all<SamplePeg>();
    state.settings.sound = 0;
    rt.press(pegs[0]->x, pegs[0]->y);
    rt.step_frame();
    EXPECT_TRUE(pegs[0]->popping());
    EXPECT_TRUE(audio.played.empty());
    state.settings.sound = 1;
    rt.press(5, 5);  // the corner: no peg there
    rt.step_frame();
    EXPECT_TRUE(audio.played.empty());
}

TEST_F(TitleFixture, MarksButtonTogglesTheColourBlindSetting) {
    for (int i = 0; i < 40; ++i) rt.step_frame();  // past its pop-in
    const engine::Element* button = rt.find("marks_button");
    ASSERT_NE(button, nullptr);
    engine::DrawList before, after;
    rt.draw(before);
    rt.press(button->x, button->y);
    rt.release(button->x, button->y);
    rt.step_frame();
    EXPECT_EQ(state.settings.colorBlind, 1);
    rt.draw(after);
    EXPECT_NE(before, after);  // the pegs now carry their marks
    rt.press(button->x, button->y);
    rt.release(button->x, button->y);
    rt.step_frame();
    EXPECT_EQ(state.settings.colorBlind, 0);
}

}  // namespace
}  // namespace tavrik::screens
