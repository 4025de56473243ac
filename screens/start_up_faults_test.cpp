// Start-up against a cloud that fails: a failed user check never makes a new user over the
// profile, a returning player whose cloud refuses or never answers reaches the menu with its
// stored profile, and a first start whose cloud fails waits on the loading screen with its
// message, trying again, until the cloud lets it make its user.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

#include "net/kinds.h"
#include "screens/new_game.h"
#include "screens/player.h"
#include "screens/screens_test_fixture.h"
#include "ui/dialogs.h"

namespace tavrik::screens {
namespace {

using nlohmann::json;
using testing::Device;
using testing::ScreensFixture;

// Frames with the clock moving as it does on a device: 1/60 s each.
bool run_until(Device& d, const std::function<bool()>& done, std::int64_t seconds) {
    for (std::int64_t frame = 0; frame < seconds * 60; ++frame) {
        if (done()) return true;
        d.clock.advance_ms(16);
        d.step();
    }
    return done();
}

std::int64_t cloud_coins(const net::FakeCloudClient& cloud) {
    const json p = json::parse(cloud.node("users/uid-a/profile"));
    return p.is_object() ? p.value("coin", std::int64_t{-1}) : -1;
}

using StartUpFaults = ScreensFixture;

// A returning player with 1,800 coins, a picture and a name, in the cloud and on the device.
void make_returning_player(ScreensFixture& f) {
    f.first_start("bo");
    f.device->state.profile.coin = 1800;
    save_and_send_profile(f.device->rt);
    f.device->frames(5);
    ASSERT_EQ(cloud_coins(f.cloud), 1800);
}

TEST_F(StartUpFaults, AFailedUserCheckNeverMakesANewUserOverTheProfile) {
    struct Case {
        const char* what;
        std::string error;
        int status;
    };
    make_returning_player(*this);
    for (const Case& c : {Case{"503", "busy", 503}, Case{"no answer", "Connection reset", 0},
                          Case{"refused", "Permission denied", 401}}) {
        SCOPED_TRACE(c.what);
        cloud.fail_next(net::k_db_exists, c.error, c.status);
        const std::size_t writes_before = cloud.writes().size();
        Device& d = boot();
        ASSERT_TRUE(run_until(
            d, [&] { return d.rt.screen() == "menu"; }, 10));
        EXPECT_EQ(d.state.profile.coin, 1800);
        EXPECT_EQ(d.state.profile.nickname, "Bo");
        d.frames(30);
        for (std::size_t i = writes_before; i < cloud.writes().size(); ++i)
            EXPECT_NE(cloud.writes()[i].path, "users/uid-a") << "a new user node was written";
        EXPECT_EQ(cloud_coins(cloud), 1800);
    }
}

TEST_F(StartUpFaults, AReturningPlayerReachesTheMenuWithinTenSecondsWhateverTheCloudDoes) {
    struct Case {
        const char* what;
        bool offline;
        int latency;
    };
    make_returning_player(*this);
    for (const Case& c :
         {Case{"refusing connections", true, 0}, Case{"never answering", false, 1'000'000}}) {
        SCOPED_TRACE(c.what);
        cloud.set_offline(c.offline);
        cloud.set_latency(c.latency);
        Device& d = boot();
        const std::int64_t started = d.clock.now_ms();
        ASSERT_TRUE(run_until(
            d, [&] { return d.rt.screen() == "menu"; }, 10))
            << "still on " << d.rt.screen();
        EXPECT_LT(d.clock.now_ms() - started, 10'000);
        EXPECT_EQ(d.state.settings.uid, "uid-a");
        EXPECT_EQ(d.state.profile.coin, 1800);
        EXPECT_EQ(d.state.profile.nickname, "Bo");
        // Classic needs no cloud: the game screen opens and takes a guess.
        start_classic_game(d.state, 4);
        d.rt.goto_screen("game");
        ASSERT_TRUE(d.until_screen("game"));
        cloud.set_offline(false);
        cloud.set_latency(0);
        device.reset();
    }
}

TEST_F(StartUpFaults, AFirstStartWaitsForTheCloudWithItsMessageAndTriesAgain) {
    struct Case {
        const char* what;
        std::function<void(net::FakeCloudClient&)> fail;
        bool lasting;  // the cloud stays away until the test brings it back
    };
    const std::vector<Case> cases = {
        {"the cloud refuses connections", [](auto& c) { c.set_offline(true); }, true},
        {"the sign-in is refused once", [](auto& c) { c.fail_next(net::k_auth, "INTERNAL", 503); },
         false},
        {"the user check fails once", [](auto& c) { c.fail_next(net::k_db_exists, "busy", 503); },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string uid = "uid-new-" + std::to_string(++n);
        cloud.sign_out();
        cloud.set_next_anonymous_uid(uid);
        dir += "x";  // a device that has never run
        std::filesystem::create_directories(dir);
        c.fail(cloud);
        Device& d = boot();
        if (c.lasting) {
            (void)run_until(
                d, [] { return false; }, 12);
            EXPECT_EQ(d.rt.screen(), "loading");
            EXPECT_EQ(d.rt.count("change_name_dialog"), 0) << "no player without a user";
            EXPECT_EQ(d.state.settings.uid, "");
            auto* m = d.rt.find_first<ui::MessageDialog>();
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->txt, ui::k_msg_internet_first_time);
            cloud.set_offline(false);
        }
        ASSERT_TRUE(run_until(
            d, [&] { return d.rt.count("change_name_dialog") > 0; }, 20));
        EXPECT_EQ(d.state.settings.uid, uid);
        EXPECT_NE(cloud.node("users/" + uid), "null");
        EXPECT_EQ(d.rt.count("message_dialog"), 0) << "the waiting message goes once it is done";
    }
}

}  // namespace
}  // namespace tavrik::screens
