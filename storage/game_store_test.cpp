// The game list store: what each operation writes under every key and of which kind, the
// order of the list, deleting, the switch of users, and files that can't be read or written.
#include "storage/game_store.h"

#include <gtest/gtest.h>

#include "platform/files/file_io.h"
#include "platform/files/temp_folder.h"

namespace tavrik::storage {
namespace {

using files::MapValue;
using Kind = MapValue::Kind;

// The tests run a real GameListStore over encrypted files in a temporary folder, with its log kept
// in memory. A typical test changes the list through the store, then checks two results: the table
// in `list` and the file as read back by `stored_records`, which goes around the store's own
// decoding. `two_player` and `classic` supply games of type 1 and type 0, the difference that a
// switch of users acts on. Which file an operation touches depends on the `gameSaveFile` of the
// list passed in, so one store can serve several users' lists in one test.
SavedGame two_player(std::string id) {
    return SavedGame{.id = std::move(id),
                     .type = 1,
                     .color = 6,
                     .gameExpiry = 1718000000000,
                     .rematch = 2,
                     .p1 = "me",
                     .puzzle1 = "1,2,3,4,5,6",
                     .progress1 = "0,0,0,0,0,0",
                     .time1 = 35,
                     .status1 = 1,
                     .p2 = "you",
                     .puzzle2 = "1,2,3,4,5,6",
                     .progress2 = "",
                     .time2 = 0,
                     .status2 = 0,
                     .gameOn = 1};
}

// Only `type` 0 makes this a Classic game to the store. The fields not named here keep the
// SavedGame defaults, so the opponent's side is empty text and zero time, and `progress1` is ""
// until a test sets it.
SavedGame classic(std::string id) {
    SavedGame g{.id = std::move(id),
                .type = 0,
                .color = 4,
                .gameExpiry = -1,
                .p1 = "me",
                .puzzle1 = "0,1,2,3"};
    g.status2 = 2;
    g.gameOn = 1;
    return g;
}

const OpponentInfo k_opponent{"https://pics.example/you.png", "You", 1234};

// gtest builds a new fixture for each test, so every test starts with an empty folder, an empty
// log and an empty table.
class GameStoreTest : public ::testing::Test {
protected:
    // Without this the list would still name the initial file used before a uid is known. "me" is
    // the signed-in user unless a test switches.
    GameStoreTest() { list.gameSaveFile = game_file_name("me"); }

    // The records as stored in the file, decoded without the store.
    MapValue::List stored_records() {
        auto map = secure.load(list.gameSaveFile);
        // This has to be EXPECT and a plain return, because gtest's ASSERT macros only compile in
        // functions that return void.
        EXPECT_TRUE(map.ok()) << (map.ok() ? "" : map.error().message);
        if (!map.ok()) return {};
        const MapValue* records = files::find(*map, "default");
        EXPECT_TRUE(records && records->is_list());
        return records && records->is_list() ? records->list() : MapValue::List{};
    }
    std::string file_bytes() {
        return files::read_file(temp.file(list.gameSaveFile), 1 << 20).value_or("(none)");
    }
    std::vector<std::string> ids() {
        // Walks `totalGames` rather than the size of `data`, which is the range readers of the
        // table may use.
        std::vector<std::string> out;
        for (int i = 0; i < list.totalGames; ++i)
            out.push_back(list.data[static_cast<std::size_t>(i)].id.to_text());
        return out;
    }

    struct Expect {
        const char* key;
        Kind kind;
        MapValue value;
    };
    // A failed ASSERT in here leaves only this helper; the calling test carries on with its next
    // line.
    void expect_record(const MapValue& record, const std::vector<Expect>& expected) {
        ASSERT_TRUE(record.is_map());
        // Together with an expected list naming all 19 keys, the size check proves that nothing is
        // missing and nothing extra was stored.
        EXPECT_EQ(record.map().size(), 19u);
        for (const auto& e : expected) {
            const MapValue* value = files::find(record.map(), e.key);
            ASSERT_NE(value, nullptr) << e.key;
            // The kind is checked apart from the value so that a number 1 stored where the text
            // "1" belongs is reported by key and kind.
            EXPECT_EQ(value->kind(), e.kind)
                << e.key << " is a " << files::to_string(value->kind());
            EXPECT_EQ(*value, e.value) << e.key;
        }
    }

