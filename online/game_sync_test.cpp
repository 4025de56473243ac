// Game nodes from the cloud into the stored game list: the game list's copy of a listed game
// from either side, the switched-games reader storing the games of an account this device
// never held, and game nodes whose sides do not read.
#include "online/game_sync.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/clock.h"
#include "net/fake_cloud_client.h"
#include "online/matchmaking.h"
#include "platform/files/debug_log.h"
#include "storage/storage.h"

namespace tavrik::online {
namespace {

struct Sink final : engine::AsyncSink {
    void post(engine::AsyncResult r) override { results.push_back(std::move(r)); }
    std::vector<engine::AsyncResult> results;
};

std::string side(const std::string& uid, const std::string& progress, int status) {
    return R"({"uid":")" + uid + R"(","puzzle":"0,1,2,3","progress":")" + progress +
           R"(","time":12,"status":)" + std::to_string(status) + R"(,"name":"N-)" + uid +
           R"(","photo":"4","trophy":1300})";
}
std::string game_node(const std::string& p1, const std::string& p2) {
    return R"({"expiry":1700000999000,"rematch":0,"p1":)" + p1 + R"(,"p2":)" + p2 + "}";
}

struct SyncTest : ::testing::Test {
    SyncTest() : storage(files::DataFolder::open(folder()).value(), log), cloud(sink) {
        gs.storage = &storage;
        gs.cloud = &cloud;
        gs.clock = &clock;
        gs.settings.uid = "me";
        gs.games.gameSaveFile = "game_me.bin";
    }
    static std::string folder() {
        // One folder per test, as ctest runs them side by side.
        const std::string dir = ::testing::TempDir() + "/tavrik_game_sync_" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        return dir;
    }
    void store(const std::string& id) {
        storage::SavedGame g;
        g.id = id;
        g.type = 1;
        g.color = 4;
        g.p1 = "me";
        g.puzzle1 = "0,1,2,3";
        g.progress1 = "5,5,5,5";
        g.status1 = 1;
        g.p2 = "rival";
        g.puzzle2 = "0,1,2,3";
        g.gameOn = 1;
        ASSERT_TRUE(storage.games.save_game(gs.games, g, {}).ok());
    }
    engine::AsyncResult result(const char* kind, const std::string& path, const std::string& data) {
        engine::AsyncResult r;
        r.kind = kind;
        r.path = path;
        r.ok = data != "null";
        r.data = data;
        return r;
    }
    // Delivers what the fake cloud has answered to the reader.
    int deliver(SwitchedGamesReader& reader) {
        cloud.pump();
        int stored = 0;
        for (const auto& r : sink.results) stored += reader.take(gs, r) ? 1 : 0;
        sink.results.clear();
        return stored;
    }

    files::NullLog log;
    storage::Storage storage;
    Sink sink;
    net::FakeCloudClient cloud;
    core::FakeClock clock{1'700'000'000'000};
    GameState gs;
};

TEST_F(SyncTest, TheGameListTakesTheOwnSideFromTheNodeWhoseUidIsTheLocalPlayers) {
    for (bool host : {true, false}) {
        SCOPED_TRACE(host ? "host" : "client");
        const std::string id = host ? "me17" : "rival17";
        store(id);
        const std::string me = side("me", "5,5,5,5:4,4,4,4", 1);
        const std::string rival = side("rival", "0,1,2,3", 2);
        const std::string path = "games/1_4/" + id;
        ASSERT_TRUE(apply_listed_game(
            gs, result(net::k_db_watch, path, host ? game_node(me, rival) : game_node(rival, me))));
        const core::GameRecord* r = core::find_game(gs.games.data, id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->progress1.to_text(), "5,5,5,5:4,4,4,4");
        EXPECT_EQ(r->progress2.to_text(), "0,1,2,3");
        EXPECT_EQ(r->status2.to_text(), "2");
        EXPECT_EQ(r->oppName.to_text(), "N-rival");
        EXPECT_EQ(r->gameExpiry.as_int(), 1700000999000);
    }
}

TEST_F(SyncTest, TheGameListNeverTakesBackRowsForTheCloudsOlderCopy) {
    store("me18");
    // This device played a second row and 40 s; the cloud's copy has one row and 12 s.
    ASSERT_EQ(
        storage.games.update_progress(gs.games, "me18", 1, "0,1,2,3", "5,5,4,4:4,4,5,5", 40, 1), 1);
    ASSERT_EQ(
        storage.games.update_progress(gs.games, "me18", 2, "0,1,2,3", "1,1,1,1:2,2,2,2", 30, 1), 1);
    const std::string older = game_node(R"({"uid":"me","puzzle":"0,1,2,3","progress":"5,5,4,4",)"
                                        R"("time":12,"status":1,"name":"N-me","photo":"4"})",
                                        side("rival", "1,1,1,1", 1));
    ASSERT_TRUE(apply_listed_game(gs, result(net::k_db_read, "games/1_4/me18", older)));
    const core::GameRecord* r = core::find_game(gs.games.data, "me18");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->progress1.to_text(), "5,5,4,4:4,4,5,5");
    EXPECT_EQ(r->time1.as_int(), 40);
    EXPECT_EQ(r->progress2.to_text(), "1,1,1,1:2,2,2,2") << "nor the opponent's";
    EXPECT_EQ(r->time2.as_int(), 30);
    EXPECT_EQ(r->oppName.to_text(), "N-rival") << "the rest of the node is taken";
    // A copy that is further on than the stored one is taken.
    ASSERT_TRUE(
        apply_listed_game(gs, result(net::k_db_watch, "games/1_4/me18",
                                     game_node(side("me", "5,5,4,4:4,4,5,5", 1),
                                               side("rival", "1,1,1,1:2,2,2,2:3,3,3,3", 1)))));
    r = core::find_game(gs.games.data, "me18");
    EXPECT_EQ(r->progress2.to_text(), "1,1,1,1:2,2,2,2:3,3,3,3");
    EXPECT_EQ(r->time1.as_int(), 40) << "a tie keeps this device's own side";
}

