// Pagers: a table of gestures on each kind of strip, and cards that choose on a tap only.
#include "ui/pager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "state/game_state.h"
#include "ui/ui_test_fixture.h"

namespace tavrik::ui {
namespace {

struct Gesture {
    std::string what;
    PagerKind kind;
    int from_card;     // the card at rest when the finger lands
    float travel;      // finger's horizontal travel, spread evenly over the frames
    int frames;        // frames the finger is held (the press frame counts)
    bool clickable;    // `game_clickable` during the gesture
    float expected_x;  // where the strip rests once it has settled
    bool tap;          // is_tap() at the release
};

// Plays a gesture as the runtime would: press, one hold per frame, release, then frames of
// animation until it settles. Returns the strip.
PagerStrip play(const Gesture& g) {
    PagerStrip s(g.kind, -static_cast<float>(g.from_card) * g.kind.page_width);
    if (g.kind.one_page) s.page = -g.from_card;
    const float start = 320;
    s.press(start, g.clickable);
    for (int f = 1; f <= g.frames; ++f) {
        s.hold(start + g.travel * static_cast<float>(f) / static_cast<float>(g.frames),
               g.clickable);
        s.animate();
    }
    EXPECT_EQ(s.is_tap(start + g.travel), g.tap);
    s.release(start + g.travel);
    for (int f = 0; f < 200 && s.animating(); ++f) s.animate();
    EXPECT_FALSE(s.animating());
    return s;
}

TEST(Pager, GesturesLandWhereTheKindSays) {
    const PagerKind type = type_pager_kind(), game = game_pager_kind();
    const PagerKind avatar = avatar_pager_kind(), tutorial = tutorial_pager_kind(3);
    const std::vector<Gesture> table = {
        {"a tap leaves the strip in place", type, 1, 0, 2, true, -400, true},
        {"a short travel stays off its card", type, 0, 20, 10, true, 20, false},
        {"a 2-frame swipe does not follow but flicks", type, 0, -200, 2, true, -800, false},
        {"fast flick toward the last type: first to third", type, 0, -200, 5, true, -800, false},
        {"fast flick toward the first type: third to first", type, 2, 200, 5, true, 0, false},
        {"slow flick without a k returns to its card", type, 0, -40, 15, true, 0, false},
        {"long drag settles on the larger card", type, 0, -250, 40, true, -400, false},
        {"long drag short of half way goes back", type, 1, 150, 40, true, -400, false},
        {"a drag past the end is pulled back", type, 0, 200, 40, true, 0, false},
        {"game: a flick moves 3 cards at speed 40", game, 0, -200, 5, true, -1200, false},
        {"game: the end stops a long flick", game, 3, -400, 5, true, -1600, false},
        {"game: a swipe under a dialog moves nothing", game, 1, -200, 5, false, -400, false},
        {"avatar 5 toward the first at speed 10 lands on 2", avatar, 5, 100, 10, true, -400, false},
        {"avatar 5 toward the last at speed 10 lands on 7", avatar, 5, -100, 10, true, -1400,
         false},
        {"avatar 5 toward the first at speed 4 lands on 3", avatar, 5, 40, 10, true, -600, false},
        {"tutorial: a drag of 6 turns one page", tutorial, 0, -6, 5, true, -640, false},
        {"tutorial: a drag of 5 does not turn", tutorial, 0, -5, 5, true, -5, false},
        {"tutorial: a long fast drag turns one page only", tutorial, 0, -600, 4, true, -640, false},
        {"tutorial: back from the second page", tutorial, 1, 50, 10, true, 0, false},
        {"tutorial: nothing before the first page", tutorial, 0, 50, 10, true, 0, false},
    };
    for (const Gesture& g : table) {
        SCOPED_TRACE(g.what);
        const PagerStrip s = play(g);
        EXPECT_NEAR(s.x, g.expected_x, 1e-3) << "travel " << g.travel << " over " << g.frames;
    }
}

TEST(Pager, SettlingOvershootsAboutFivePercentAndAPressStopsIt) {
    PagerStrip s(type_pager_kind());
    s.targetX = -400;
    s.press(320, true);
    s.release(320);  // a tap: no move
    s.press(320, true);
    for (int f = 1; f <= 30; ++f) s.hold(320 - 150.f * f / 30, true);
    s.release(170);  // long drag to -150: card 0 is still drawn larger
    EXPECT_FALSE(s.animating() && s.targetX != 0);
    // A long drag to -250 snaps to card 1, overshooting it on the way.
    PagerStrip d(type_pager_kind());
    d.press(320, true);
    for (int f = 1; f <= 30; ++f) d.hold(320 - 250.f * f / 30, true);
    d.release(70);
    float lowest = 0;
    for (int f = 0; f < 60; ++f) {
        d.animate();
        lowest = std::min(lowest, d.x);
    }
    EXPECT_LT(lowest, -400 - 150 * 0.03);
    EXPECT_GT(lowest, -400 - 150 * 0.12);
    // A press mid-way stops the strip where it stands.
    d.press(320, true);
    const float held_at = d.x;
    d.animate();
    EXPECT_FALSE(d.animating());
    EXPECT_EQ(d.x, held_at);
    EXPECT_EQ(d.oldX, held_at);
}

TEST(Pager, AWheelNotchOrAnArrowTurnsOneCardWithinTheEnds) {
    auto settle = [](PagerStrip& s) {
        for (int i = 0; i < 1000 && s.animating(); ++i) s.animate();
    };
    PagerStrip types(type_pager_kind());  // 3 cards, 400 apart
    types.turn(1);
    settle(types);
    EXPECT_FLOAT_EQ(types.x, -400);
    types.turn(1);
    types.turn(1);  // while the first turn still runs: on from where it is headed
    settle(types);
    EXPECT_FLOAT_EQ(types.x, -800) << "no further than the last card";
    types.turn(-5);
    settle(types);
    EXPECT_FLOAT_EQ(types.x, 0);
    types.press(320, true);
    types.turn(1);
    EXPECT_FALSE(types.animating()) << "a held strip is the finger's";

    PagerStrip pages(tutorial_pager_kind(3));
    pages.turn(1);
    settle(pages);
    EXPECT_EQ(pages.page, -1);
    EXPECT_FLOAT_EQ(pages.x, -640);
}

TEST(Pager, CardScalesShrinkFromTheCentre) {
    PagerStrip s(avatar_pager_kind(), -1000);
    EXPECT_DOUBLE_EQ(s.card_factor(5, 0.75), 1.0);
    EXPECT_NEAR(s.card_factor(4, 0.75),
                0.75 + 0.25 * (std::cos((120.0 / 320 + 1) * 3.14159265358979) / 2 + 0.5), 1e-6);
    EXPECT_DOUBLE_EQ(s.card_factor(3, 0.75), 0.75);  // 400 units away
    EXPECT_EQ(s.largest_card(), 5);
}

// A card that counts the taps that chose it, as the game-type cards do.
class ChoosingCard final : public PagerCard {
public:
    ChoosingCard(Pager& pager, int index, int* chosen)
        : PagerCard("test_card", pager, index, 0.7, 1, false), m_chosen(chosen) {
        set_hit_rect(300, 300);
    }
    void on_release(const engine::Touch& t) override {
        if (pager().strip().is_tap(t.view_x)) *m_chosen = index();
    }

private:
    int* m_chosen;
};

struct PagerScreen : testing::UiFixture {
    PagerScreen() {
        pager = rt.create<Pager>(0, 0, type_pager_kind(), 600.f, 400.f);
        for (int i = 0; i < 3; ++i) rt.create<ChoosingCard>(0, 600, *pager, i, &chosen);
        frames(1);
    }
    Pager* pager = nullptr;
    int chosen = -1;
};

TEST_F(PagerScreen, ATapChoosesTheCardAndASwipeEndingOverACardDoesNot) {
    // Swipe from the first card to the left: the release lands over the second card's home.
    rt.press(500, 600);
    frames(1);
    for (int f = 1; f <= 6; ++f) {
        rt.move(500 - 60.f * f, 600);
        frames(1);
    }
    rt.release(140, 600);
    frames(1);
    EXPECT_EQ(chosen, -1) << "the swipe's release chose a card";
    frames(150);
    EXPECT_NEAR(pager->strip().x, -800, 1e-3);  // a fast flick of two cards
    tap_at(320, 600);
    EXPECT_EQ(chosen, 2);
    // A slow drag of 25 units that moved the strip under the finger is no tap either.
    chosen = -1;
    rt.press(320, 600);
    for (int f = 1; f <= 25; ++f) {
        rt.move(320 + static_cast<float>(f), 600);
        frames(1);
    }
    rt.release(345, 600);
    frames(1);
    EXPECT_EQ(chosen, -1) << "a drag that moved the strip chose a card";
}

}  // namespace
}  // namespace tavrik::ui
