// Start-up against a real tavrik-cloud on loopback: the user node a new player's start-up
// writes, with every key and JSON type, and a profile changed on another device winning at
// the next start when it is newer and losing when it is older; also a first start against a
// cloud that delays every answer by 2 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "core/session.h"
#include "net/credentials.h"
#include "net/facebook.h"
#include "net/http_cloud_client.h"
#include "net/http_transport.h"
#include "screens/screens_test_fixture.h"
#include "server/testing/local_cloud.h"

namespace tavrik::screens {
namespace {

using nlohmann::json;
using testing::Device;

// One start of the game against the cloud: its own transport and client over the device's
// kept credential, and a device over the data folder.
struct Start {
    Start(const std::string& dir, const std::string& url, net::CredentialStore& credentials,
          std::int64_t now_ms, const std::string& facebook_user = "Test Player")
        : client(transport, sink, credentials, options(url)),
          facebook(transport, sink, url, facebook_user),
          device(dir, sink, &client, &facebook, nullptr, true, now_ms) {
        device.start();
    }
    static net::HttpCloudClientOptions options(const std::string& url) {
        net::HttpCloudClientOptions o;
        o.settings.cloud_url = url;
        o.log = [](const std::string&) {};
        return o;
    }
    // Runs frames until done() holds or 40 s of real time have passed.
    bool wait(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            device.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool wait_screen(const std::string& s) {
        return wait([&] { return device.rt.screen() == s; });
    }
    bool wait_element(const std::string& e) {
        return wait([&] { return device.rt.count(e) > 0; });
    }

    testing::ForwardSink sink;
    net::HttpTransport transport;
    net::HttpCloudClient client;
    net::DevFacebookLogin facebook;
    Device device;
};

struct CloudStartUp : ::testing::Test {
    CloudStartUp() {
        dir = ::testing::TempDir() + "/tavrik_cloud_screens_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    // A first start: name "ann" and the first avatar.
    void first_start(Start& s) {
        ASSERT_TRUE(s.wait_element("edit_box")) << s.device.rt.screen();
        s.device.frames(40);
        s.device.type("ann");
        ASSERT_TRUE(s.device.press("save_button"));
        ASSERT_TRUE(s.wait_element("ok_button"));
        s.device.frames(5);
        ASSERT_TRUE(s.device.press("ok_button"));
        ASSERT_TRUE(s.wait_screen("menu"));
    }
    std::string dir;
    std::int64_t now_ms = 1'700'000'000'000;
    net::MemoryCredentialStore credentials;
};

TEST_F(CloudStartUp, ANewPlayersUserNodeHasEveryKeyAndTypeAndTheNewerProfileWins) {
    server::testing::LocalCloud cloud;
    std::string uid;
    {
        Start s(dir, cloud.url(), credentials, now_ms);
        first_start(s);
        uid = s.device.state.settings.uid;
        ASSERT_FALSE(uid.empty());
        // The avatar's profile write has reached the cloud.
        ASSERT_TRUE(s.wait([&] {
            const json p = json::parse(cloud.admin_get("users/" + uid + "/profile"));
            return p.is_object() && p.value("imageUrl", "") == "0";
        }));
    }
    const json node = json::parse(cloud.admin_get("users/" + uid));
    ASSERT_TRUE(node.is_object()) << node;
    EXPECT_EQ(node["match"], "");
    const json& p = node["profile"];
    const std::vector<std::pair<std::string, json::value_t>> keys = {
        {"timestamp", json::value_t::number_unsigned},
        {"nickname", json::value_t::string},
        {"imageUrl", json::value_t::string},
        {"trophy", json::value_t::number_unsigned},
        {"coin", json::value_t::number_unsigned},
        {"prize", json::value_t::number_unsigned},
        {"weeklyTrophy", json::value_t::number_unsigned},
        {"weeklyPrize", json::value_t::number_unsigned},
        {"totalGame", json::value_t::string},
        {"totalGuess", json::value_t::string},
        {"totalCompleted", json::value_t::string},
        {"totalWin", json::value_t::string},
        {"games", json::value_t::string},
        {"nextReward", json::value_t::number_unsigned},
        {"winCounter", json::value_t::number_unsigned},
    };
    EXPECT_EQ(p.size(), keys.size()) << p;
    for (const auto& [key, type] : keys) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(p.contains(key)) << p;
        // Whole numbers may come back signed or unsigned; both are JSON numbers.
        if (type == json::value_t::number_unsigned)
            EXPECT_TRUE(p[key].is_number_integer()) << p[key];
        else
            EXPECT_EQ(p[key].type(), type) << p[key];
    }
    EXPECT_EQ(p["nickname"], "Ann");
    EXPECT_EQ(p["timestamp"].get<std::int64_t>() % 1000, 0);
    EXPECT_EQ(p["totalGame"], "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");

