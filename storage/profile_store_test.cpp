// The profile store: a new profile, every key's stored kind, round trips, the weekly reset,
// statistics strings, and files that can't be read, also across a switch of users.
#include "storage/profile_store.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/files/file_io.h"
#include "platform/files/temp_folder.h"
#include "storage/settings.h"

namespace tavrik::storage {
namespace {

using files::MapValue;
using Kind = MapValue::Kind;

constexpr std::int64_t k_now = 1718445600000;  // 2024-06-15 10:00 UTC, ISO week 24

// Each test starts with an empty temporary folder and a session profile for user "me" that nothing
// has been loaded into yet. Tests drive the store through load() and check the file through
// stored(), or write the file directly to set up states such as a damaged one.
class ProfileStoreTest : public ::testing::Test {
protected:
    ProfileStoreTest() { profile.userFile = user_file_name("me"); }

    // Reads through the map layer and not through the store, so a check sees what reached the
    // file. A file that can't be read fails the test and gives an empty map.
    MapValue::Map stored(const std::string& name) {
        auto map = secure.load(name);
        EXPECT_TRUE(map.ok());
        return map.ok() ? *map : MapValue::Map{};
    }
    // Week 24 is the week of the clock, so a plain load() leaves the weekly counters alone; a test
    // of the reset passes another week.
    ProfileLoad load(int savedWeek = 24) {
        return store.load_user_profile(profile, savedWeek, config, clock);
    }

