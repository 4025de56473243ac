// Test fixture of the rewards: a runtime on a 1080 x 1920 display with recorded sound, the
// stores over a fresh data folder, a clock that moves only when told to, and a screen with a
// coin counter.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/clock.h"
#include "engine/runtime.h"
#include "online/wallet.h"
#include "platform/files/debug_log.h"
#include "rewards/counters.h"
#include "state/game_state.h"
#include "storage/storage.h"

namespace tavrik::rewards::testing {

inline std::string fresh_folder(const std::string& name) {
    const std::string dir = ::testing::TempDir() + "/tavrik_rewards_" + name;
    std::filesystem::remove_all(dir);
    return dir;
}

// The stores and the profile of one run over `dir`; a second MenuRun over the same folder is
// the next start of the game.
struct MenuRun {
    explicit MenuRun(const std::string& dir, std::int64_t now_ms = 1'700'000'000'000)
        : clock(now_ms),
          storage(files::DataFolder::open(dir).value(), log),
          rt(engine::fit_view(1080, 1920), engine::Services{&audio, nullptr, nullptr}) {
        state.clock = &clock;
        state.storage = &storage;
        state.profile.userFile = "user_test.bin";
        (void)storage.profiles.load_user_profile(state.profile, 0, state.config, clock);
        (void)online::open_wallet(state);
        rt.set_state(&state);
        rt.add_screen("menu", [](engine::Runtime& r) { r.create<CoinCounter>(400, 100); });
        rt.add_screen("game_list", [](engine::Runtime&) {});
        rt.goto_screen("menu");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) rt.step_frame();
    }
    void tap(const engine::Element& e) {
        const auto& v = rt.view(rt.visible_view());
        tap_at(e.x - v.x, e.y - v.y);
    }
    void tap_at(float vx, float vy) {
        rt.press(vx, vy);
        rt.step_frame();
        rt.release(vx, vy);
        rt.step_frame();
    }
    int sounds(engine::Sound s) const {
        int n = 0;
        for (engine::Sound p : audio.played) n += p == s;
        return n;
    }
    // The coins in the stored profile, as the next start would read them.
    std::int64_t stored_coin() {
        storage::Profile p;
        p.userFile = state.profile.userFile;
        p.heldFile = p.userFile;
        (void)storage.profiles.load_user_profile(p, 0, state.config, clock);
        return p.coin;
    }
    CoinCounter* counter() { return rt.find_first<CoinCounter>(); }

    core::FakeClock clock;
    files::NullLog log;
    storage::Storage storage;
    engine::RecordingAudio audio;
    GameState state;
    engine::Runtime rt;
};

}  // namespace tavrik::rewards::testing