    // The order of these members matters: `secure` is built from `temp` and `log`, and `store`
    // from `secure` and `log`. Destruction runs in reverse, so the store goes before the objects
    // it holds references to.
    files::TempFolder temp;
    files::MemoryLog log;
    files::SecureMapFiles secure{files::DataFolder(temp.path()), log};
    GameListStore store{secure, log};
    GameList list;
};

TEST_F(GameStoreTest, SaveGameWritesEveryKeyAsText) {
    ASSERT_TRUE(store.save_game(list, two_player("g1"), k_opponent).ok());
    auto records = stored_records();
    ASSERT_EQ(records.size(), 1u);
    // The numbers of SavedGame come back as decimal text: `time1` 35 is "35", and the 13-digit
    // `gameExpiry` keeps all its digits with no exponent.
    expect_record(records[0], {
                                  {"id", Kind::text, "g1"},
                                  {"type", Kind::text, "1"},
                                  {"color", Kind::text, "6"},
                                  {"gameExpiry", Kind::text, "1718000000000"},
                                  {"rematch", Kind::text, "2"},
                                  {"p1", Kind::text, "me"},
                                  {"puzzle1", Kind::text, "1,2,3,4,5,6"},
                                  {"progress1", Kind::text, "0,0,0,0,0,0"},
                                  {"time1", Kind::text, "35"},
                                  {"status1", Kind::text, "1"},
                                  {"p2", Kind::text, "you"},
                                  {"puzzle2", Kind::text, "1,2,3,4,5,6"},
                                  {"progress2", Kind::text, ""},
                                  {"time2", Kind::text, "0"},
                                  {"status2", Kind::text, "0"},
                                  {"gameOn", Kind::text, "1"},
                                  {"oppPhoto", Kind::text, "https://pics.example/you.png"},
                                  {"oppName", Kind::text, "You"},
                                  {"oppTrophy", Kind::text, "1234"},
                              });
    EXPECT_EQ(list.totalGames, 1);
    // The table is rebuilt from the stored records, so its trophies are the text "1234" too, not
    // the number passed in.
    EXPECT_EQ(list.data[0].oppTrophy, core::FieldValue("1234"));
}

TEST_F(GameStoreTest, UpdateGameTakesTheCloudStateAndKeepsTypeColorAndRematch) {
    ASSERT_TRUE(store.save_game(list, two_player("g1"), k_opponent).ok());
    // CloudGame has no type, color or rematch, so the 1, 6 and 2 saved above can only survive if
    // the update changes the stored record instead of building a new one. Nearly every other field
    // differs from the saved game, which makes a field left behind visible.
    CloudGame cloud{.id = "g1",
                    .gameExpiry = core::FieldValue::from_number(1718086400000.0),
                    .p1 = "me",
                    .puzzle1 = "6,5,4,3,2,1",
                    .progress1 = "1,1,1,1,1,1:2,2,2,2,2,2",
                    .time1 = 80,
                    .status1 = 2,
                    .p2 = "you",
                    .puzzle2 = "6,5,4,3,2,1",
                    .progress2 = "3,3,3,3,3,3",
                    .time2 = 12,
                    .status2 = 1,
                    .gameOn = 1,
                    .oppName = "Yo",
                    .oppPhoto = "",
                    .oppTrophy = 1250};
    ASSERT_TRUE(store.update_game(list, cloud).ok());
    auto records = stored_records();
    ASSERT_EQ(records.size(), 1u);
    // Two rules show here besides the kept fields: `gameExpiry` turns from text into a number
    // while `oppTrophy` stays text, and the empty `oppPhoto` replaces the stored picture, since an
    // empty text counts as a value and not as "leave alone".
    expect_record(records[0], {
                                  {"id", Kind::text, "g1"},
                                  {"type", Kind::text, "1"},
                                  {"color", Kind::text, "6"},
                                  {"rematch", Kind::text, "2"},
                                  {"gameExpiry", Kind::number, 1718086400000.0},
                                  {"p1", Kind::text, "me"},
                                  {"puzzle1", Kind::text, "6,5,4,3,2,1"},
                                  {"progress1", Kind::text, "1,1,1,1,1,1:2,2,2,2,2,2"},
                                  {"time1", Kind::text, "80"},
                                  {"status1", Kind::text, "2"},
                                  {"p2", Kind::text, "you"},
                                  {"puzzle2", Kind::text, "6,5,4,3,2,1"},
                                  {"progress2", Kind::text, "3,3,3,3,3,3"},
                                  {"time2", Kind::text, "12"},
                                  {"status2", Kind::text, "1"},
                                  {"gameOn", Kind::text, "1"},
                                  {"oppPhoto", Kind::text, ""},
                                  {"oppName", Kind::text, "Yo"},
                                  {"oppTrophy", Kind::text, "1250"},
                              });
    // The table holds the values as stored, of the same kinds.
    EXPECT_TRUE(list.data[0].gameExpiry.is_number());
    // A double holds whole numbers exactly up to 2^53, about 9.0e15, so this millisecond time
    // comes back without rounding.
    EXPECT_EQ(list.data[0].gameExpiry.as_int(), 1718086400000);
}

TEST_F(GameStoreTest, UpdateGamePhotoChangesOnlyTheOpponentAndStoresTrophiesAsANumber) {
    // The opponent is saved with the same values that the update passes below. The one permitted
    // difference is therefore the kind of `oppTrophy`, which goes from the text "1000" to the
    // number 1000.
    ASSERT_TRUE(store.save_game(list, classic("c1"), OpponentInfo{"", "", 1000}).ok());
    auto before = stored_records()[0].map();
    ASSERT_TRUE(store.update_game_photo(list, "c1", "", "", 1000).ok());
    auto after = stored_records()[0].map();
    for (const auto& entry : after) {
        if (entry.key == "oppTrophy") {
            EXPECT_EQ(entry.value, MapValue(1000));
            EXPECT_TRUE(entry.value.is_number());
        } else {
            EXPECT_EQ(entry.value, *files::find(before, entry.key)) << entry.key;
        }
    }
    EXPECT_TRUE(list.data[0].oppTrophy.is_number());
}

TEST_F(GameStoreTest, UpdateProgressChangesOneSide) {
    ASSERT_TRUE(store.save_game(list, two_player("g1"), k_opponent).ok());
    struct Case {
        int player;
        const char *puzzle, *progress, *time, *status;  // keys written
    };
    // One row for each side. The loop writes the same values to both, and none of them equals what
    // `two_player` stored, so a key written on the wrong side can't go unnoticed.
    const Case cases[] = {{1, "puzzle1", "progress1", "time1", "status1"},
                          {2, "puzzle2", "progress2", "time2", "status2"}};
    for (const auto& c : cases) {
        // Read again in each round, because the second round starts from the record the first one
        // changed; the local side must then keep its new values while the opponent's change.
        auto before = stored_records()[0].map();
        EXPECT_EQ(store.update_progress(list, "g1", c.player, "5,5,5,5,5,5", "5,5,5,5,5,5", 99, 6),
                  1);
        auto after = stored_records()[0].map();
        for (const auto& entry : after) {
            std::string_view key = entry.key;
            if (key == c.puzzle || key == c.progress) {
                EXPECT_EQ(entry.value, MapValue("5,5,5,5,5,5")) << key;
            } else if (key == c.time) {
                EXPECT_EQ(entry.value, MapValue("99"));
            } else if (key == c.status) {
                EXPECT_EQ(entry.value, MapValue("6"));
            } else {
                EXPECT_EQ(entry.value, *files::find(before, key))
                    << "player " << c.player << " changed " << key;
            }
        }
    }
}

TEST_F(GameStoreTest, SavingAStoredIdReplacesItInPlace) {
    for (const char* id : {"a", "b", "c"})
        ASSERT_TRUE(store.save_game(list, classic(id), k_opponent).ok());
    // The same id with `progress1` changed from "" to "0,0,0,0". Had the store removed and
    // appended it, the order would be a, c, b; had it only appended, there would be four records.
    SavedGame changed = classic("b");
    changed.progress1 = "0,0,0,0";
    ASSERT_TRUE(store.save_game(list, changed, k_opponent).ok());
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.data[1].progress1, core::FieldValue("0,0,0,0"));
    EXPECT_EQ(stored_records().size(), 3u);
}

TEST_F(GameStoreTest, AGameIsNotMistakenForItsRematch) {
    // The longer id is stored first on purpose: a search for "g1" by prefix or substring would
    // stop at "g1_1" in row 0. With exact matching, the second save appends and the update below
    // reaches row 1.
    ASSERT_TRUE(store.save_game(list, two_player("g1_1"), k_opponent).ok());
    ASSERT_TRUE(store.save_game(list, two_player("g1"), k_opponent).ok());
    EXPECT_EQ(ids(), (std::vector<std::string>{"g1_1", "g1"}));
    EXPECT_EQ(store.update_progress(list, "g1", 1, "", "1,1,1,1,1,1", 1, 1), 1);
    // Row 0 still has the progress that `two_player` gave it, so the update went to the other
    // game.
    EXPECT_EQ(list.data[0].progress1, core::FieldValue("0,0,0,0,0,0"));
}

TEST_F(GameStoreTest, DeletingKeepsTheOrderAndTheLastDeleteRemovesTheFile) {
    for (const char* id : {"a", "b", "c"})
        ASSERT_TRUE(store.save_game(list, classic(id), k_opponent).ok());
    ASSERT_TRUE(store.delete_game(list, "b").ok());
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c"}));
    // Deleting an id that isn't in the list succeeds and leaves the order alone.
    ASSERT_TRUE(store.delete_game(list, "zzz").ok());
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c"}));
    ASSERT_TRUE(store.delete_game(list, "a").ok());
    // "c" is the last record, so this call removes the file instead of writing an empty list.
    ASSERT_TRUE(store.delete_game(list, "c").ok());
    EXPECT_EQ(list.totalGames, 0);
    EXPECT_FALSE(files::file_exists(temp.file(list.gameSaveFile)));
    // Loading with no file must give an empty table again and not an error.
    store.load_save_game(list);
    EXPECT_EQ(list.totalGames, 0);
}

TEST_F(GameStoreTest, OperationsOnAbsentGamesWriteNothing) {
    // No file at all.
    EXPECT_EQ(store.update_progress(list, "g1", 1, "", "", 0, 1), 0);
    // An absent game is no error to the operations that return a Status; only `update_progress`
    // tells the caller, by returning 0.
    ASSERT_TRUE(store.update_game(list, CloudGame{.id = "g1"}).ok());
    ASSERT_TRUE(store.update_game_photo(list, "g1", "", "", 1).ok());
    ASSERT_TRUE(store.delete_game(list, "g1").ok());
    EXPECT_FALSE(files::file_exists(temp.file(list.gameSaveFile)));
    EXPECT_EQ(list.totalGames, 0);
    // A file without that id: the bytes stay as they were (each write seals with a new nonce).
    ASSERT_TRUE(store.save_game(list, classic("c1"), k_opponent).ok());
    // Equal bytes afterwards prove that no write took place, which comparing decoded records could
    // not: a rewrite of the same list would decode the same.
    std::string before = file_bytes();
    EXPECT_EQ(store.update_progress(list, "g1", 2, "", "", 0, 1), 0);
    ASSERT_TRUE(store.update_game(list, CloudGame{.id = "g1"}).ok());
    ASSERT_TRUE(store.update_game_photo(list, "g1", "", "", 1).ok());
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(ids(), std::vector<std::string>{"c1"});
}

TEST_F(GameStoreTest, LoadRebuildsTheTableFromTheFile) {
    ASSERT_TRUE(store.save_game(list, classic("c1"), k_opponent).ok());
    ASSERT_TRUE(store.save_game(list, two_player("g1"), k_opponent).ok());
    GameList fresh;
    // The name is needed twice: `load_save_game` reads the file it names, and the comparison of
    // the two lists covers `gameSaveFile` as well as the rows and the count.
    fresh.gameSaveFile = list.gameSaveFile;
    store.load_save_game(fresh);
    EXPECT_EQ(fresh, list);
    // These columns are picked so that an index off by one shows. Beside column 3 ("1") stand the
    // color "6" and status2 "0", and beside column 14 ("2") stand time2 "0" and gameOn "1".
    EXPECT_EQ(game_table_cell(fresh.data[1], 3), core::FieldValue("1"));      // status1
    EXPECT_EQ(game_table_cell(fresh.data[1], 14), core::FieldValue("2"));     // rematch
    EXPECT_EQ(game_table_cell(fresh.data[1], 18), core::FieldValue("1234"));  // oppTrophy
}

TEST_F(GameStoreTest, StoredNumbersReadAsNumbersOrText) {
    // The file is written directly through `secure`, because `save_game` stores `type` as text and
    // could not produce a record whose type is a number.
    MapValue::Map number_record, text_record;
    for (auto key : core::k_game_record_keys) {
        number_record.push_back({std::string(key), MapValue("")});
        text_record.push_back({std::string(key), MapValue("")});
    }
    // Every key already exists from the loop above, so these calls give values to existing entries
    // and both records keep the full set of 19 keys.
    files::set(number_record, "id", "n");
    files::set(number_record, "type", 0);
    files::set(number_record, "oppTrophy", 1500);
    files::set(text_record, "id", "t");
    files::set(text_record, "type", "0");
    ASSERT_TRUE(
        secure.save(list.gameSaveFile, {{"default", MapValue::List{number_record, text_record}}})
            .ok());
    store.load_save_game(list);
    ASSERT_EQ(list.totalGames, 2);
    EXPECT_EQ(list.data[0].type.as_int(), 0);
    EXPECT_TRUE(list.data[0].type.is_number());
    EXPECT_EQ(list.data[0].oppTrophy.as_int(), 1500);
    EXPECT_EQ(list.data[1].type.as_int(), 0);
    // Both are Classic games to a switch of users.
    auto reads = store.switch_user_games(list, "me", "");
    // The number 0 and the text "0" must both count as Classic; if the check looked at one kind
    // only, one of the two games would be lost when the list is written back.
    EXPECT_EQ(list.totalGames, 2);
    EXPECT_TRUE(reads.empty());
}

TEST_F(GameStoreTest, EntriesThatAreNotGameRecordsAreDroppedWithALogLine) {
    // A partial record: with an id it is accepted, and the 17 keys it lacks read as empty text.
    // The other two entries fail for different reasons, "junk" for not being a map and the second
    // map for having no "id".
    MapValue::Map record{{"id", "g1"}, {"type", "1"}};
    ASSERT_TRUE(secure
                    .save(list.gameSaveFile,
                          {{"default", MapValue::List{"junk", MapValue::Map{{"x", 1}}, record}}})
                    .ok());
    store.load_save_game(list);
    ASSERT_EQ(list.totalGames, 1);
    EXPECT_EQ(list.data[0].id, core::FieldValue("g1"));
    EXPECT_EQ(list.data[0].p1, core::FieldValue(""));
    EXPECT_TRUE(log.contains("entry 0 is not a game record"));
    // When the value under "default" isn't a list at all, the load gives an empty table and the
    // row from the previous load goes away.
    ASSERT_TRUE(secure.save(list.gameSaveFile, {{"default", "not a list"}}).ok());
    store.load_save_game(list);
    EXPECT_EQ(list.totalGames, 0);
}

TEST_F(GameStoreTest, SwitchingUsersKeepsOnlyClassicGamesAndListsTheCloudGames) {
    ASSERT_TRUE(store.save_game(list, two_player("g1"), k_opponent).ok());
    // A second list with its own file, filled through the same store: a Classic game between two
    // two-player games, so the filter has to drop records on both sides of the one it keeps.
    GameList other;
    other.gameSaveFile = game_file_name("other");
    ASSERT_TRUE(store.save_game(other, two_player("x1"), k_opponent).ok());
    ASSERT_TRUE(store.save_game(other, classic("c1"), k_opponent).ok());
    ASSERT_TRUE(store.save_game(other, two_player("x2"), k_opponent).ok());

    // Of the six entries, the first two are returned in the order given. "bad" has no "|", 9_9 is
    // no valid category, "../../users" would change the cloud path and "1_5|" has an empty id.
    auto reads =
        store.switch_user_games(list, "other", "1_6|x1,2_4|x2,bad,9_9|x3,1_4|../../users,1_5|");
    EXPECT_EQ(list.gameSaveFile, "game_other.bin");
    EXPECT_EQ(ids(), std::vector<std::string>{"c1"});
    // `list` names the new user's file by now, so this reads game_other.bin and shows that the
    // dropped games are gone from the file too.
    EXPECT_EQ(stored_records().size(), 1u);
    EXPECT_EQ(reads, (std::vector<GameRef>{{"1_6", "x1"}, {"2_4", "x2"}}));
    EXPECT_TRUE(log.contains("skipped the games entry \"1_4|../../users\""));
    // The previous user's file is untouched.
    GameList me;
    me.gameSaveFile = game_file_name("me");
    store.load_save_game(me);
    EXPECT_EQ(me.totalGames, 1);
}

// A device that never held the account's games still reads them from the cloud; reading
// none would let the game list write the account's games text back empty.
TEST_F(GameStoreTest, SwitchingToAUserWithoutAFileStillListsItsCloudGames) {
    // Gives the table a row before the switch, so the empty table checked below proves that the
    // previous user's games were cleared.
    ASSERT_TRUE(store.save_game(list, two_player("g1"), k_opponent).ok());
    auto reads = store.switch_user_games(list, "newcomer", "1_6|x1");
    EXPECT_EQ(reads, (std::vector<GameRef>{{"1_6", "x1"}}));
    EXPECT_EQ(list.totalGames, 0);
    EXPECT_TRUE(list.data.empty());
    // The switch itself creates no file for the new user; the first save does.
    EXPECT_FALSE(files::file_exists(temp.file("game_newcomer.bin")));
}

TEST_F(GameStoreTest, AnUnreadableFileIsKeptAsideAndANewListStartedBesideIt) {
    ASSERT_TRUE(files::write_file_atomic(temp.file(list.gameSaveFile), "garbage").ok());
    store.load_save_game(list);
    EXPECT_EQ(list.totalGames, 0);
    EXPECT_TRUE(log.contains("SAVE: can't read"));
    // The load has already moved the damaged file to the ".bad" name, so this save finds no file,
    // starts from an empty list and can't overwrite the old bytes.
    ASSERT_TRUE(store.save_game(list, classic("c1"), k_opponent).ok());
    EXPECT_EQ(ids(), std::vector<std::string>{"c1"});
    EXPECT_EQ(files::read_file(temp.file(list.gameSaveFile + ".bad"), 100).value_or(""), "garbage");
}

TEST_F(GameStoreTest, AFailedWriteChangesNeitherTheFileNorTheTable) {
    ASSERT_TRUE(store.save_game(list, classic("c1"), k_opponent).ok());
    GameList before = list;
    // A folder where the file should be: reads and writes fail for outside reasons.
    ASSERT_TRUE(files::remove_file(temp.file(list.gameSaveFile)).ok());
    ASSERT_TRUE(std::filesystem::create_directory(temp.file(list.gameSaveFile)));
    EXPECT_FALSE(store.save_game(list, classic("c2"), k_opponent).ok());
    // `update_progress` returns no Status, so a failed read looks the same to its caller as a game
    // that wasn't found.
    EXPECT_EQ(store.update_progress(list, "c1", 1, "", "", 0, 1), 0);
    EXPECT_FALSE(store.delete_game(list, "c1").ok());
    // The comparison covers the whole list: "c2" was not added and "c1" was neither changed nor
    // removed, although all three calls reached for the file.
    EXPECT_EQ(list, before);
    EXPECT_TRUE(std::filesystem::is_directory(temp.file(list.gameSaveFile)));
    EXPECT_TRUE(log.contains("SAVE: save_game failed"));
}

TEST_F(GameStoreTest, FileNamesOfOddUidsStayInTheFolder) {
    EXPECT_EQ(game_file_name("Zx81"), "game_Zx81.bin");
    list.gameSaveFile = game_file_name("../escape");
    ASSERT_TRUE(store.save_game(list, classic("c1"), k_opponent).ok());
    // The slash becomes %2F while the dots stay. Without a separator the dots are ordinary
    // characters, so the result is one file name within the folder.
    EXPECT_TRUE(files::file_exists(temp.file("game_..%2Fescape.bin")));
}

}  // namespace
}  // namespace tavrik::storage
