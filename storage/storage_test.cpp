// The stores together over one folder, the way the loading screen starts a run.
#include "storage/storage.h"

#include <gtest/gtest.h>

#include "platform/files/file_io.h"
#include "platform/files/temp_folder.h"

namespace tavrik::storage {
namespace {

// Plays two runs of the game over one folder. The first sweeps a leftover temporary file, takes
// the built-in configuration, signs in, creates a profile and saves a game; the second builds new
// objects and must find the uid, profile and game again. Only the folder, the log and the clock
// are shared between the runs, so what the second one finds came from disk.
TEST(Storage, AFirstStartAndAReturnLeaveEveryFileInPlace) {
    files::TempFolder temp;
    files::MemoryLog log;
    core::FakeClock clock(1718445600000);
    // Named like the temporary file of a cut-short write; the sweep must remove it, and the exact
    // list of names below would show it if it stayed.
    ASSERT_TRUE(
        files::write_file_atomic(temp.file("user_u1.bin.tmp.AbCdEf"), "left by a crash").ok());
    {
        // The inner scope destroys this storage before the second run builds its own.
        Storage storage(files::DataFolder(temp.path()), log);
        Settings settings;
        Config config;
        SettingsPass pass = run_settings_pass(storage, settings, clock);
        EXPECT_EQ(pass.savedConfigText, k_builtin_config_text);
        EXPECT_EQ(pass.currentWeek, 24);
        EXPECT_TRUE(log.contains("removed 1 temporary files"));
        storage.config.choose_config(config, std::nullopt, pass.savedConfigText);
        // Sign-in gives the uid.
        settings.uid = "u1";
        ASSERT_TRUE(storage.settings.write_uid(settings.uid).ok());
        Profile profile;
        profile.userFile = user_file_name(settings.uid);
        EXPECT_TRUE(storage.profiles.load_user_profile(profile, settings.savedWeek, config, clock)
                        .newProfile);
        GameList games;
        games.gameSaveFile = game_file_name(settings.uid);
        storage.games.load_save_game(games);
        // The id is the uid "u1" followed by the clock's time in milliseconds.
        SavedGame game{.id = "u11718445600000",
                       .type = 0,
                       .color = 4,
                       .gameExpiry = -1,
                       .p1 = "u1",
                       .puzzle1 = "0,1,2,3"};
        ASSERT_TRUE(
            storage.games.save_game(games, game, OpponentInfo{"", "", config.initTrophy}).ok());
    }
    EXPECT_EQ(temp.names(), (std::vector<std::string>{"game_u1.bin", "tavrik.ini", "tavrik.key",
                                                      "tavrik_config.json", "user_u1.bin"}));
    // The next run reads it all back.
    Storage storage(files::DataFolder(temp.path()), log);
    Settings settings;
    (void)run_settings_pass(storage, settings, clock);
    EXPECT_EQ(settings.uid, "u1");
    // The first run stored 1, and with rate still 0 this start counts to 2.
    EXPECT_EQ(settings.rateCounter, 2);
    Profile profile;
    profile.userFile = user_file_name(settings.uid);
    EXPECT_TRUE(
        storage.profiles.load_user_profile(profile, settings.savedWeek, Config{}, clock).fromFile);
    EXPECT_EQ(profile.coin, 1500);
    GameList games;
    games.gameSaveFile = game_file_name(settings.uid);
    storage.games.load_save_game(games);
    EXPECT_EQ(games.totalGames, 1);
}

}  // namespace
}  // namespace tavrik::storage
