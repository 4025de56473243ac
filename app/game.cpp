// The game's shared parts put together, and the frame step every way of running uses.
#include "app/game.h"

#include <cstdio>
#include <string>
#include <utility>

#include "core/session.h"
#include "engine/script.h"
#include "game/game_end.h"
#include "game/game_screen.h"
#include "game/opponent_board.h"
#include "game/store_hook.h"
#include "net/settings.h"
#include "online/cloud_db.h"
#include "online/wallet.h"
#include "protocol/cloud.h"
#include "screens/game_list.h"
#include "screens/new_game.h"
#include "screens/player.h"
#include "screens/screens.h"
#include "ui/dialogs.h"

namespace tavrik::app {

namespace {

// The cloud the run talks to: --cloud, else the build's address.
net::HttpCloudClientOptions cloud_options(const Options& o, const core::Clock& clock) {
    net::HttpCloudClientOptions options;
    if (!o.cloud_url.empty()) options.settings.cloud_url = o.cloud_url;
    options.clock = &clock;
    // A request with no answer holds the writes queued behind it; the cloud answers within
    // milliseconds when it is there at all.
    options.request_timeout_ms = 10000;
#if defined(__EMSCRIPTEN__)
    // A page has six connections per host: a stream per watch would take them all from the
    // requests once a player has a handful of open games.
    options.share_watch_streams = true;
#endif
    return options;
}

}  // namespace

Game::Game(const Options& o, files::DataFolder folder, engine::Services services,
           PictureDecoder decode_picture)
    : storage(std::move(folder), log),
      rt(engine::fit_view(o.display_w, o.display_h), services),
      credentials(storage.secure),
      outbox(rt, &storage.secure, clock, online::OutboxOptions{.seed = o.seed ? *o.seed : 1}),
      cloud(transport, outbox, credentials, cloud_options(o, clock)),
      facebook(transport, rt, cloud.settings().cloud_url, o.facebook_user),
      video(rt, rewards::default_sponsor_settings()),
      bank(state, rt, video),
      effects(state) {
    state.clock = &clock;
    outbox.attach(cloud);
    outbox.set_analytics(cloud.settings().cloud_url + std::string(protocol::k_analytics_collect),
                         cloud.settings().app_instance_id);
    online::use_outbox(state, outbox);
    // Offline runs send nothing that would only be lost.
    outbox.set_analytics_enabled(!o.offline);
    state.bank = &bank;
    state.message_effects = &effects;
    // Without a seed the run differs each time, as a player expects.
    state.random.reseed(o.seed ? *o.seed : static_cast<std::uint64_t>(clock.now_ms()));
    state.data_dir = storage.secure.folder().root();
    state.cloud_url = cloud.settings().cloud_url;
    state.match_url = cloud.settings().match_url();
    state.storage = &storage;
    state.screens.seed = o.seed;
    if (!o.join.empty())
        state.screens.friendChallenge = {FriendChallenge::Mode::join, o.join, false, "", ""};
    state.screens.facebook = &facebook;
    facebook.set_own_token(load_dev_facebook_token(storage.secure, o.facebook_user));
    facebook.on_own_token = [this](const std::string& user, const std::string& token) {
        save_dev_facebook_token(storage.secure, user, token);
    };
    state.screens.decode_picture = std::move(decode_picture);
    rt.set_state(&state);
    bank.start();
    game::GameHooks hooks;
    hooks.store_player_side = game::store_in_game_list(storage.games, state.games);
    screens::add_screens(rt, game::two_player_hooks(game::end_of_game_hooks(std::move(hooks))));
}

void Game::open_stores() {
    const std::string uid = state.settings.uid.empty() ? "local" : state.settings.uid;
    state.games.gameSaveFile = files::file_name_for("game_", uid, ".bin");
    storage.games.load_save_game(state.games);
    state.profile.userFile = files::file_name_for("user_", uid, ".bin");
    // The week the settings held before this run's pass: the weekly counters reset when it is
    // not this week.
    (void)storage.profiles.load_user_profile(state.profile, state.settings.savedWeek, state.config,
                                             clock);
    (void)online::open_wallet(state);
}

bool Game::start(int classic) {
    if (classic > 0) {
        // Straight into a game: the settings pass and the saved configuration that the
        // loading screen would have run, then the stores of this device's user.
        const storage::SettingsPass pass =
            storage::run_settings_pass(storage, state.settings, clock);
        (void)storage.config.choose_config(state.config, std::nullopt, pass.savedConfigText);
        open_stores();
        // The same limit as the new-game flow: finished games leave the list, and no
        // start adds a game beyond maxActiveGame.
        if (state.games.totalGames >= state.config.maxActiveGame) {
            std::fprintf(stderr, "tavrik: %s\n",
                         ui::max_active_games_message(state.config.maxActiveGame).c_str());
            return false;
        }
        screens::start_classic_game(state, classic);
        rt.goto_screen("game");
        return true;
    }
    rt.goto_screen("init");
    return true;
}

void Game::step() {
    outbox.pump();
    video.pump();
    rt.step_frame();
}

std::string state_fields(const Game& game) {
    std::string list;
    for (const core::GameRecord& g : game.state.games.data) {
        if (!list.empty()) list += ",";
        list += "{\"id\":\"" + engine::json_escape(g.id.to_text()) +
                "\",\"type\":" + std::to_string(g.type.as_int()) +
                ",\"color\":" + std::to_string(g.color.as_int()) +
                ",\"status1\":" + std::to_string(g.status1.as_int()) +
                ",\"status2\":" + std::to_string(g.status2.as_int()) +
                ",\"gameOn\":" + std::to_string(g.gameOn.as_int()) + ",\"oppName\":\"" +
                engine::json_escape(g.oppName.to_text()) + "\"}";
    }
    return session_json_members(game.state.session) + "," +
           profile_json_members(game.state.profile) + ",\"gameList\":[" + list + "]";
}

}  // namespace tavrik::app
