// Two players on two game screens, each with its own data folder and its own client, against a
// real tavrik-cloud on loopback: a Common match played through touches to its settlement on
// both devices, and the same with the cloud stopped and started again in the middle. The match
// is created in the test through the cloud's administrator access (the game node the
// matchmaking side would write).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

#include "core/game_types.h"
#include "core/scoring.h"
#include "game/game_end.h"
#include "game/game_info_dialog.h"
#include "game/game_test_util.h"
#include "game/opponent_board.h"
#include "net/credentials.h"
#include "net/http_cloud_client.h"
#include "net/http_transport.h"
#include "net/kinds.h"
#include "online/wallet.h"
#include "platform/files/debug_log.h"
#include "server/match/doors.h"
#include "server/match/service.h"
#include "server/server.h"
#include "server/testing/local_cloud.h"
#include "storage/storage.h"

namespace tavrik::game {
namespace {

using nlohmann::json;

std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

GameHooks app_hooks() {
    return two_player_hooks(end_of_game_hooks(testing::store_hook()));
}

// One device: a data folder, a client of the cloud and a game screen.
struct Player {
    Player(const std::string& name, const std::string& url)
        : folder(fresh(name)),
          storage(files::DataFolder::open(folder).value(), log),
          screen(1080, 2160, app_hooks()),
          client(transport, screen.rt, credentials, options(url)) {
        screen.clock.set_ms(wall_ms());
        GameState& gs = screen.state;
        gs.storage = &storage;
        gs.cloud = &client;
        screen.after_frame = [this] { client.pump(); };
    }
    static std::string fresh(const std::string& name) {
        const std::string dir =
            ::testing::TempDir() + "/tavrik_duel_cloud_" + std::to_string(::getpid()) + "_" + name;
        std::filesystem::remove_all(dir);
        return dir;
    }
    static net::HttpCloudClientOptions options(const std::string& url) {
        net::HttpCloudClientOptions o;
        o.settings.cloud_url = url;
        o.log = [](const std::string&) {};
        o.reconnect.initial_ms = 50;
        o.reconnect.max_ms = 200;
        return o;
    }
    // Signs in and opens the stores of that user.
    void sign_in() {
        client.sign_in_anonymously();
        for (int i = 0; i < 20000 && client.user_id().empty(); ++i) {
            client.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        GameState& gs = screen.state;
        gs.settings.uid = client.user_id();
        gs.games.gameSaveFile = storage::game_file_name(gs.settings.uid);
        gs.profile.userFile = storage::user_file_name(gs.settings.uid);
        (void)storage.profiles.load_user_profile(gs.profile, 0, gs.config, screen.clock);
        (void)online::open_wallet(gs);
        before = gs.profile;
    }
    // Stores the match with this device's side first and opens it as the game list does.
    void open(const std::string& id, const std::string& other, std::int64_t expiry) {
        GameState& gs = screen.state;
        storage::SavedGame g;
        g.id = id;
        g.type = core::k_type_common;
        g.color = 4;
        g.gameExpiry = expiry;
        g.p1 = gs.settings.uid;
        g.puzzle1 = "0,1,2,3";
        g.p2 = other;
        g.puzzle2 = "0,1,2,3";
        g.gameOn = 1;
        ASSERT_TRUE(storage.games.save_game(gs.games, g, {"2", "Other", 1000}).ok());
        ASSERT_EQ(core::load_game(gs.session, gs.games.data, id, 0, screen.clock).code,
                  core::k_load_loaded);
        screen.rt.goto_screen("game");
    }
    void step() {
        screen.clock.set_ms(wall_ms());
        screen.step();
    }
    bool stored(const std::string& id) {
        storage::GameList list;
        list.gameSaveFile = screen.state.games.gameSaveFile;
        storage.games.load_save_game(list);
        return core::find_game(list.data, id) != nullptr;
    }
    // Closes the end-of-game dialog with its close button, once it has opened.
    void close_game_complete() {
        for (auto* d : screen.rt.find_all<ui::PopupDialog>())
            if (d->name() == "game_complete_dialog" && d->phase() == ui::PopupDialog::Phase::open)
                for (auto* b : screen.rt.find_all<ui::DialogButton>())
                    if (b->name() == "close_button" && b->dialog() == d) {
                        screen.tap(*b);
                        return;
                    }
    }

    files::NullLog log;
    std::string folder;
    storage::Storage storage;
    testing::Screen screen;
    net::MemoryCredentialStore credentials;
    net::HttpTransport transport;
    net::HttpCloudClient client;
    storage::Profile before;
};

json side(const std::string& uid) {
    return {{"uid", uid},  {"puzzle", "0,1,2,3"}, {"progress", ""}, {"time", 0},
            {"status", 0}, {"name", uid},         {"photo", "1"},   {"trophy", 1000}};
}

struct CloudDuel : ::testing::Test {
    CloudDuel() : host("host", cloud.url()), guest("guest", cloud.url()) {
        host.sign_in();
        guest.sign_in();
        id = host.screen.state.settings.uid + "77";
        path = "games/1_4/" + id;
        const json node = {{"expiry", wall_ms() + 3'600'000},
                           {"p1", side(host.screen.state.settings.uid)},
                           {"p2", side(guest.screen.state.settings.uid)}};
        EXPECT_TRUE(cloud.admin_put(path, node.dump()));
        host.open(id, guest.screen.state.settings.uid, wall_ms() + 3'600'000);
        guest.open(id, host.screen.state.settings.uid, wall_ms() + 3'600'000);
    }
    // Steps both devices until done() holds, or 40 s of real time have passed.
    bool run_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            host.step();
            guest.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool opponent_rows(Player& p, int n) {
        return run_until([&] { return p.screen.session().opponent.rows == n; });
    }
    // The guest finishes second: it closes its end-of-game dialog, the game is decided on
    // both devices and each pays out once.
    void finish_and_check() {
        ASSERT_TRUE(run_until([&] {
            guest.close_game_complete();
            host.close_game_complete();
            // Paid by the info dialog, counted by the end-of-game dialog, whichever comes
            // first: a reconnected watch may decide the game before the last row's dialog.
            return host.screen.state.session.gamePaid == 1 &&
                   guest.screen.state.session.gamePaid == 1 &&
                   host.screen.state.profile.totalCompletedArray[5] == 1 &&
                   guest.screen.state.profile.totalCompletedArray[5] == 1;
        }));
        const std::int64_t prize = storage::get_game_reward(host.screen.state.config, 1, 0);
        EXPECT_EQ(host.screen.state.profile.coin, host.before.coin + prize);
        EXPECT_EQ(host.screen.state.profile.trophy, host.before.trophy + 1);
        EXPECT_EQ(guest.screen.state.profile.coin, guest.before.coin);
        EXPECT_EQ(guest.screen.state.profile.trophy, guest.before.trophy - 1);
        EXPECT_EQ(host.screen.state.profile.totalWinArray[5], 1);
        EXPECT_EQ(guest.screen.state.profile.totalCompletedArray[5], 1);
        EXPECT_FALSE(host.stored(id));
        EXPECT_FALSE(guest.stored(id));
        // Both write the host's view: the host won.
        ASSERT_TRUE(run_until([&] {
            const std::string w = cloud.admin_get(path + "/winner");
            return w.rfind("\"1_", 0) == 0;
        })) << cloud.admin_get(path);
        // Nothing pays twice as the devices go on.
        for (int i = 0; i < 120; ++i) {
            host.step();
            guest.step();
        }
        EXPECT_EQ(host.screen.state.profile.coin, host.before.coin + prize);
        EXPECT_EQ(host.screen.state.profile.trophy, host.before.trophy + 1);
    }

