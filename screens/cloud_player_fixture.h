// The game on one device against a real tavrik-cloud: its stores in a folder of its own, its
// runtime with every screen, one cloud client over real HTTP, and touches as a finger makes them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/session.h"
#include "game/art_cache.h"
#include "game/game_end.h"
#include "game/opponent_board.h"
#include "game/store_hook.h"
#include "net/credentials.h"
#include "net/http_cloud_client.h"
#include "net/http_transport.h"
#include "online/outbox.h"
#include "online/wallet.h"
#include "platform/files/temp_folder.h"
#include "protocol/match.h"
#include "rewards/profile_effects.h"
#include "screens/game_matching.h"
#include "screens/screens.h"
#include "storage/game_store.h"
#include "ui/dialogs.h"

namespace tavrik::screens::testing {

inline constexpr std::int64_t k_coins = 5000;

// The game on one device: its stores in a folder of its own, its runtime with every screen,
// and one cloud client over real HTTP whose results reach the runtime.
struct GamePlayer {
    // With `app_hooks` the game screen is joined to the stores and the cloud as the program
    // joins it; without, it plays on its own.
    GamePlayer(std::uint16_t port, const core::Clock& clock, bool app_hooks = false)
        : storage(files::DataFolder(folder.path()), log),
          rt(engine::fit_view(1080, 1920), engine::Services{&audio, &text, &system}),
          effects(state),
          outbox(rt, &storage.secure, clock),
          client(transport, outbox, credentials, options_for(port, clock)) {
        state.clock = &clock;
        outbox.attach(client);
        online::use_outbox(state, outbox);
        state.message_effects = &effects;
        state.storage = &storage;
        state.random.reseed(11);
        state.match_url =
            "http://127.0.0.1:" + std::to_string(port) + std::string(protocol::k_find_match_path);
        rt.set_state(&state);
        game::testing::preload_art(rt.images());
        game::GameHooks hooks;
        if (app_hooks) {
            hooks.store_player_side = game::store_in_game_list(storage.games, state.games);
            hooks = game::two_player_hooks(game::end_of_game_hooks(std::move(hooks)));
        }
        add_screens(rt, std::move(hooks));
    }
    static net::HttpCloudClientOptions options_for(std::uint16_t port, const core::Clock& clock) {
        net::HttpCloudClientOptions o;
        o.settings.cloud_url = "http://127.0.0.1:" + std::to_string(port);
        o.clock = &clock;
        o.log = [](const std::string&) {};
        return o;
    }

    void step() {
        outbox.pump();
        rt.step_frame();
    }
    // Runs frames until `done` holds; false after `ms` milliseconds of real time.
    bool step_until(const std::function<bool()>& done, int ms = 8000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    // Signs in, opens this user's stores with the coins and trophies given, and opens the menu
    // (the title screen stands in), whose push handler stores the device token.
    void sign_in(const std::string& nickname, const std::string& photo) {
        client.sign_in_anonymously();
        ASSERT_TRUE(step_until([&] { return !client.user_id().empty(); })) << "no sign-in";
        uid = client.user_id();
        state.settings.uid = uid;
        state.games.gameSaveFile = storage::game_file_name(uid);
        state.profile.userFile = storage::user_file_name(uid);
        storage.games.load_save_game(state.games);
        (void)storage.profiles.load_user_profile(state.profile, 1, state.config, *state.clock);
        state.profile.nickname = nickname;
        state.profile.imageUrl = photo;
        state.profile.coin = k_coins;
        state.profile.trophy = 1000;
        ASSERT_TRUE(storage.profiles.save_user_profile(state.profile).ok());
        (void)online::open_wallet(state);
        rt.goto_screen("menu");
    }
    // A new search for a game of this type and length, as the new-game flow starts it.
    void search(int gameType, int colorNum, std::string xchange_code = "") {
        rt.goto_screen("menu");
        core::start_two_player_session(state.session, gameType, colorNum, state.random);
        state.session.isRematch = 0;
        if (gameType == core::k_type_xchange) {
            state.session.own.code.clear();
            state.session.opponent.code = std::move(xchange_code);
        }
        rt.goto_screen("game_matching");
    }
    ui::MessageDialog* message() const { return rt.find_first<ui::MessageDialog>(); }
    FindMatch* find_match() const { return rt.find_first<FindMatch>(); }
    // Dismisses the message shown and waits for the screen it leads to.
    bool dismiss(const std::string& then) {
        auto* m = message();
        if (!m) return false;
        ui::close_dialog(*m);
        return step_until([&] { return rt.screen() == then; });
    }
    void tap(const engine::Element& e) { tap_at(e.x - rt.view(0).x, e.y - rt.view(0).y); }
    void tap_at(float vx, float vy) {
        rt.press(vx, vy);
        step();
        rt.release(vx, vy);
        step();
    }
    // A finger pressed at (x1, y1), moved evenly to (x2, y2) over `steps` frames, lifted.
    void drag(float x1, float y1, float x2, float y2, int steps) {
        rt.press(x1, y1);
        step();
        for (int i = 1; i <= steps; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(steps);
            rt.move(x1 + (x2 - x1) * f, y1 + (y2 - y1) * f);
            step();
        }
        rt.release(x2, y2);
        step();
    }
    const core::GameRecord* record(const std::string& id) const {
        return core::find_game(state.games.data, id);
    }
    std::int64_t fee(int gameType, int colorNum) const {
        return storage::get_entry_fee(state.config, gameType, colorNum - 4);
    }
    int started(int gameType, int colorNum) const {
        return state.profile
            .totalGameArray[static_cast<std::size_t>(core::category_index(gameType, colorNum))];
    }

    files::TempFolder folder;
    files::MemoryLog log;
    storage::Storage storage;
    engine::RecordingAudio audio;
    engine::ApproxTextMeasure text;
    engine::RecordingSystem system;
    GameState state;
    engine::Runtime rt;
    rewards::ProfileEffects effects;
    net::HttpTransport transport;
    net::MemoryCredentialStore credentials;
    online::Outbox outbox;
    net::HttpCloudClient client;
    std::string uid;
};

}  // namespace tavrik::screens::testing
