// The tavrik program, scripted against a real tavrik-cloud on loopback, through the new-game
// flow: menu, game types, challenges, an 8-peg Classic game; then, at the next start, the
// game list reopening it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "online/test_cloud.h"

namespace tavrik {
namespace {

// Runs the program over `dir` with the script; returns what it printed and its status.
std::string run_script(const std::string& dir, const std::string& url, const std::string& lines,
                       int& status) {
    const std::string script = dir + ".script";
    std::ofstream(script) << lines;
    const std::string cmd = std::string(TAVRIK_EXE) + " --headless --data-dir " + dir +
                            " --cloud " + url + " --seed 4 --script " + script + " 2>&1";
    FILE* game = popen(cmd.c_str(), "r");
    if (!game) return "cannot start " + cmd;
    std::string out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, game)) out += buf;
    status = pclose(game);
    return out;
}

TEST(TavrikWithACloud, AClassicGameThroughTheMenuAndTheCardsReopensFromTheList) {
    online::testing::Cloud cloud;
    ASSERT_FALSE(cloud.url().empty());
    const std::string dir = ::testing::TempDir() + "/tavrik_flow_run_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    // 1080 x 1920: the cards' band is at y 607, the centred card's play button at y 770.
    std::string first =
        "until element edit_box 30\nwait 40\ntype ann\nwait 2\npress save_button\n"
        "until element ok_button 10\nwait 5\npress ok_button\nuntil screen menu 10\n"
        "wait 40\npress play_button\nuntil screen select_game 5\nwait 40\n"
        "drag 600 607 200 607 30\nwait 110\n"  // a swipe that ends over a card chooses none
        "state\ndrag 200 607 600 607 30\nwait 110\n"
        "tap 320 607\nuntil screen select_challenge 5\nwait 40\n";
    for (int i = 0; i < 4; ++i) first += "drag 600 607 200 607 30\nwait 110\n";
    first += "tap 320 770\nuntil screen game 5\nwait 5\nstate\n";
    int status = 0;
    std::string out = run_script(dir, cloud.url(), first, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("script:"), std::string::npos) << out;
    EXPECT_NE(out.find("{\"screen\":\"select_game\""), std::string::npos) << out;
    const auto game_line = out.find("{\"screen\":\"game\"");
    ASSERT_NE(game_line, std::string::npos) << out;
    EXPECT_NE(out.find("\"colorNum\":8", game_line), std::string::npos) << out;
    EXPECT_NE(out.find("\"gameType\":0", game_line), std::string::npos) << out;
    const auto id_at = out.find("\"gameId\":\"", game_line);
    ASSERT_NE(id_at, std::string::npos);
    const std::string id = out.substr(id_at, out.find(',', id_at) - id_at);

    // The next start: the play button leads to the list, whose row opens the same game.
    const std::string second =
        "until screen menu 30\nwait 40\npress play_button\nuntil screen game_list 5\n"
        "wait 60\npress game_list_row\nuntil screen game 5\nwait 5\nstate\n";
    out = run_script(dir, cloud.url(), second, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("script:"), std::string::npos) << out;
    const auto reopened = out.find("{\"screen\":\"game\"");
    ASSERT_NE(reopened, std::string::npos) << out;
    EXPECT_NE(out.find(id, reopened), std::string::npos) << id << "\n" << out;
}

}  // namespace
}  // namespace tavrik