    server::testing::LocalCloud cloud;
    Player host, guest;
    std::string id, path;
};

core::Pegs pegs(int a, int b, int c, int d) {
    return core::Pegs{a, b, c, d, -1, -1, -1, -1};
}

TEST_F(CloudDuel, ACommonMatchIsPlayedAndSettledOnBothDevices) {
    ASSERT_TRUE(host.screen.play_guess(pegs(5, 5, 4, 4)));
    ASSERT_TRUE(opponent_rows(guest, 1)) << "the host's guess reaches the guest's board";
    ASSERT_TRUE(host.screen.play_guess(pegs(0, 1, 2, 3)));
    ASSERT_TRUE(guest.screen.play_guess(pegs(5, 5, 5, 5)));
    ASSERT_TRUE(guest.screen.play_guess(pegs(4, 4, 4, 4)));
    ASSERT_TRUE(guest.screen.play_guess(pegs(0, 1, 2, 3)));
    ASSERT_TRUE(opponent_rows(host, 3));
    finish_and_check();
}

// The cloud goes away while the guest plays its last guesses: the host's watch comes back,
// catches up with the guest's side, and the game is settled once on both devices.
TEST_F(CloudDuel, TheCloudStoppedAndStartedInTheMiddleLosesNothing) {
    ASSERT_TRUE(host.screen.play_guess(pegs(5, 5, 4, 4)));
    ASSERT_TRUE(host.screen.play_guess(pegs(0, 1, 2, 3)));
    ASSERT_TRUE(opponent_rows(guest, 2));
    cloud.stop();
    ASSERT_TRUE(guest.screen.play_guess(pegs(5, 5, 5, 5)));
    ASSERT_TRUE(cloud.restart());
    // The write made while the cloud was down is lost; the next guess carries the whole side.
    ASSERT_TRUE(guest.screen.play_guess(pegs(4, 4, 4, 4)));
    ASSERT_TRUE(guest.screen.play_guess(pegs(0, 1, 2, 3)));
    ASSERT_TRUE(opponent_rows(host, 3));
    finish_and_check();
}

// The host leaves the game, its watch ends, for the guest's last guesses; opening the game
// again from the stored list starts a new watch whose first answer is the guest's whole side:
// the board catches up and the game is settled once on both devices.
TEST_F(CloudDuel, APlayerAwayForTheLastGuessesCatchesUpAndSettlesOnce) {
    ASSERT_TRUE(host.screen.play_guess(pegs(5, 5, 4, 4)));
    ASSERT_TRUE(host.screen.play_guess(pegs(0, 1, 2, 3)));
    ASSERT_TRUE(run_until([&] { return host.screen.rt.count("game_complete_dialog") == 1; }));
    ASSERT_TRUE(run_until([&] {
        host.close_game_complete();
        return host.screen.rt.count("game_complete_dialog") == 0;
    }));
    host.screen.tap(*host.screen.rt.find(names::back));
    ASSERT_EQ(host.screen.rt.screen(), "menu");
    ASSERT_TRUE(host.stored(id)) << "undecided: the game stays in the list";
    ASSERT_TRUE(guest.screen.play_guess(pegs(5, 5, 5, 5)));
    ASSERT_TRUE(guest.screen.play_guess(pegs(4, 4, 4, 4)));
    ASSERT_TRUE(guest.screen.play_guess(pegs(0, 1, 2, 3)));
    ASSERT_TRUE(run_until([&] {
        return json::parse(cloud.admin_get(path + "/p2")).value("status", 0) == 2;
    })) << cloud.admin_get(path + "/p2")
        << " guest: " << guest.screen.session().own.progress << " state "
        << core::state_code(guest.screen.session().own.state);
    ASSERT_EQ(host.screen.session().opponent.rows, 0) << "nothing reached the host while away";
    GameState& gs = host.screen.state;
    ASSERT_EQ(core::load_game(gs.session, gs.games.data, id, 0, host.screen.clock).code,
              core::k_load_loaded);
    host.screen.rt.goto_screen("game");
    ASSERT_TRUE(opponent_rows(host, 3)) << "the board catches up";
    finish_and_check();
}

// A lone player's request waits; the bot joins after its delay and plays its side through the
// public API while the player plays on the screen. The bot's side ends broken or out of
// attempts, both devices' winner texts say the same, and the prize is paid once.
TEST(CloudBot, ALonePlayerFinishesAGameAgainstTheBot) {
    server::testing::LocalCloud cloud;
    core::SystemClock clock;
    auto verifier = server::match::make_local_verifier(cloud.server().identity());
    server::match::MatchBackend backend;
    backend.tree = &cloud.server().tree_access();
    backend.verifier = verifier.get();
    backend.push = &cloud.server().push();
    backend.clock = &clock;
    backend.public_url = cloud.url();
    server::match::MatchOptions options;
    options.bot.delay_ms = 200;
    options.bot.guess_ms = 100;
    options.bot.strength = 1;
    options.sweep_ms = 100;
    options.bot_tick_ms = 50;
    server::match::MatchService matchmaking(backend, options);
    ASSERT_TRUE(matchmaking.start().ok());
    cloud.server().set_handler(options.path, matchmaking.endpoint());

    Player me("lone", cloud.url());
    me.sign_in();
    const std::string uid = me.screen.state.settings.uid;
    me.client.request_id_token();
    std::string token;
    std::string answer;
    auto pump_until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!done() && std::chrono::steady_clock::now() < end) {
            me.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    struct Catch final : engine::Element {
        Catch(std::string& token, std::string& answer)
            : Element("catch"), m_token(token), m_answer(answer) {}
        void on_async(const engine::AsyncResult& r) override {
            if (r.kind == net::k_id_token && r.ok) m_token = r.data;
            if (r.kind == net::k_http && r.ok) m_answer = r.data;
        }
        std::string& m_token;
        std::string& m_answer;
    };
    me.screen.rt.goto_screen("menu");
    me.screen.rt.create<Catch>(0, 0, token, answer);
    ASSERT_TRUE(pump_until([&] { return !token.empty(); }));
    const json body = {
        {"uid", uid}, {"match", "1_4|0,1,2,3|1000|" + uid + "||0"}, {"token", token}};
    me.client.http_post(cloud.url() + options.path, {{"Content-Type", "application/json"}},
                        body.dump());
    ASSERT_TRUE(pump_until([&] { return !answer.empty(); }));
    const json reply = json::parse(answer);
    ASSERT_TRUE(reply.contains("game")) << answer;
    const json game = reply["game"];
    const std::string id = game.is_string() ? game.get<std::string>() : game.value("id", "");
    ASSERT_FALSE(id.empty()) << answer;
    const std::string path = "games/1_4/" + id;
    json node;
    ASSERT_TRUE(pump_until([&] {
        node = json::parse(cloud.admin_get(path));
        return node.is_object() && node.contains("p2");
    })) << "the bot joins the waiting game";
    const std::string bot = node["p2"].value("uid", "");
    const std::int64_t expiry = node.value("expiry", std::int64_t{0});
    me.open(id, bot, expiry);
    ASSERT_TRUE(me.screen.play_guess(pegs(5, 5, 4, 4)));
    ASSERT_TRUE(me.screen.play_guess(pegs(0, 1, 2, 3)));
    ASSERT_TRUE(pump_until([&] {
        me.close_game_complete();
        return me.screen.state.session.gamePaid == 1;
    })) << cloud.admin_get(path);
    const json bot_side = json::parse(cloud.admin_get(path + "/p2"));
    const int bot_state = bot_side.value("status", 0);
    EXPECT_TRUE(bot_state == core::k_state_broken || bot_state == core::k_state_out_of_attempts)
        << bot_side.dump();
    const int winner = core::check_winner(me.screen.state.session, me.screen.clock);
    const std::string expected = std::to_string(winner == 0 ? 0 : winner) + "_";
    EXPECT_EQ(cloud.admin_get(path + "/winner").rfind("\"" + expected, 0), 0u)
        << cloud.admin_get(path);
    const std::int64_t prize = storage::get_game_reward(me.screen.state.config, 1, 0);
    const std::int64_t fee = storage::get_entry_fee(me.screen.state.config, 1, 0);
    const std::int64_t gain = winner == 1 ? prize : winner == 0 ? fee : 0;
    for (int i = 0; i < 120; ++i) me.step();
    EXPECT_EQ(me.screen.state.profile.coin, me.before.coin + gain) << "paid once";
    matchmaking.stop();
}

}  // namespace
}  // namespace tavrik::game