    // Changed on another device later: that copy wins at the next start.
    json other = p;
    other["timestamp"] = p["timestamp"].get<std::int64_t>() + 60'000;
    other["nickname"] = "Other";
    other["coin"] = 4321;
    ASSERT_TRUE(cloud.admin_put("users/" + uid + "/profile", other.dump()));
    {
        Start s(dir, cloud.url(), credentials, now_ms);
        ASSERT_TRUE(s.wait_screen("menu"));
        EXPECT_EQ(s.device.state.settings.uid, uid);
        EXPECT_EQ(s.device.state.profile.nickname, "Other");
        EXPECT_EQ(s.device.state.profile.coin, 4321);
    }
    // An older copy from another device loses: the device's copy is written over it.
    json old = other;
    old["timestamp"] = other["timestamp"].get<std::int64_t>() - 120'000;
    old["nickname"] = "Old";
    old["coin"] = 1;
    ASSERT_TRUE(cloud.admin_put("users/" + uid + "/profile", old.dump()));
    {
        Start s(dir, cloud.url(), credentials, now_ms + 3'600'000);
        ASSERT_TRUE(s.wait_screen("menu"));
        EXPECT_EQ(s.device.state.profile.nickname, "Other");
        ASSERT_TRUE(s.wait([&] {
            return json::parse(cloud.admin_get("users/" + uid + "/profile"))
                       .value("nickname", "") == "Other";
        }));
        const json back = json::parse(cloud.admin_get("users/" + uid + "/profile"));
        EXPECT_EQ(back["coin"], 4321);
    }
}

TEST_F(CloudStartUp, AFirstStartGetsThroughACloudThatAnswersEveryRequestInTwoSeconds) {
    server::testing::LocalCloudOptions o;
    o.answer_delay_ms = 2000;
    server::testing::LocalCloud cloud(o);
    Start s(dir, cloud.url(), credentials, now_ms);
    first_start(s);
    EXPECT_FALSE(s.device.state.settings.uid.empty());
    EXPECT_EQ(s.device.state.profile.nickname, "Ann");
}

// The development Facebook of the cloud: a link on one device, then on a second device a
// link of the same account, which belongs to the first user, switches the second device to
// that user, its profile and its stored Classic games.
TEST_F(CloudStartUp, AFacebookLinkOfAnotherUsersAccountSwitchesToThatUser) {
    server::testing::LocalCloudOptions o;
    o.dev_facebook = true;
    server::testing::LocalCloud cloud(o);
    const std::string dir1 = dir + "/one", dir2 = dir + "/two";
    std::filesystem::create_directories(dir1);
    std::filesystem::create_directories(dir2);
    net::MemoryCredentialStore credentials2;
    std::string first_uid;
    std::string own_token;  // the player's development token, which its second device uses
    {
        Start s(dir1, cloud.url(), credentials, now_ms, "Beatrix Kiddo");
        first_start(s);
        first_uid = s.device.state.settings.uid;
        s.device.frames(40);
        ASSERT_TRUE(s.device.press("settings_option"));
        s.device.frames(30);
        ASSERT_TRUE(s.device.press("facebook_signin_button"));
        ASSERT_TRUE(s.wait([&] { return s.device.state.profile.nickname == "Beatrix"; }));
        EXPECT_EQ(s.device.state.settings.uid, first_uid);  // linked: the same user
        // The cloud copy keeps its own name until the next profile write.
        s.device.frames(30);
        own_token = s.facebook.access_token();
    }
    // The first user once played a Classic game on the second device.
    {
        files::NullLog log;
        storage::Storage st(files::DataFolder(dir2), log);
        storage::GameList list;
        list.gameSaveFile = files::file_name_for("game_", first_uid, ".bin");
        core::Session game;
        core::FakeClock clock(now_ms);
        core::Random random(5);
        core::start_classic_session(game, first_uid, 6, clock, random);
        ASSERT_TRUE(
            st.games.save_game(list, storage::saved_game_of(game), storage::opponent_of(game))
                .ok());
    }
    Start s(dir2, cloud.url(), credentials2, now_ms, "Beatrix Kiddo");
    s.facebook.set_own_token(own_token);
    first_start(s);
    const std::string second_uid = s.device.state.settings.uid;
    ASSERT_NE(second_uid, first_uid);
    s.device.frames(40);
    ASSERT_TRUE(s.device.press("settings_option"));
    s.device.frames(30);
    ASSERT_TRUE(s.device.press("facebook_signin_button"));
    ASSERT_TRUE(s.wait([&] { return s.device.state.games.totalGames == 1; }))
        << "uid " << s.device.state.settings.uid;
    EXPECT_EQ(s.device.state.settings.uid, first_uid);
    EXPECT_EQ(s.client.user_id(), first_uid);
    EXPECT_EQ(s.device.state.settings.facebookSignIn, 1);
    EXPECT_EQ(s.device.state.profile.nickname, "Beatrix");
    EXPECT_EQ(s.device.state.games.data.front().p1.to_text(), first_uid);
}

// The same switch on a device that never held the first user's games: its open two-player
// game is read back from the cloud and stored, and the game list then writes the same games
// text to the cloud as was there.
TEST_F(CloudStartUp, AnAccountSwitchBringsBackTheAccountsTwoPlayerGames) {
    server::testing::LocalCloudOptions o;
    o.dev_facebook = true;
    server::testing::LocalCloud cloud(o);
    const std::string dir1 = dir + "/one", dir2 = dir + "/two";
    std::filesystem::create_directories(dir1);
    std::filesystem::create_directories(dir2);
    net::MemoryCredentialStore credentials2;
    std::string first_uid;
    std::string own_token;  // the player's development token, which its second device uses
    {
        Start s(dir1, cloud.url(), credentials, now_ms, "Beatrix Kiddo");
        first_start(s);
        first_uid = s.device.state.settings.uid;
        s.device.frames(40);
        ASSERT_TRUE(s.device.press("settings_option"));
        s.device.frames(30);
        ASSERT_TRUE(s.device.press("facebook_signin_button"));
        ASSERT_TRUE(s.wait([&] { return s.device.state.profile.nickname == "Beatrix"; }));
        s.device.frames(30);
        own_token = s.facebook.access_token();
    }
    // The first user's open Common game, in the cloud and in its profile's games text.
    const std::string id = first_uid + "500";
    const std::string games = "1_4|" + id;
    auto side = [](const std::string& uid, const std::string& progress) {
        return json{{"uid", uid},  {"puzzle", "0,1,2,3"}, {"progress", progress}, {"time", 40},
                    {"status", 1}, {"name", uid},         {"photo", "3"},         {"trophy", 1100}};
    };
    const json node = {{"expiry", now_ms + 3'600'000},
                       {"p1", side(first_uid, "5,5,5,5")},
                       {"p2", side("rival", "4,4,4,4:5,5,5,5")}};
    ASSERT_TRUE(cloud.admin_put("games/1_4/" + id, node.dump()));
    ASSERT_TRUE(cloud.admin_put("users/" + first_uid + "/profile/games", json(games).dump()));

    Start s(dir2, cloud.url(), credentials2, now_ms, "Beatrix Kiddo");
    s.facebook.set_own_token(own_token);
    first_start(s);
    s.device.frames(40);
    ASSERT_TRUE(s.device.press("settings_option"));
    s.device.frames(30);
    ASSERT_TRUE(s.device.press("facebook_signin_button"));
    ASSERT_TRUE(s.wait([&] { return s.device.state.games.totalGames == 1; }))
        << "uid " << s.device.state.settings.uid;
    const core::GameRecord& r = s.device.state.games.data.front();
    EXPECT_EQ(r.id.to_text(), id);
    EXPECT_EQ(r.progress1.to_text(), "5,5,5,5");
    EXPECT_EQ(r.p2.to_text(), "rival");
    EXPECT_EQ(r.progress2.to_text(), "4,4,4,4:5,5,5,5");
    EXPECT_EQ(r.gameOn.as_int(), 1);
    s.device.rt.goto_screen("game_list");
    s.device.frames(60);
    ASSERT_TRUE(s.wait([&] { return s.device.state.profile.gameString == games; }));
    s.device.frames(60);
    EXPECT_EQ(cloud.admin_get("users/" + first_uid + "/profile/games"), json(games).dump());
}

}  // namespace
}  // namespace tavrik::screens
