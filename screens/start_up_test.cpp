// Start-up, sign-in and profile sync against the fake cloud: a first start through the name
// and the avatar, returning starts with and without a network and with a slow cloud, the
// newer profile winning, the Facebook link switching accounts, the rating prompt.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "core/session.h"
#include "screens/loading_screen.h"
#include "screens/name_dialog.h"
#include "screens/player.h"
#include "screens/screens_test_fixture.h"
#include "storage/game_store.h"

namespace tavrik::screens {
namespace {

using nlohmann::json;
using testing::Device;
using testing::ScreensFixture;

TEST_F(ScreensFixture, FirstStartAsksForANameThenAnAvatarThenOpensTheMenu) {
    Device& d = boot();
    ASSERT_TRUE(d.until_element("change_name_dialog"));
    EXPECT_EQ(d.rt.count("cancel_button"), 0);  // the first name can't be skipped
    EXPECT_EQ(d.rt.count("save_button"), 1);
    EXPECT_EQ(d.state.settings.uid, "uid-a");
    // An empty name is refused and the dialog stays.
    d.frames(40);
    ASSERT_TRUE(d.press("save_button"));
    EXPECT_EQ(d.rt.count("toast"), 1);
    EXPECT_EQ(d.rt.count("change_name_dialog"), 1);
    d.type("ann lee the third");  // cut to 12 characters while typed
    d.frames(2);
    ASSERT_TRUE(d.press("save_button"));
    ASSERT_TRUE(d.until_element("dark_layer"));
    EXPECT_EQ(d.state.profile.nickname, "Ann lee the ");
    EXPECT_EQ(d.state.session.game_clickable, 0);
    ASSERT_TRUE(d.press("ok_button"));
    ASSERT_TRUE(d.until_screen("menu", 5));
    EXPECT_EQ(d.state.screens.prevRoom, PrevRoom::start_up);
    EXPECT_EQ(d.state.profile.imageUrl, "0");
    EXPECT_EQ(d.state.session.game_clickable, 1);
    // The cloud holds the user's node with the chosen name and picture.
    d.frames(5);
    const json profile = json::parse(cloud.node("users/uid-a/profile"));
    EXPECT_EQ(profile["nickname"], "Ann lee the ");
    EXPECT_EQ(profile["imageUrl"], "0");
}

TEST_F(ScreensFixture, AStoredNameWithoutAPictureOpensOnlyThePicker) {
    first_start();
    device->state.profile.imageUrl.clear();
    save_and_send_profile(device->rt);
    device->frames(5);
    // The cloud copy has no picture either, and is the newer one.
    Device& d = boot();
    ASSERT_TRUE(d.until_element("dark_layer"));
    EXPECT_EQ(d.rt.count("change_name_dialog"), 0);
}

TEST_F(ScreensFixture, FirstStartWithoutANetworkWaitsWithItsMessage) {
    Device& d = boot(false);
    d.frames(200);
    EXPECT_EQ(d.rt.screen(), "loading");
    EXPECT_EQ(d.rt.count("message_dialog"), 1);
    EXPECT_TRUE(cloud.writes().empty());
    // Back from the background with a network, start-up goes on.
    d.system.connected = true;
    d.rt.set_paused(true);
    d.step();
    d.rt.set_paused(false);
    d.step();
    EXPECT_TRUE(d.until_element("change_name_dialog"));
}

TEST_F(ScreensFixture, ReturningStartsReachTheMenu) {
    struct Case {
        std::string what;
        bool connected;
        int latency;  // pumps each cloud answer waits (120: two seconds)
    };
    first_start("bo");
    device->frames(5);
    for (const Case& c : std::vector<Case>{{"network", true, 0},
                                           {"no network", false, 0},
                                           {"cloud answering in 2 s", true, 120}}) {
        SCOPED_TRACE(c.what);
        cloud.set_latency(c.latency);
        const std::size_t writes_before = cloud.writes().size();
        Device& d = boot(c.connected);
        // The bar's moves as (from, to); 5 and 10 come in one handler, so 5 is never seen
        // at a frame's end.
        std::set<std::pair<int, int>> moves;
        const bool reached = d.until(
            [&] {
                if (auto* bar = d.rt.find_first<ProgressBar>())
                    if (bar->t < 1 || bar->target == 100)
                        moves.insert({bar->oldTarget, bar->target});
                return d.rt.screen() == "menu";
            },
            3000);
        ASSERT_TRUE(reached) << "stuck on " << d.rt.screen();
        EXPECT_EQ(d.state.profile.nickname, "Bo");
        EXPECT_EQ(d.state.profile.imageUrl, "0");
        if (!c.connected) {
            // One move from 0 to 100 (and the bar at rest on 100 after it).
            EXPECT_EQ(moves, (std::set<std::pair<int, int>>{{0, 100}, {100, 100}}));
            EXPECT_EQ(cloud.writes().size(), writes_before);
        } else {
            EXPECT_EQ(moves, (std::set<std::pair<int, int>>{
                                 {5, 10}, {10, 50}, {50, 80}, {80, 100}, {100, 100}}));
        }
        cloud.set_latency(0);
        d.frames(130);
    }
}

TEST_F(ScreensFixture, TheNewerProfileWinsAtTheNextStart) {
    struct Case {
        std::string what;
        std::int64_t cloud_age_ms;  // the cloud copy's timestamp minus the device's
        std::int64_t expected_coin;
        std::string expected_cloud_name;
    };
    const std::vector<Case> cases = {
        {"changed on another device later: the cloud wins", 60'000, 777, "Other"},
        {"equal stamps: the cloud wins", 0, 777, "Other"},
        {"an older cloud copy loses", -60'000, 1500, "Ann"},
    };
    first_start();
    device->frames(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stamp of the device's stored copy, which the next start compares.
        storage::Profile local;
        {
            device.reset();
            files::NullLog log;
            storage::Storage st(files::DataFolder(dir), log);
            local.userFile = storage::user_file_name("uid-a");
            core::FakeClock clock(now_ms);
            (void)st.profiles.load_user_profile(local, 0, storage::Config{}, clock);
        }
        json p = json::parse(cloud.node("users/uid-a/profile"));
        p["timestamp"] = local.timestamp + c.cloud_age_ms;
        p["coin"] = 777;
        p["nickname"] = "Other";
        cloud.set_node("users/uid-a/profile", p.dump());
        Device& d = boot();
        ASSERT_TRUE(d.until_screen("menu"));
        d.frames(5);
        EXPECT_EQ(d.state.profile.coin, c.expected_coin);
        const json after = json::parse(cloud.node("users/uid-a/profile"));
        EXPECT_EQ(after["nickname"], c.expected_cloud_name);
        // Put the device's own copy back for the next case.
        d.state.profile.coin = 1500;
        d.state.profile.nickname = "Ann";
        save_and_send_profile(d.rt);
        d.frames(5);
    }
}

TEST_F(ScreensFixture, FacebookLinkOfAnotherAccountSwitchesToItsProfileAndClassicGames) {
    // User B played a Classic game on this device before; its Facebook account is linked.
    cloud.add_facebook_account("fb-token-b", "uid-b");
    facebook.succeed_with("fb-token-b");
    facebook.set_graph_answer(
        200, R"({"name":"Beatrix Kiddo Smith","picture":{"data":{"url":"http://pics/b.png"}}})");
    cloud.set_node(
        "users/uid-b",
        R"({"profile":{"timestamp":1690000000000,"nickname":"Bea","imageUrl":"5",)"
        R"("coin":4242,"trophy":1200,"prize":10,"weeklyPrize":0,"weeklyTrophy":0,)"
        R"("totalGame":"1,0,0,0,0,0,0,0,0,0,0,0,0,0,0","totalGuess":"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",)"
        R"("totalCompleted":"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0","totalWin":"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",)"
        R"("games":"","nextReward":0,"winCounter":0},"match":""})");
    {
        files::NullLog log;
        storage::Storage st(files::DataFolder(dir), log);
        storage::GameList list;
        list.gameSaveFile = files::file_name_for("game_", "uid-b", ".bin");
        core::Session s;
        core::FakeClock clock(now_ms);
        core::Random random(5);
        core::start_classic_session(s, "uid-b", 5, clock, random);
        ASSERT_TRUE(
            st.games.save_game(list, storage::saved_game_of(s), storage::opponent_of(s)).ok());
    }
    Device& d = first_start();
    d.frames(5);
    ASSERT_TRUE(d.press("settings_option"));
    ASSERT_EQ(d.rt.screen(), "settings");
    d.frames(30);
    ASSERT_TRUE(d.press("facebook_signin_button"));
    ASSERT_TRUE(d.until([&] { return d.state.games.totalGames == 1; }, 600));
    EXPECT_EQ(cloud.user_id(), "uid-b");
    EXPECT_EQ(d.state.settings.uid, "uid-b");
    EXPECT_EQ(d.state.settings.facebookSignIn, 1);
    EXPECT_EQ(d.state.profile.coin, 4242);
    EXPECT_EQ(d.state.profile.nickname, "Beatrix");  // the Facebook first name stays
    EXPECT_EQ(d.state.profile.imageUrl, "http://pics/b.png");
    EXPECT_EQ(d.state.games.data.front().p1.to_text(), "uid-b");
    EXPECT_EQ(d.rt.count("message_dialog"), 1);  // "Sign in with Facebook is successful"
    EXPECT_EQ(facebook.last_permissions, (std::vector<std::string>{"public_profile"}));

    // Signing out when the unlink succeeds keeps the user and shows nothing.
    while (d.rt.count("message_dialog") > 0 && d.press("message_ok_button")) d.frames(40);
    d.frames(40);
    ASSERT_TRUE(d.press("facebook_signin_button"));
    d.frames(5);
    EXPECT_EQ(d.state.settings.facebookSignIn, 0);
    EXPECT_EQ(cloud.user_id(), "uid-b");
    EXPECT_EQ(d.rt.count("message_dialog"), 0);
}

TEST_F(ScreensFixture, TheRatingPromptOpensOnceAfterFiveStarts) {
    first_start();  // start 1
    EXPECT_EQ(device->rt.count("rate_dialog"), 0);
    for (int start = 2; start <= 6; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Device& d = boot();
        ASSERT_TRUE(d.until_screen("menu"));
        d.step();
        EXPECT_EQ(d.rt.count("rate_dialog"), start == 5 ? 1 : 0);
        if (start != 5) continue;
        EXPECT_EQ(d.state.settings.rateCounter, 0);
        d.frames(40);
        ASSERT_TRUE(d.press("later_button"));
        d.frames(40);
        EXPECT_EQ(d.rt.count("rate_dialog"), 0);
        // Back at the menu in the same run: no second prompt.
        ASSERT_TRUE(d.press("settings_option"));
        d.frames(15);
        ASSERT_TRUE(d.press("back_button"));
        d.step();
        EXPECT_EQ(d.rt.screen(), "menu");
        EXPECT_EQ(d.rt.count("rate_dialog"), 0);
    }
}

TEST_F(ScreensFixture, AcceptingTheRatingPromptOpensTheStoreAndNeverAsksAgain) {
    first_start();
    for (int start = 2; start <= 5; ++start) boot().until_screen("menu");
    Device& d = *device;
    d.step();
    ASSERT_EQ(d.rt.count("rate_dialog"), 1);
    d.frames(40);
    ASSERT_TRUE(d.press("sure_button"));
    d.frames(40);
    EXPECT_NE(d.system.last_url.find("store"), std::string::npos);
    for (int start = 6; start <= 12; ++start) {
        Device& again = boot();
        ASSERT_TRUE(again.until_screen("menu"));
        again.step();
        EXPECT_EQ(again.rt.count("rate_dialog"), 0) << "start " << start;
    }
}

TEST_F(ScreensFixture, NameChangeAndAvatarPickSurviveARestart) {
    Device& d = first_start();
    d.frames(20);
    ASSERT_TRUE(d.press("player"));
    ASSERT_EQ(d.rt.screen(), "profile");
    d.frames(15);
    ASSERT_TRUE(d.press("pencil"));
    ASSERT_TRUE(d.until_element("edit_box"));
    d.frames(40);
    for (int i = 0; i < 3; ++i) d.key(engine::Key::backspace);
    d.type("zed");
    d.frames(2);
    ASSERT_TRUE(d.press("save_button"));
    d.frames(40);
    EXPECT_EQ(d.state.profile.nickname, "Zed");
    // The picker opens on the last chosen avatar; a flick toward the last card moves it on.
    ASSERT_TRUE(d.press("player_avatar"));
    ASSERT_TRUE(d.until_element("dark_layer"));
    auto* picker = d.rt.find_first<AvatarPicker>();
    ASSERT_NE(picker, nullptr);
    const float y = static_cast<float>(d.rt.metrics().centerY);
    d.rt.press(400, y);
    for (int f = 1; f <= 6; ++f) {
        d.rt.move(400 - 20.f * static_cast<float>(f), y);
        d.step();
    }
    d.rt.release(280, y);
    d.frames(150);
    const int chosen = picker->selectedIndex;
    EXPECT_GT(chosen, 0);
    ASSERT_TRUE(d.press("ok_button"));
    d.frames(3);
    EXPECT_EQ(d.state.profile.imageUrl, std::to_string(chosen));

    Device& again = boot(false);
    ASSERT_TRUE(again.until_screen("menu"));
    EXPECT_EQ(again.state.profile.nickname, "Zed");
    EXPECT_EQ(again.state.profile.imageUrl, std::to_string(chosen));
    EXPECT_EQ(again.state.settings.oriAvatarIndex, chosen);
}

}  // namespace
}  // namespace tavrik::screens

namespace tavrik::screens {
namespace {

using testing::Device;
using testing::ScreensFixture;

// From the game types on: the Classic card, then the 4-peg challenge's play button.
void play_a_classic_game(Device& d) {
    ASSERT_TRUE(d.until_screen("select_game"));
    d.frames(40);
    const auto& m = d.rt.metrics();
    d.tap(320, static_cast<float>(m.centerY) + 40 * static_cast<float>(m.adjustedScale));
    ASSERT_TRUE(d.until_screen("select_challenge"));
    d.frames(40);
    ASSERT_TRUE(d.press("dialog_play_button"));
    ASSERT_TRUE(d.until_screen("game"));
}

TEST_F(ScreensFixture, ASeededRunDealsTheSameCodeFromTheMenuEveryTime) {
    Device& d = first_start();
    d.frames(40);
    ASSERT_TRUE(d.press("play_button"));
    play_a_classic_game(d);
    const std::string first = d.state.session.own.code;
    ASSERT_FALSE(first.empty());
    Device& again = boot();
    ASSERT_TRUE(again.until_screen("menu"));
    again.frames(40);
    // The stored game is in the list now: a second one comes through its new-game button.
    ASSERT_TRUE(again.press("play_button"));
    ASSERT_TRUE(again.until_screen("game_list"));
    again.frames(30);
    ASSERT_TRUE(again.press("new_game_button"));
    play_a_classic_game(again);
    EXPECT_EQ(again.state.session.own.code, first);
}

TEST_F(ScreensFixture, BackFromTheBackgroundWhileTheConfigurationIsFetchedAsksForItAgain) {
    first_start();
    device->frames(5);
    cloud.set_latency(200);
    Device& d = boot();
    auto* loading = d.rt.find_first<LoadingController>();
    ASSERT_NE(loading, nullptr);
    d.frames(3);
    EXPECT_EQ(loading->progress, 0);
    d.rt.set_paused(true);
    d.step();
    d.rt.set_paused(false);
    d.step();
    EXPECT_EQ(loading->progress, 0);
    cloud.set_latency(0);
    // Both fetches answer; start-up still reaches the menu once.
    ASSERT_TRUE(d.until_screen("menu", 1500));
    // After the configuration, a return from the background changes nothing.
    Device& e = boot();
    ASSERT_TRUE(e.until([&] {
        return e.rt.find_first<LoadingController>() &&
               e.rt.find_first<LoadingController>()->progress >= 10;
    }));
    e.rt.set_paused(true);
    e.step();
    e.rt.set_paused(false);
    e.step();
    ASSERT_TRUE(e.until_screen("menu"));
}

TEST_F(ScreensFixture, TheMenuEndsEveryWatchAndFetchesAFreshIdentityToken) {
    Device& d = first_start();
    d.frames(40);
    ASSERT_TRUE(d.press("player"));
    cloud.watch("games/0_4/some-game");
    d.frames(2);
    ASSERT_EQ(cloud.watch_count(), 1u);
    d.state.screens.idToken.clear();
    ASSERT_TRUE(d.until_element("back_button"));
    d.frames(20);
    ASSERT_TRUE(d.press("back_button"));
    d.frames(3);
    ASSERT_EQ(d.rt.screen(), "menu");
    EXPECT_EQ(cloud.watch_count(), 0u);
    EXPECT_FALSE(d.state.screens.idToken.empty());
    // Without a network the menu asks for no token.
    d.state.screens.idToken.clear();
    d.system.connected = false;
    d.rt.goto_screen("menu");
    d.frames(3);
    EXPECT_TRUE(d.state.screens.idToken.empty());
}

}  // namespace
}  // namespace tavrik::screens