    // The order of these members matters: they are built from top to bottom, and secure needs temp
    // and log, store needs secure and log. They are destroyed in reverse, so store goes before
    // what it refers to.
    files::TempFolder temp;
    files::MemoryLog log;
    files::SecureMapFiles secure{files::DataFolder(temp.path()), log};
    ProfileStore store{secure, log};
    // The extra 123 ms show that a new profile's times are cut to whole seconds: the expected
    // values are computed from k_now alone.
    core::FakeClock clock{k_now + 123};
    Config config;
    Profile profile;
};

TEST_F(ProfileStoreTest, FirstStartMakesANewProfileAndWritesEveryKeyWithItsKind) {
    profile.nickname = "Ana";  // the session's value stays
    ProfileLoad result = load();
    EXPECT_TRUE(result.newProfile);
    EXPECT_TRUE(result.saved.ok());
    struct Case {
        const char* key;
        Kind kind;
        MapValue value;
    };
    const Case cases[] = {
        {"timestamp", Kind::number, static_cast<double>(k_now - 946'080'000'000LL)},
        {"nickname", Kind::text, "Ana"},
        {"imageUrl", Kind::text, ""},
        {"coin", Kind::number, 1500},
        {"trophy", Kind::number, 1000},
        {"prize", Kind::number, 0},
        {"weeklyPrize", Kind::number, 0},
        {"weeklyTrophy", Kind::number, 0},
        {"totalGame", Kind::text, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"totalGuess", Kind::text, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"totalCompleted", Kind::text, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"totalWin", Kind::text, "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"games", Kind::text, ""},
        {"nextReward", Kind::number, static_cast<double>(k_now + 8 * 3600 * 1000)},
        {"winCounter", Kind::number, 0},
    };
    MapValue::Map map = stored("user_me.bin");
    // An ASSERT, since the loop indexes cases by the map's size and a longer map would run past
    // its end. The count is 15 and not 16 because "refunds" is stored only when a refund is owed.
    ASSERT_EQ(map.size(), 15u);
    for (std::size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(map[i].key, cases[i].key);  // in the order of save_user_profile's arguments
        EXPECT_EQ(map[i].value.kind(), cases[i].kind) << cases[i].key;
        EXPECT_EQ(map[i].value, cases[i].value) << cases[i].key;
    }
    EXPECT_EQ(profile.timestamp % 1000, 0);
}

TEST_F(ProfileStoreTest, ASavedProfileLoadsBackWhole) {
    (void)load();
    profile.nickname = "Bo";
    profile.imageUrl = "7";
    profile.coin = 4321;
    profile.trophy = 1090;
    profile.totalPrize = 15000;
    profile.weeklyPrize = 2500;
    profile.weeklyTrophy = 30;
    profile.totalGameArray[7] = 3;
    profile.totalWinArray[7] = 1;
    profile.totalGuessArray[0] = 9;
    profile.gameString = "1_6|g1,2_4|g2";
    profile.nextRewardTime = k_now + 5000;
    profile.winCounter = 11;
    profile.timestamp = k_now;
    // The arrays were changed directly and the strings are their stored form, so the strings must
    // be rebuilt before the save; totalGameString would still be all zeros.
    update_stats_string(profile);
    ASSERT_TRUE(store.save_user_profile(profile).ok());

    Profile fresh;
    fresh.userFile = profile.userFile;
    ProfileLoad result = store.load_user_profile(fresh, 24, config, clock);
    EXPECT_TRUE(result.fromFile);
    EXPECT_FALSE(result.weeklyReset);
    // The defaulted comparison covers every member, so the arrays split from the strings must
    // match too, and so must heldFile, which both a save and a load set.
    EXPECT_EQ(fresh, profile);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ProfileStoreTest, ANewWeekResetsTheWeeklyCountersOnly) {
    (void)load();
    profile.weeklyPrize = 500;
    profile.weeklyTrophy = 20;
    profile.totalPrize = 900;
    ASSERT_TRUE(store.save_user_profile(profile).ok());
    // The clock stands in week 24, so a saved week of 23 counts as a new week.
    ProfileLoad result = load(23);
    EXPECT_TRUE(result.weeklyReset);
    EXPECT_EQ(profile.weeklyPrize, 0);
    EXPECT_EQ(profile.weeklyTrophy, 0);
    EXPECT_EQ(profile.totalPrize, 900);
    EXPECT_EQ(*files::find(stored("user_me.bin"), "weeklyPrize"), MapValue(0));
}

TEST_F(ProfileStoreTest, TheSameWeekNumberAYearLaterIsNoReset) {
    (void)load();
    profile.weeklyPrize = 500;
    ASSERT_TRUE(store.save_user_profile(profile).ok());
    // 364 days are exactly 52 weeks. Only the week numbers are compared, so 24 against 24 gives no
    // reset.
    clock.set_ms(k_now + 364LL * 86'400'000);  // 2025-06-14, week 24 again
    ASSERT_EQ(week_of_year(clock.now_ms()), 24);
    EXPECT_FALSE(load(24).weeklyReset);
    EXPECT_EQ(profile.weeklyPrize, 500);
}

TEST_F(ProfileStoreTest, NumbersStoredAsTextAreRead) {
    // Written past the store, with three of the fifteen keys: two numbers stored as text, and a
    // fraction that is cut and not rounded, 1100.9 to 1100.
    ASSERT_TRUE(secure
                    .save("user_me.bin",
                          {{"coin", "2500"}, {"trophy", 1100.9}, {"timestamp", "1700000000000"}})
                    .ok());
    (void)load();
    EXPECT_EQ(profile.coin, 2500);
    EXPECT_EQ(profile.trophy, 1100);
    EXPECT_EQ(profile.timestamp, 1700000000000);
    // The missing keys kept the session's values and were reported.
    EXPECT_TRUE(log.contains("\"nickname\" is missing"));
    EXPECT_TRUE(log.contains("\"winCounter\" is missing"));
}

TEST_F(ProfileStoreTest, StatisticsStringsAndArraysAgree) {
    (void)load();
    profile.totalGameArray[0] += 1;  // a 4-peg Classic game started
    update_stats_string(profile);
    EXPECT_EQ(profile.totalGameString, "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    // Each game type has five slots, one per peg count from 4 up: type 1 with 6 pegs is 1 * 5 + 2
    // = 7, the eighth number.
    profile.totalWinArray[1 * 5 + (6 - 4)] += 1;  // a 6-peg Common game won
    update_stats_string(profile);
    EXPECT_EQ(profile.totalWinString, "0,0,0,0,0,0,0,1,0,0,0,0,0,0,0");
}

TEST_F(ProfileStoreTest, DamagedStatisticsStringsAreRepaired) {
    struct Case {
        const char* stored;
        const char* repaired;
    };
    const Case cases[] = {
        {"1,2,3", "1,2,3,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
        {"1,x,3,4,5,6,7,8,9,10,11,12,13,14,15", "1,0,3,4,5,6,7,8,9,10,11,12,13,14,15"},
        {"1.9,2,3,4,5,6,7,8,9,10,11,12,13,14,15", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"},
    };
    for (const auto& c : cases) {
        profile.totalGuessString = c.stored;
        log.lines.clear();
        split_stats_strings(profile);
        EXPECT_EQ(profile.totalGuessString, c.repaired) << c.stored;
        // Comparing one character is enough because each repaired string here begins with a
        // one-digit number.
        EXPECT_EQ(profile.totalGuessArray[0], c.repaired[0] - '0') << c.stored;
    }
}

TEST_F(ProfileStoreTest, AnUnreadableFileKeepsTheSessionsOwnProfile) {
    (void)load();
    profile.coin = 777;
    ASSERT_TRUE(store.save_user_profile(profile).ok());
    profile.coin = 778;  // changed in the session since
    ASSERT_TRUE(files::write_file_atomic(temp.file("user_me.bin"), "tampered").ok());
    // heldFile equals userFile here, so the session's values survive, and the save that ends the
    // load puts 778, which was not saved before, into a new file.
    ProfileLoad result = load();
    EXPECT_FALSE(result.fromFile);
    EXPECT_FALSE(result.newProfile);
    EXPECT_EQ(profile.coin, 778);
    EXPECT_EQ(*files::find(stored("user_me.bin"), "coin"), MapValue(778));
    EXPECT_EQ(files::read_file(temp.file("user_me.bin.bad"), 100).value_or(""), "tampered");
}

TEST_F(ProfileStoreTest, AnUnreadableFileOnTheFirstLoadGivesANewProfileNotZeros) {
    // An empty file exists but can't be read, which is not the same as no file. heldFile is still
    // "", so the session has no values of this user to keep.
    ASSERT_TRUE(files::write_file_atomic(temp.file("user_me.bin"), "").ok());
    ProfileLoad result = load();
    EXPECT_TRUE(result.newProfile);
    EXPECT_EQ(profile.coin, 1500);
    EXPECT_EQ(profile.timestamp, k_now - 946'080'000'000LL);  // any cloud copy wins at sign-in
    EXPECT_TRUE(log.contains("starting from a new profile"));
}

TEST_F(ProfileStoreTest, SwitchingUsersNeverCopiesOneUsersProfileIntoAnother) {
    (void)load();
    profile.coin = 99999;
    ASSERT_TRUE(store.save_user_profile(profile).ok());
    // Another account signs in; its file exists but can't be read.
    ASSERT_TRUE(files::write_file_atomic(temp.file("user_other.bin"), "damaged").ok());
    // heldFile still names user_me.bin, so the load can tell that the 99999 coins belong to
    // another user and must not be saved under this name.
    profile.userFile = user_file_name("other");
    (void)load();
    EXPECT_EQ(profile.coin, 1500);
    EXPECT_EQ(*files::find(stored("user_other.bin"), "coin"), MapValue(1500));
    // A user never seen on this device gets a new profile; the others' files stay.
    profile.userFile = user_file_name("third");
    EXPECT_TRUE(load().newProfile);
    EXPECT_EQ(*files::find(stored("user_me.bin"), "coin"), MapValue(99999));
    // Back to the first user: its own file.
    profile.userFile = user_file_name("me");
    ProfileLoad back = load();
    EXPECT_TRUE(back.fromFile);
    // The coins the session held just before this load, which were the third user's.
    EXPECT_EQ(back.previousCoin, 1500);
    EXPECT_EQ(profile.coin, 99999);
}

TEST_F(ProfileStoreTest, ASaveThatFailsIsReported) {
    // An empty file name makes the save fail; the failure is both returned and logged.
    profile.userFile = "";
    EXPECT_FALSE(store.save_user_profile(profile).ok());
    EXPECT_TRUE(log.contains("SAVE: save_user_profile"));
}

}  // namespace
}  // namespace tavrik::storage