TEST_F(SyncTest, TheGameListIgnoresWhatIsNotAListedGameOrDoesNotRead) {
    store("me17");
    const core::GameTable before = gs.games.data;
    const std::string good = game_node(side("me", "", 1), side("rival", "", 1));
    const std::vector<std::pair<const char*, engine::AsyncResult>> cases = {
        {"a game not in the list", result(net::k_db_watch, "games/1_4/other", good)},
        {"a profile path", result(net::k_db_read, "users/me/profile/games/1_4/me17", good)},
        {"a missing node", result(net::k_db_watch, "games/1_4/me17", "null")},
        {"not JSON", result(net::k_db_watch, "games/1_4/me17", "{")},
        {"a bad category", result(net::k_db_watch, "games/7_4/me17", good)},
        {"a side that does not read",
         result(net::k_db_watch, "games/1_4/me17",
                game_node(side("me", "", 1), side("rival", "9,9,9,9", 1)))},
        {"a side missing", result(net::k_db_watch, "games/1_4/me17",
                                  R"({"expiry":1,"p1":)" + side("me", "", 1) + "}")},
    };
    for (const auto& [what, r] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(apply_listed_game(gs, r));
        EXPECT_EQ(gs.games.data, before);
    }
}

// The single read after a match push (store_game_node) takes a node only when both of its
// sides read, as the game list's watch does: an opponent cannot claim a broken code or a
// finished game that its guesses do not show.
TEST_F(SyncTest, TheReadAfterAMatchPushStoresOnlyANodeWhoseSidesRead) {
    store("me17");
    const core::GameTable before = gs.games.data;
    const std::string me = side("me", "5,5,5,5", 1);
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"a broken code without the guess", game_node(me, side("rival", "", 2))},
        {"guesses after the broken code", game_node(me, side("rival", "0,1,2,3:1,1,1,1", 2))},
        {"out of attempts after one guess", game_node(me, side("rival", "1,1,1,1", 6))},
        {"a guess with a colour the game has not", game_node(me, side("rival", "9,9,9,9", 1))},
        {"a side that is not an object", game_node(me, "\"won\"")},
        {"a side missing", R"({"expiry":1,"p1":)" + me + "}"},
        {"not JSON", "{"},
        {"a missing node", "null"},
    };
    for (const auto& [what, node] : refused) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(store_game_node(gs, "me17", node, "me"));
        EXPECT_EQ(gs.games.data, before);
    }
    ASSERT_TRUE(store_game_node(gs, "me17", game_node(me, side("rival", "0,1,2,3", 2)), "me"));
    const core::GameRecord* r = core::find_game(gs.games.data, "me17");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->progress1.to_text(), "5,5,5,5");
    EXPECT_EQ(r->progress2.to_text(), "0,1,2,3");
    EXPECT_EQ(r->status2.to_text(), "2");
}

// The account switch on a device that never held the account's games: each game named in
// the profile's games text is read once and stored, the other side's uid deciding gameOn.
TEST_F(SyncTest, TheSwitchedGamesReaderStoresTheGamesOfAnAccountNewToTheDevice) {
    cloud.set_node("games/1_4/rival5", game_node(side("rival", "0,1,2,3", 2), side("me", "", 1)));
    cloud.set_node("games/1_4/me9", game_node(side("me", "", 0), side("", "", 0)));
    const auto refs =
        storage.games.switch_user_games(gs.games, "me", "1_4|rival5,1_4|me9,1_6|gone");
    ASSERT_EQ(refs.size(), 3u);
    SwitchedGamesReader reader;
    reader.read(gs, refs);
    EXPECT_EQ(deliver(reader), 2) << "the game that is not in the cloud is not stored";
    EXPECT_FALSE(reader.waiting());
    ASSERT_EQ(gs.games.totalGames, 2);
    const core::GameRecord* client = core::find_game(gs.games.data, "rival5");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->p1.to_text(), "me");
    EXPECT_EQ(client->p2.to_text(), "rival");
    EXPECT_EQ(client->progress2.to_text(), "0,1,2,3");
    EXPECT_EQ(client->type.as_int(), 1);
    EXPECT_EQ(client->gameOn.as_int(), 1);
    const core::GameRecord* waiting = core::find_game(gs.games.data, "me9");
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->rematch.as_int(), 0);
    EXPECT_EQ(waiting->gameOn.as_int(), 0) << "the other side has no uid yet";

    // A read the reader did not start is left to its own handler.
    cloud.read("games/1_4/rival5");
    EXPECT_EQ(deliver(reader), 0);
}

}  // namespace
}  // namespace tavrik::online
