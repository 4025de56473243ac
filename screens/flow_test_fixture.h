// Test fixture of the game list and the new-game flow: every screen of the game over a real
// data folder, a fake clock and a device whose network a test switches off, with taps and
// drags the way a finger moves.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/clock.h"
#include "engine/runtime.h"
#include "game/art_cache.h"
#include "net/fake_cloud_client.h"
#include "online/wallet.h"
#include "platform/files/temp_folder.h"
#include "rewards/profile_effects.h"
#include "screens/screens.h"
#include "state/game_state.h"
#include "storage/storage.h"

namespace tavrik::screens::testing {

inline constexpr std::int64_t k_now = 1'718'445'600'000;  // 2024-06-15 10:00 UTC

// One run of the game over the fixture's folder; a second GameRun over the same folder is a
// restart.
struct GameRun {
    GameRun(const std::string& folder, core::FakeClock& clock, engine::Audio& audio,
            engine::TextMeasure& text, engine::RecordingSystem& system)
        : storage(files::DataFolder(folder), log),
          rt(engine::fit_view(1080, 1920), engine::Services{&audio, &text, &system}),
          effects(state),
          cloud(rt) {
        state.clock = &clock;
        state.cloud = &cloud;
        state.message_effects = &effects;
        state.storage = &storage;
        state.random.reseed(7);
        state.games.gameSaveFile = storage::game_file_name("me");
        state.profile.userFile = storage::user_file_name("me");
        state.settings.uid = "me";
        storage.games.load_save_game(state.games);
        (void)storage.profiles.load_user_profile(
            state.profile, storage::week_of_year(clock.now_ms()), state.config, clock);
        (void)online::open_wallet(state);
        rt.set_state(&state);
        game::testing::preload_art(rt.images());
        add_screens(rt);
    }
    files::MemoryLog log;
    storage::Storage storage;
    GameState state;
    engine::Runtime rt;
    rewards::ProfileEffects effects;
    net::FakeCloudClient cloud;
};

struct FlowFixture : ::testing::Test {
    FlowFixture() { restart(); }

    // Drops the running game and starts it again over the same files.
    void restart() {
        run.reset();
        run = std::make_unique<GameRun>(temp.path(), clock, audio, text, system);
    }
    engine::Runtime& rt() { return run->rt; }
    GameState& gs() { return run->state; }

    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            run->cloud.pump();
            rt().step_frame();
        }
    }
    void open(const std::string& screen, int settle = 60) {
        rt().goto_screen(screen);
        frames(settle);
    }
    void tap_at(float vx, float vy) {
        rt().press(vx, vy);
        rt().step_frame();
        rt().release(vx, vy);
        rt().step_frame();
    }
    void tap(const std::string& name) {
        engine::Element* e = rt().find(name);
        ASSERT_NE(e, nullptr) << "no live element named " << name << " on " << rt().screen();
        tap_at(e->x - rt().view(0).x, e->y - rt().view(0).y);
    }
    // A finger pressed at (x1, y1), moved evenly to (x2, y2) over `steps` frames, lifted.
    void drag(float x1, float y1, float x2, float y2, int steps) {
        rt().press(x1, y1);
        rt().step_frame();
        for (int i = 1; i <= steps; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(steps);
            rt().move(x1 + (x2 - x1) * f, y1 + (y2 - y1) * f);
            rt().step_frame();
        }
        rt().release(x2, y2);
        rt().step_frame();
    }
    float view_w() { return static_cast<float>(rt().metrics().width); }
    float view_h() { return static_cast<float>(rt().metrics().height); }

    // Stores a game directly, as another part of the game would have.
    void store(storage::SavedGame g, storage::OpponentInfo opp = {}) {
        ASSERT_TRUE(run->storage.games.save_game(gs().games, g, opp).ok());
    }
    // A two-player game as matchmaking stores it: with its entry fee, in the record's save.
    void store_paid(const storage::SavedGame& g) {
        ASSERT_TRUE(online::store_paid_game(gs(), g, {}));
    }
    static storage::SavedGame classic(std::string id, int color = 4, int status1 = 1) {
        storage::SavedGame g{.id = std::move(id), .type = 0, .color = color, .p1 = "me"};
        for (int i = 0; i < color; ++i) g.puzzle1 += (i ? "," : "") + std::to_string(i);
        g.status1 = status1;
        g.status2 = 2;
        g.gameOn = 1;
        return g;
    }
    static storage::SavedGame waiting(std::string id, int type, int color, std::int64_t expiry) {
        return storage::SavedGame{
            .id = std::move(id), .type = type, .color = color, .gameExpiry = expiry, .p1 = "me"};
    }
    void set_coins(std::int64_t coins) {
        gs().profile.coin = coins;
        ASSERT_TRUE(run->storage.profiles.save_user_profile(gs().profile).ok());
    }

    files::TempFolder temp;
    core::FakeClock clock{k_now};
    engine::RecordingAudio audio;
    engine::ApproxTextMeasure text;
    engine::RecordingSystem system;
    std::unique_ptr<GameRun> run;
};

}  // namespace tavrik::screens::testing
