// The ledger in the profile file: every kind of entry round-trips, an older version's keys are
// kept as they were until the wallet takes them over, damaged entries are dropped and said,
// and pruning never forgets a game that is still listed.
#include "storage/ledger.h"

#include <gtest/gtest.h>

#include "platform/files/temp_folder.h"
#include "storage/game_store.h"
#include "storage/profile_store.h"
#include "storage/settings.h"

namespace tavrik::storage {
namespace {

using files::MapValue;

// The fake clock stands at this time, and load() passes the week of the same time as the saved
// week, so no load in these tests resets the weekly counters.
constexpr std::int64_t k_now = 1718445600000;

class LedgerFileTest : public ::testing::Test {
protected:
    // Each call fills a fresh Profile with only `userFile` set, as after a restart, so what comes
    // back was read from disk and not left over in memory. The first call in a test finds no file;
    // load_user_profile then sets the new-profile values and saves them at once, without a
    // "ledger" key because `kept` is false.
    Profile load() {
        Profile p;
        p.userFile = user_file_name("me");
        (void)profiles.load_user_profile(p, week_of_year(k_now), config, clock);
        return p;
    }

    // The order of these members matters, since they are built from top to bottom: `secure` needs
    // the folder and the log, and `profiles` keeps references to both `secure` and `log`.
    files::TempFolder temp;
    files::MemoryLog log;
    files::SecureMapFiles secure{files::DataFolder(temp.path()), log};
    ProfileStore profiles{secure, log};
    core::FakeClock clock{k_now};
    Config config;
};

TEST_F(LedgerFileTest, EveryKindOfEntryComesBackWhole) {
    Profile p = load();
    SavedGame waiting{.id = "me17", .type = 2, .color = 6, .gameExpiry = k_now, .p1 = "me"};
    waiting.puzzle2 = "1,2,3,4,5,0";
    const core::GameRecord record = game_record_of(waiting, {"3", "Ann", 1020});
    // Without this encode_profile leaves the whole ledger out of the file, and the comparison
    // below would fail.
    p.ledger.kept = true;
    // Between them the entries set each optional field except `opponentCoins`: a fee with its
    // record, a legacy fee with no coins, a moved fee, and a result with `winner` and `trophies`.
    p.ledger.entries = {
        {.key = fee_key("me17"),
         .coins = -900,
         .at = k_now,
         .game = "me17",
         .held = 900,
         .record = record},
        {.key = fee_key("old1"), .at = k_now - 5, .game = "old1", .held = 300, .legacy = true},
        {.key = moved_key("me18"), .at = k_now, .game = "me18", .to = "you19"},
        {.key = result_key("you19"),
         .coins = 0,
         .at = k_now,
         .game = "you19",
         .held = 600,
         .winner = 2,
         .trophies = 4},
        // Past what a stored number keeps exactly.
        {.key = video_key("v-1"), .coins = 9'007'199'254'740'993LL, .at = k_now},
    };
    ASSERT_TRUE(profiles.save_user_profile(p).ok());
    const Profile back = load();
    // The defaulted comparison covers each field of each entry, their order and `kept`. The last
    // entry's coins are 2^53 + 1; passed through a double they would come back as 9007199254740992
    // and fail here.
    EXPECT_EQ(back.ledger, p.ledger);
    // A dropped or half-read entry would leave a line in the log. The streamed message is
    // evaluated only when the check fails, so front() isn't called on an empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(LedgerFileTest, AnOlderVersionsKeysStayAsTheyWereUntilTakenOver) {
    // A profile file as an older version wrote it: no ledger, an owed refund, a settled game.
    Profile p = load();
    p.legacyRefunds = "1_4|me2";
    p.legacySettled = "me1";
    ASSERT_TRUE(profiles.save_user_profile(p).ok());
    // Reads the raw map past ProfileStore, because a Profile can't show which keys the file really
    // holds.
    const MapValue::Map stored = secure.load(user_file_name("me")).value();
    EXPECT_EQ(files::find(stored, "ledger"), nullptr)
        << "a ledger written now would say the takeover had happened";
    ASSERT_NE(files::find(stored, "refunds"), nullptr);
    EXPECT_EQ(files::find(stored, "refunds")->text(), "1_4|me2");
    EXPECT_EQ(files::find(stored, "settled")->text(), "me1");

    Profile back = load();
    EXPECT_FALSE(back.ledger.kept);
    EXPECT_EQ(back.legacyRefunds, "1_4|me2");
    EXPECT_EQ(back.legacySettled, "me1");

    // Taken over: the ledger is written and the old keys go.
    back.ledger.kept = true;
    // encode_profile writes these keys only when their text is not empty, and a save replaces the
    // whole file, so clearing them is what removes them.
    back.legacyRefunds.clear();
    back.legacySettled.clear();
    ASSERT_TRUE(profiles.save_user_profile(back).ok());
    const MapValue::Map after = secure.load(user_file_name("me")).value();
    EXPECT_NE(files::find(after, "ledger"), nullptr);
    EXPECT_EQ(files::find(after, "refunds"), nullptr);
    EXPECT_EQ(files::find(after, "settled"), nullptr);
    EXPECT_TRUE(load().ledger.kept);
}

TEST(LedgerDecode, DamagedEntriesAreDroppedAndSaid) {
    MapValue::List list;
    list.emplace_back("not a map");
    list.emplace_back(MapValue::Map{{"coins", MapValue("5")}, {"at", MapValue("1")}});
    // `at` is stored as a number here and as text elsewhere in the list; both forms have to read.
    list.emplace_back(MapValue::Map{
        {"key", MapValue("fee:a")}, {"coins", MapValue("-300")}, {"at", MapValue(7.0)}});
    // The second entry under "fee:a" must go and the first must stay, since a key stands for
    // something that happened once.
    list.emplace_back(MapValue::Map{
        {"key", MapValue("fee:a")}, {"coins", MapValue("-1")}, {"at", MapValue("8")}});
    list.emplace_back(MapValue::Map{
        {"key", MapValue("fee:b")}, {"coins", MapValue("oops")}, {"at", MapValue("8")}});
    // Only the record is damaged, so the entry and its -300 coins stay and just the record is left
    // out.
    list.emplace_back(MapValue::Map{{"key", MapValue("fee:c")},
                                    {"coins", MapValue("-300")},
                                    {"at", MapValue("9")},
                                    {"record", MapValue("not a record")}});
    std::vector<std::string> problems;
    const Ledger ledger = decode_ledger(MapValue(list), &problems);
    ASSERT_EQ(ledger.entries.size(), 2u);
    EXPECT_EQ(ledger.entries[0].key, "fee:a");
    EXPECT_EQ(ledger.entries[0].coins, -300);
    EXPECT_EQ(ledger.entries[0].at, 7);
    EXPECT_EQ(ledger.entries[1].key, "fee:c");
    EXPECT_FALSE(ledger.entries[1].record.has_value());
    // Four dropped entries (not a map, no key, a repeated key, unreadable coins) and one
    // unreadable record make five.
    EXPECT_EQ(problems.size(), 5u);
    EXPECT_TRUE(ledger.kept);

    problems.clear();
    EXPECT_TRUE(decode_ledger(MapValue("text"), &problems).entries.empty());
    EXPECT_EQ(problems.size(), 1u);
}

TEST(LedgerPrune, OldEntriesGoUnlessTheirGameIsStillListed) {
    // One millisecond past the limit, so age alone is enough to drop an entry that no listed game
    // protects.
    const std::int64_t old = k_now - k_ledger_keep_ms - 1;
    Ledger ledger;
    ledger.entries = {
        {.key = fee_key("gone"), .at = old, .game = "gone"},
        {.key = fee_key("listed"), .at = old, .game = "listed"},
        {.key = video_key("v"), .at = old},
        {.key = fee_key("young"), .at = k_now - 1000, .game = "young"},
    };
    // "gone" and the video entry leave: the first's game is not listed and the second has no game
    // at all.
    EXPECT_EQ(prune_ledger(ledger, k_now, {"listed"}), 2u);
    ASSERT_EQ(ledger.entries.size(), 2u);
    EXPECT_EQ(ledger.entries[0].key, fee_key("listed"));
    EXPECT_EQ(ledger.entries[1].key, fee_key("young"));

    // Past the cap the oldest go first, never a listed game's.
    Ledger full;
    // This entry is older than the 605 added below, so by age it would be the first to go; only
    // its listed game saves it.
    full.entries.push_back({.key = fee_key("listed"), .at = k_now - 10, .game = "listed"});
    for (std::size_t i = 0; i < k_ledger_max_entries + 5; ++i)
        full.entries.push_back({.key = video_key(std::to_string(i)), .at = k_now});
    // 1 + 605 entries are 606, six over the cap of 600. None is past the age limit, so the cap
    // alone drops them.
    EXPECT_EQ(prune_ledger(full, k_now, {"listed"}), 6u);
    EXPECT_EQ(full.entries.size(), k_ledger_max_entries);
    EXPECT_EQ(full.entries[0].key, fee_key("listed"));
    // The video entries share one time, so the tie falls to their order in the list: "0" to "5" go
    // and "6" is the first left.
    EXPECT_EQ(full.entries[1].key, video_key("6"));
}

}  // namespace
}  // namespace tavrik::storage
