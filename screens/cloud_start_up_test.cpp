// Start-up against a real tavrik-cloud on loopback: the user node a new player's start-up
// writes, with every key and JSON type, and a profile changed on another device winning at
// the next start when it is newer and losing when it is older; also a first start against a
// cloud that delays every answer by 2 s.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "net/credentials.h"
#include "net/http_cloud_client.h"
#include "net/http_transport.h"
#include "net/testing/local_cloud.h"
#include "screens/screens_test_fixture.h"

namespace tavrik::screens {
namespace {

using nlohmann::json;
using testing::Device;

// One start of the game against the cloud: its own transport and client over the device's
// kept credential, and a device over the data folder.
struct Start {
    Start(const std::string& dir, const std::string& url, net::CredentialStore& credentials,
          std::int64_t now_ms)
        : client(transport, sink, credentials, options(url)),
          device(dir, sink, &client, nullptr, true, now_ms) {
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
    net::testing::LocalCloud cloud;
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
    net::testing::LocalCloudOptions o;
    o.answer_delay_ms = 2000;
    net::testing::LocalCloud cloud(o);
    Start s(dir, cloud.url(), credentials, now_ms);
    first_start(s);
    EXPECT_FALSE(s.device.state.settings.uid.empty());
    EXPECT_EQ(s.device.state.profile.nickname, "Ann");
}

}  // namespace
}  // namespace tavrik::screens
