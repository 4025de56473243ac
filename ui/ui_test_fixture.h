// Test fixture of the interface kit: a runtime on a 1080 x 1920 display with recorded sound,
// a "play" screen to raise dialogs over, stand-ins for the screens dialogs open, and taps at
// element centres the way a player's finger lands.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "engine/runtime.h"
#include "state/game_state.h"
#include "ui/button.h"
#include "ui/dialog_hooks.h"

namespace tavrik::ui::testing {

// A screen button that counts how often it acted.
class CountingButton final : public ScreenButton {
public:
    CountingButton(Options options, int* acts)
        : ScreenButton("test_button", options), m_acts(acts) {
        set_hit_rect(200, 80);
    }

protected:
    void act() override { ++*m_acts; }

private:
    int* m_acts;
};

// The coin counter and the game list as the message dialog sees them, with a log of every
// call and what the screen looked like at that moment.
class FakeEffects final : public MessageEffects {
public:
    explicit FakeEffects(engine::Runtime& rt) : m_rt(rt) {}

    void show_coin_change(engine::Runtime&, bool entry) override {
        log.push_back(std::string(entry ? "show entry" : "show") + snapshot());
    }
    int total_games() override {
        log.push_back("total_games");
        return games;
    }

    int games = 0;
    std::vector<std::string> log;

private:
    // The gate and the message buttons left, which the removal steps must have settled
    // before any effect runs.
    std::string snapshot() const {
        return " gate=" + std::to_string(m_rt.state<GameState>().session.game_clickable) +
               " buttons=" +
               std::to_string(m_rt.count("message_ok_button") + m_rt.count("close_button"));
    }
    engine::Runtime& m_rt;
};

struct UiFixture : ::testing::Test {
    UiFixture() : rt(engine::fit_view(1080, 1920), engine::Services{&audio, nullptr, nullptr}) {
        state.clock = &clock;
        rt.set_state(&state);
        rt.add_screen("play", [](engine::Runtime&) {});
        rt.add_screen("menu", [](engine::Runtime&) {});
        rt.add_screen("game_list", [](engine::Runtime&) {});
        rt.goto_screen("play");
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) rt.step_frame();
    }
    // Press and release at the element's centre, one frame each, as the script's `press`.
    void tap(const engine::Element& e) { tap_at(view_x(e), view_y(e)); }
    void tap_at(float vx, float vy) {
        rt.press(vx, vy);
        rt.step_frame();
        rt.release(vx, vy);
        rt.step_frame();
    }
    engine::Element& named(const std::string& name) {
        engine::Element* e = rt.find(name);
        EXPECT_NE(e, nullptr) << "no live element named " << name;
        static engine::Element none("none");
        return e ? *e : none;
    }
    float view_x(const engine::Element& e) { return e.x - rt.view(rt.visible_view()).x; }
    float view_y(const engine::Element& e) { return e.y - rt.view(rt.visible_view()).y; }
    int gate() const { return state.session.game_clickable; }
    int sounds(engine::Sound s) const {
        int n = 0;
        for (engine::Sound p : audio.played) n += p == s;
        return n;
    }
    float adj() const { return static_cast<float>(rt.metrics().adjustedScale); }

    core::FakeClock clock{1'700'000'000'000};
    engine::RecordingAudio audio;
    GameState state;
    engine::Runtime rt;
};

}  // namespace tavrik::ui::testing
