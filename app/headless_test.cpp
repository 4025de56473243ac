// The tavrik program run headless: frames to a PNG, and a script with its state line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "core/clock.h"
#include "platform/files/debug_log.h"
#include "storage/storage.h"

namespace {

// Where this test process keeps its files: other checkouts run these same tests on the same
// machine at the same time, and must never share a folder or a script with this one.
std::string scratch_prefix() {
    return testing::TempDir() + "/tavrik_" + std::to_string(::getpid()) + "_";
}

// A fresh data folder for one run, so no test touches the user's own files.
std::string fresh_data_dir(const std::string& name) {
    const std::string dir = scratch_prefix() + name;
    std::filesystem::remove_all(dir);
    return dir;
}

std::string run(const std::string& args, int& status) {
    const std::string cmd = std::string(TAVRIK_EXE) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    status = p ? pclose(p) : -1;
    return out;
}

TEST(Headless, FramesToScreenshot) {
    const std::string png = scratch_prefix() + "title.png";
    std::filesystem::remove(png);
    int status = 0;
    const std::string out =
        run("--headless --data-dir " + fresh_data_dir("frames") + " --frames 5 --screenshot " + png,
            status);
    EXPECT_EQ(status, 0) << out;
    ASSERT_TRUE(std::filesystem::exists(png)) << out;
    EXPECT_GT(std::filesystem::file_size(png), 10'000u);
}

TEST(Headless, FirstStartWithoutANetworkShowsItsMessage) {
    const std::string script = scratch_prefix() + "first.script";
    std::ofstream(script) << "until element message_dialog 5\nstate\nuntil screen menu 0.1\n";
    int status = 0;
    const std::string out = run("--headless --offline --data-dir " + fresh_data_dir("first") +
                                    " --seed 1 --script " + script,
                                status);
    EXPECT_NE(out.find("{\"screen\":\"loading\",\"elements\":["), std::string::npos) << out;
    EXPECT_NE(out.find("\"name\":\"message_dialog\""), std::string::npos) << out;
    EXPECT_NE(out.find("script:3: until: screen 'menu' not reached within 0.1 s"),
              std::string::npos)
        << out;
    EXPECT_NE(status, 0);  // the failed until makes the run fail
}

TEST(Headless, BadOptionsExplainThemselves) {
    int status = 0;
    const std::string out = run("--classic 12", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("--classic needs a code length"), std::string::npos) << out;
}

TEST(Headless, ClassicGameIsStoredAndEachClosedRowWithIt) {
    // Four taps on the first tray peg fill the row (1080 x 1920 display: tray hole 0 of six
    // colours at (149.3, 1003.6)), then the guess; the row closes within two seconds.
    const std::string dir = fresh_data_dir("classic");
    const std::string script = scratch_prefix() + "classic.script";
    std::ofstream(script) << "wait 150\n"
                          << "tap 149 1003\ntap 149 1003\ntap 149 1003\ntap 149 1003\n"
                          << "wait 40\npress guess_button\nwait 120\n";
    int status = 0;
    const std::string out =
        run("--headless --data-dir " + dir + " --seed 3 --classic 4 --script " + script, status);
    EXPECT_EQ(status, 0) << out;

    tavrik::files::NullLog log;
    auto folder = tavrik::files::DataFolder::open(dir);
    ASSERT_TRUE(folder.ok());
    tavrik::storage::Storage storage(folder.value(), log);
    tavrik::storage::GameList list;
    list.gameSaveFile = "game_local.bin";
    storage.games.load_save_game(list);
    ASSERT_EQ(list.totalGames, 1) << out;
    const auto& game = list.data.front();
    EXPECT_EQ(game.type.to_text(), "0");
    EXPECT_EQ(game.progress1.to_text(), "0,0,0,0");
    EXPECT_EQ(game.p1.to_text(), "local");
    // The same new game as the Classic card's: an unknown opponent of the configured initial
    // trophies, and one more game started in its category.
    EXPECT_EQ(game.oppTrophy.as_int(), 1000);
    tavrik::storage::Profile profile;
    profile.userFile = "user_local.bin";
    tavrik::core::FakeClock clock(0);
    (void)storage.profiles.load_user_profile(profile, 0, tavrik::storage::Config{}, clock);
    EXPECT_EQ(profile.totalGameArray[0], 1);
}

TEST(Headless, ClassicStartsKeepToTheGameListsLimit) {
    // Nine stored games leave room for one more start; ten fill the list.
    const std::string dir = fresh_data_dir("limit");
    {
        tavrik::files::NullLog log;
        tavrik::storage::Storage storage(tavrik::files::DataFolder::open(dir).value(), log);
        tavrik::storage::GameList list;
        list.gameSaveFile = "game_local.bin";
        for (int i = 0; i < 9; ++i) {
            tavrik::storage::SavedGame g;
            g.id = "local" + std::to_string(1000 + i);
            g.p1 = "local";
            g.puzzle1 = "0,1,2,3";
            g.status1 = 1;
            g.gameOn = 1;
            ASSERT_TRUE(storage.games.save_game(list, g, {}).ok());
        }
    }
    int status = 0;
    std::string out =
        run("--headless --offline --data-dir " + dir + " --classic 4 --frames 2", status);
    EXPECT_EQ(status, 0) << out;
    out = run("--headless --offline --data-dir " + dir + " --classic 4 --frames 2", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("Maximum 10 active games are allowed"), std::string::npos) << out;

    tavrik::files::NullLog log;
    tavrik::storage::Storage storage(tavrik::files::DataFolder::open(dir).value(), log);
    tavrik::storage::GameList list;
    list.gameSaveFile = "game_local.bin";
    storage.games.load_save_game(list);
    EXPECT_EQ(list.totalGames, 10);
}

TEST(Headless, AWonClassicGameIsSettledAndLeavesTheList) {
    // The screenshot's game: five pegs broken in six guesses, its prize counted.
    std::ifstream shot(std::string(TAVRIK_SOURCE_DIR) + "/game/shots/game_complete.txt");
    ASSERT_TRUE(shot.good());
    const std::string script = scratch_prefix() + "won.script";
    {
        std::ofstream out(script);
        std::string line;
        while (std::getline(shot, line))
            if (line.rfind("shot ", 0) != 0) out << line << "\n";
        out << "state\n";
    }
    const std::string dir = fresh_data_dir("won");
    int status = 0;
    const std::string out =
        run("--headless --offline --data-dir " + dir + " --classic 5 --seed 5 --script " + script,
            status);
    EXPECT_EQ(status, 0) << out;
    for (const char* member :
         {"\"gameState\":2", "\"coin\":2000", "\"prize\":500", "\"weeklyPrize\":500",
          "\"winCounter\":5", "\"totalCompleted\":\"0,1,0,0,0,0,0,0,0,0,0,0,0,0,0\"",
          "\"totalGuess\":\"0,6,0,0,0,0,0,0,0,0,0,0,0,0,0\"",
          "\"totalWin\":\"0,1,0,0,0,0,0,0,0,0,0,0,0,0,0\""})
        EXPECT_NE(out.find(member), std::string::npos) << member << " missing from " << out;

    tavrik::files::NullLog log;
    tavrik::storage::Storage storage(tavrik::files::DataFolder::open(dir).value(), log);
    tavrik::storage::GameList list;
    list.gameSaveFile = "game_local.bin";
    storage.games.load_save_game(list);
    EXPECT_EQ(list.totalGames, 0) << "a settled Classic game leaves the list";
}

TEST(Headless, AClassicStartInANewWeekResetsTheWeeklyCounters) {
    // The last run was in another week, with weekly prize and trophies counted: a start
    // straight into a Classic game resets them as the loading screen does.
    const std::string dir = fresh_data_dir("week");
    int status = 0;
    std::string out =
        run("--headless --offline --data-dir " + dir + " --classic 4 --frames 2", status);
    ASSERT_EQ(status, 0) << out;
    const tavrik::core::SystemClock clock;
    const int this_week = tavrik::storage::week_of_year(clock.now_ms());
    {
        tavrik::files::NullLog log;
        tavrik::storage::Storage storage(tavrik::files::DataFolder::open(dir).value(), log);
        tavrik::storage::Profile profile;
        profile.userFile = "user_local.bin";
        (void)storage.profiles.load_user_profile(profile, this_week, {}, clock);
        profile.weeklyPrize = 700;
        profile.weeklyTrophy = 40;
        ASSERT_TRUE(storage.profiles.save_user_profile(profile).ok());
    }
    {
        const std::string ini_path = dir + "/tavrik.ini";
        std::ifstream in(ini_path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string key = "current_week=" + std::to_string(this_week);
        const std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, key.size(), "current_week=" + std::to_string(this_week % 52 + 1));
        std::ofstream(ini_path, std::ios::trunc) << text;
    }
    const std::string script = scratch_prefix() + "week.script";
    std::ofstream(script) << "wait 2\nstate\n";
    out = run("--headless --offline --data-dir " + dir + " --classic 4 --script " + script, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\"weeklyPrize\":0"), std::string::npos) << out;
    EXPECT_NE(out.find("\"weeklyTrophy\":0"), std::string::npos) << out;
}

TEST(Headless, StateLineShowsTheProfile) {
    // A first run makes a new profile with the built-in configuration's coins and trophies.
    const std::string script = scratch_prefix() + "profile.script";
    std::ofstream(script) << "wait 2\nstate\n";
    int status = 0;
    const std::string out = run("--headless --data-dir " + fresh_data_dir("profile") +
                                    " --offline --classic 4 --script " + script,
                                status);
    EXPECT_EQ(status, 0) << out;
    for (const char* member : {"\"coin\":1500", "\"trophy\":1000", "\"prize\":0",
                               "\"winCounter\":0", "\"nextReward\":", "\"gameState\":"})
        EXPECT_NE(out.find(member), std::string::npos) << member << " missing from " << out;
}

}  // namespace
