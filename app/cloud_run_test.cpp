// The tavrik program against a real tavrik-cloud on loopback: a run started with --cloud URL
// reaches that cloud through its one client (the new Classic game's "game" event is stored).
#include <gtest/gtest.h>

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
    const std::string dir = ::testing::TempDir() + "/tavrik_cloud_run";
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

}  // namespace
}  // namespace tavrik
