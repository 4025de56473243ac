// Screen buttons: press, release, the gate, the options and the pop-in, driven by touches.
#include <gtest/gtest.h>

#include "engine/easing.h"
#include "ui/button.h"
#include "ui/ui_test_fixture.h"

namespace tavrik::ui {
namespace {

using testing::CountingButton;
using testing::UiFixture;

// Drives a CountingButton at (320, 600) by touches and reads back its scale, its held state, the
// sounds played and the number of acts. make() gives the button the address of `acts`, so the
// count stays with the test, whatever becomes of the button. A touch raised with press() or
// release() takes effect in the next frame, which is why frames(1) follows it before the checks.
// The gate and the sound setting are set directly in the fixture's state.
struct ButtonTest : UiFixture {
    CountingButton* make(ScreenButton::Options o) {
        return rt.create<CountingButton>(320, 600, o, &acts);
    }
    int acts = 0;
};

TEST_F(ButtonTest, PressClicksAndGrowsReleaseActsAndRestores) {
    CountingButton* b = make({.base_scale = 0.9f});
    rt.press(320, 600);
    frames(1);
    EXPECT_EQ(sounds(engine::Sound::click), 1);
    EXPECT_FLOAT_EQ(b->scale, 0.95f);  // base + 0.05, not base x 1.05
    EXPECT_TRUE(b->held());
    EXPECT_EQ(acts, 0);
    rt.release(320, 600);
    frames(1);
    EXPECT_EQ(acts, 1);
    EXPECT_FLOAT_EQ(b->scale, 0.9f);
    EXPECT_EQ(sounds(engine::Sound::click), 1);  // the release is silent
}

TEST_F(ButtonTest, ReleaseOverItActsWhereverThePressStarted) {
    make({});
    rt.press(20, 20);  // nowhere near it
    frames(1);
    rt.release(320, 600);
    frames(1);
    EXPECT_EQ(acts, 1);
}

TEST_F(ButtonTest, ReleaseElsewhereRestoresWithoutActing) {
    CountingButton* b = make({});
    rt.press(320, 600);
    frames(1);
    // The release misses the button, so on_global_release is what restores the scale and clears
    // the held flag.
    rt.release(20, 20);
    frames(1);
    EXPECT_EQ(acts, 0);
    EXPECT_FLOAT_EQ(b->scale, 1.0f);
    EXPECT_FALSE(b->held());
}

TEST_F(ButtonTest, ClosedGateIgnoresPressAndReleaseUnlessTheButtonIgnoresIt) {
    struct Case {
        ScreenButton::Options options;
        int clicks, acts;
        float pressed_scale;
    };
    // Whether the button reacts depends on ignore_gate alone; act_on_press moves the act from the
    // release to the press, which the count taken after both cannot tell apart.
    const Case cases[] = {
        {{}, 0, 0, 1.0f},
        {{.ignore_gate = true}, 1, 1, 1.05f},
        {{.act_on_press = true}, 0, 0, 1.0f},
        {{.act_on_press = true, .ignore_gate = true}, 1, 1, 1.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "act_on_press " << c.options.act_on_press
                                          << " ignore_gate " << c.options.ignore_gate);
        // Clears away the button of the previous case, which would otherwise lie under the same
        // touches.
        rt.goto_screen("play");
        audio.played.clear();
        acts = 0;
        CountingButton* b = make(c.options);
        state.session.game_clickable = 0;
        rt.press(320, 600);
        frames(1);
        EXPECT_EQ(sounds(engine::Sound::click), c.clicks);
        EXPECT_FLOAT_EQ(b->scale, c.pressed_scale);
        rt.release(320, 600);
        frames(1);
        EXPECT_EQ(acts, c.acts);
        EXPECT_FLOAT_EQ(b->scale, 1.0f);
        state.session.game_clickable = 1;
    }
}

TEST_F(ButtonTest, ActOnPressActsOnceAtThePressAndNotAgainAtTheRelease) {
    CountingButton* b = make({.act_on_press = true});
    rt.press(320, 600);
    frames(1);
    EXPECT_EQ(acts, 1);
    rt.release(320, 600);
    frames(1);
    EXPECT_EQ(acts, 1);
    EXPECT_FLOAT_EQ(b->scale, 1.0f);
}

TEST_F(ButtonTest, AButtonThatDoesNotGrowStillClicks) {
    CountingButton* b = make({.grow = false});
    rt.press(320, 600);
    frames(1);
    EXPECT_EQ(sounds(engine::Sound::click), 1);
    EXPECT_FLOAT_EQ(b->scale, 1.0f);
}

TEST_F(ButtonTest, PressedJustBeforeTheGateClosesItDoesNotStayEnlarged) {
    // As the add button does: its press raises a dialog, so its release comes with the gate
    // closed.
    CountingButton* b = make({.act_on_press = true});
    rt.press(320, 600);
    frames(1);
    // on_release now returns early, so the scale is restored by on_global_release. The one act is
    // the press's own.
    state.session.game_clickable = 0;
    rt.release(320, 600);
    frames(1);
    EXPECT_FLOAT_EQ(b->scale, 1.0f);
    EXPECT_EQ(acts, 1);
}

TEST_F(ButtonTest, PopInWaitsItsDelayThenGrowsOverTwentyFrames) {
    for (int delay : {0, 5, 10, 20}) {
        SCOPED_TRACE(::testing::Message() << "delay " << delay);
        rt.goto_screen("play");
        CountingButton* b = make({.base_scale = 0.6f, .pop_in_delay = delay});
        EXPECT_EQ(b->scale, 0.0f);
        // At the checks from here on the button has grown for 0, 1, 10, 19 and 20 frames: t is
        // 0.05, 0.5 and 0.95 on the way, and at 1 the pop-in ends. A delay of 0 runs no frame
        // here, so that case checks the scale straight after creation.
        frames(delay);
        EXPECT_EQ(b->scale, 0.0f) << "grew before its delay was over";
        frames(1);
        EXPECT_NEAR(b->scale, 0.6 * engine::deceleration(0.05), 1e-6);
        frames(9);
        EXPECT_NEAR(b->scale, 0.6 * engine::deceleration(0.5), 1e-6);
        frames(9);
        EXPECT_TRUE(b->popping_in());
        EXPECT_LT(b->scale, 0.6f);
        frames(1);
        EXPECT_FALSE(b->popping_in());
        EXPECT_FLOAT_EQ(b->scale, 0.6f);
    }
}

TEST_F(ButtonTest, NotTouchableAtScaleZeroBeforeItsPopIn) {
    // Both touches fall within the ten frames of waiting, so hit() refuses them and neither a
    // click nor an act follows.
    make({.pop_in_delay = 10});
    rt.press(320, 600);
    frames(1);
    rt.release(320, 600);
    frames(1);
    EXPECT_EQ(acts, 0);
    EXPECT_TRUE(audio.played.empty());
}

TEST_F(ButtonTest, SilentWhileSoundIsOff) {
    make({});
    // The setting mutes the click without touching the act.
    state.settings.sound = 0;
    rt.press(320, 600);
    frames(1);
    rt.release(320, 600);
    frames(1);
    EXPECT_EQ(acts, 1);
    EXPECT_TRUE(audio.played.empty());
}

TEST_F(ButtonTest, LabelButtonCallsItsAction) {
    int called = 0;
    auto* b = rt.create<LabelButton>(320, 300, "play_button", "Play", 220, 80, ButtonStyle::green,
                                     ScreenButton::Options{}, [&called] { ++called; });
    tap(*b);
    EXPECT_EQ(called, 1);
    engine::DrawList dl;
    rt.draw(dl);
    // Asks for at least four drawing commands without fixing what they are.
    EXPECT_GT(dl.size(), 3u);
}

}  // namespace
}  // namespace tavrik::ui
