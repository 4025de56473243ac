// The tavrik program against a real tavrik-cloud on loopback: a run started with --cloud URL
// reaches that cloud through its one client (the new Classic game's "game" event is stored).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "online/test_cloud.h"

namespace tavrik {
namespace {

TEST(TavrikWithACloud, TheRunTalksToTheCloudItWasGiven) {
    online::testing::Cloud cloud;
    ASSERT_FALSE(cloud.url().empty());
    const std::string dir =
        ::testing::TempDir() + "/tavrik_cloud_run_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    // The script comes on stdin, a frame at a time, for as long as the test waits.
    const std::string cmd = std::string(TAVRIK_EXE) + " --headless --data-dir " + dir +
                            " --classic 6 --cloud " + cloud.url() + " --script - > /dev/null 2>&1";
    FILE* game = popen(cmd.c_str(), "w");
    ASSERT_NE(game, nullptr);
    std::vector<std::pair<std::string, nlohmann::json>> events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::fputs("wait 1\n", game);
        std::fflush(game);
        events = cloud.events();
        if (!events.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pclose(game);
    ASSERT_EQ(events.size(), 1u) << "the cloud never heard from the game";
    EXPECT_EQ(events[0].first, "game");
    EXPECT_EQ(events[0].second["category"], "0_6");
    EXPECT_TRUE(events[0].second["rematch"].is_number_float());
    EXPECT_EQ(events[0].second["rematch"], 0.0);
}

// A first start driven by a script that waits on the cloud in real time (`until`): the name,
// the avatar and the menu, with the new user's profile in the cloud.
TEST(TavrikWithACloud, AScriptedFirstStartWaitsOnTheCloudAndReachesTheMenu) {
    online::testing::Cloud cloud;
    ASSERT_FALSE(cloud.url().empty());
    const std::string dir =
        ::testing::TempDir() + "/tavrik_cloud_first_start_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    const std::string script = dir + ".script";
    {
        FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "until element edit_box 30\nwait 40\ntype ann\nwait 2\npress save_button\n"
            "until element ok_button 10\nwait 5\npress ok_button\nuntil screen menu 10\n"
            "wait 30\nstate\n",
            f);
        std::fclose(f);
    }
    const std::string cmd = std::string(TAVRIK_EXE) + " --headless --data-dir " + dir +
                            " --cloud " + cloud.url() + " --seed 2 --script " + script + " 2>&1";
    FILE* game = popen(cmd.c_str(), "r");
    ASSERT_NE(game, nullptr);
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, game)) out += buf;
    const int status = pclose(game);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("script:"), std::string::npos) << out;
    EXPECT_NE(out.find("{\"screen\":\"menu\""), std::string::npos) << out;
    const nlohmann::json users = cloud.admin_get("users");
    ASSERT_TRUE(users.is_object()) << users;
    ASSERT_EQ(users.size(), 1u) << users;
    // The name went out long before the run ended; the avatar's write may still have been on
    // its way, so the picture is checked on the state line.
    EXPECT_EQ(users.begin().value()["profile"]["nickname"], "Ann");
    EXPECT_NE(out.find("\"imageUrl\":\"0\""), std::string::npos) << out;
}

}  // namespace
}  // namespace tavrik
