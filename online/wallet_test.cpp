// The wallet over real files, restarted between steps as a device would be: a fee is never
// without its record nor a record without its fee, a refund gives back only a fee that was
// taken and only once, a result is settled once whichever path finds it first, and an older
// version's profile is taken over without paying anything twice.
#include "online/wallet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "net/fake_cloud_client.h"
#include "online/matchmaking.h"
#include "platform/files/debug_log.h"
#include "storage/settings.h"
#include "storage/storage.h"

namespace tavrik::online {
namespace {

constexpr std::int64_t k_now = 1718445600000;
constexpr std::int64_t k_coins = 5000;

// One start of the game over the device's files: the stores, the profile and the list loaded
// as the loading screen loads them.
struct Device {
    explicit Device(const std::string& dir, std::int64_t now = k_now)
        : clock(now), storage(files::DataFolder::open(dir).value(), log) {
        gs.storage = &storage;
        gs.clock = &clock;
        gs.settings.uid = "me";
        gs.profile.userFile = "user_me.bin";
        gs.games.gameSaveFile = "game_me.bin";
        (void)storage.profiles.load_user_profile(gs.profile, storage::week_of_year(now), gs.config,
                                                 clock);
        storage.games.load_save_game(gs.games);
    }
    std::int64_t fee(int type, int length) const {
        return storage::get_entry_fee(gs.config, type, length - 4);
    }
    std::int64_t prize(int type, int length) const {
        return storage::get_game_reward(gs.config, type, length - 4);
    }
    bool listed(const std::string& id) const { return storage::has_game(gs.games, id); }

    core::FakeClock clock;
    files::NullLog log;
    storage::Storage storage;
    GameState gs;
};

struct WalletTest : ::testing::Test {
    WalletTest() {
        dir = ::testing::TempDir() + "/tavrik_wallet_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        restart();
        d->gs.profile.coin = k_coins;
        (void)d->storage.profiles.save_user_profile(d->gs.profile);
        open_wallet(d->gs);
    }
    // The next start: everything in memory is gone, the files stay.
    Device& restart() {
        d.reset();
        d = std::make_unique<Device>(dir);
        return *d;
    }
    Device& restart_and_open() {
        restart();
        open_wallet(d->gs);
        return *d;
    }

    storage::SavedGame waiting(const std::string& id, int type = 1, int length = 4) const {
        return storage::SavedGame{.id = id,
                                  .type = type,
                                  .color = length,
                                  .gameExpiry = k_now + 3600'000,
                                  .p1 = "me",
                                  .puzzle1 = type == 1 ? "0,1,2,3" : ""};
    }
    // A game both sides have finished: the player's guesses and state, the opponent's.
    storage::SavedGame finished(const std::string& id, const std::string& own, int own_state,
                                const std::string& other, int other_state) const {
        storage::SavedGame g{.id = id,
                             .type = 1,
                             .color = 4,
                             .gameExpiry = k_now + 3600'000,
                             .p1 = "me",
                             .puzzle1 = "0,1,2,3",
                             .progress1 = own,
                             .time1 = 30,
                             .status1 = own_state,
                             .p2 = "rival",
                             .puzzle2 = "0,1,2,3",
                             .progress2 = other,
                             .time2 = 40,
                             .status2 = other_state,
                             .gameOn = 1};
        return g;
    }

    std::string dir;
    std::unique_ptr<Device> d;
};

TEST_F(WalletTest, AFeeIsTakenOnceAndOnlyWithItsRecord) {
    const std::int64_t fee = d->fee(1, 4);
    ASSERT_TRUE(store_paid_game(d->gs, waiting("me1"), {}));
    EXPECT_EQ(d->gs.profile.coin, k_coins - fee);
    EXPECT_TRUE(d->listed("me1"));
    // The same answer again (by push after the HTTP answer, or after a restart): nothing more.
    ASSERT_TRUE(store_paid_game(d->gs, waiting("me1"), {}));
    restart_and_open();
    ASSERT_TRUE(store_paid_game(d->gs, waiting("me1"), {}));
    EXPECT_EQ(d->gs.profile.coin, k_coins - fee);
    EXPECT_TRUE(d->listed("me1"));
    EXPECT_EQ(fee_held(d->gs, "me1"), fee);
}

// A run cut short after the fee's save and before the record's (here: the list is lost, as a
// list kept aside unreadable would be): the record comes back from the fee at the next start.
TEST_F(WalletTest, ARecordTheListLostComesBackFromItsFee) {
    ASSERT_TRUE(store_paid_game(d->gs, waiting("me1", 2, 5), {"7", "Ann", 1100}));
    const core::GameRecord record = *core::find_game(d->gs.games.data, "me1");
    std::filesystem::remove(dir + "/game_me.bin");
    Device& next = restart();
    EXPECT_FALSE(next.listed("me1"));
    const WalletOpening opened = open_wallet(next.gs);
    EXPECT_EQ(opened.restored, 1);
    ASSERT_TRUE(next.listed("me1"));
    EXPECT_EQ(*core::find_game(next.gs.games.data, "me1"), record);
    EXPECT_EQ(next.gs.profile.coin, k_coins - next.fee(2, 5));
    // Once refunded it stays gone.
    EXPECT_EQ(refund_fee(next.gs, "me1"), next.fee(2, 5));
    EXPECT_EQ(restart_and_open().gs.profile.coin, k_coins);
    EXPECT_FALSE(d->listed("me1"));
}

TEST_F(WalletTest, ARefundGivesBackOnlyAFeeThatWasTakenAndOnlyOnce) {
    const std::int64_t fee = d->fee(1, 4);
    ASSERT_TRUE(store_paid_game(d->gs, waiting("paid"), {}));
    // A record stored without its fee, as the old flow left one when the app was closed on
    // the "Game created" message: it plays for free no more, and pays nothing back.
    ASSERT_TRUE(d->storage.games.save_game(d->gs.games, waiting("free"), {}).ok());
    EXPECT_EQ(refund_fee(d->gs, "free"), 0);
    EXPECT_FALSE(d->listed("free"));
    EXPECT_EQ(refund_fee(d->gs, "paid"), fee);
    EXPECT_EQ(refund_fee(d->gs, "paid"), 0);
    EXPECT_EQ(refund_withdrawn(restart_and_open().gs, "paid"), 0);
    EXPECT_EQ(d->gs.profile.coin, k_coins);
}

TEST_F(WalletTest, AFailedSaveChangesNothingAndLeavesTheRecord) {
    ASSERT_TRUE(store_paid_game(d->gs, waiting("me1"), {}));
    const storage::Profile before = d->gs.profile;
    d->gs.profile.userFile = "";  // every save of the profile now fails
    EXPECT_EQ(refund_fee(d->gs, "me1"), 0);
    EXPECT_FALSE(store_paid_game(d->gs, waiting("me2"), {}));
    EXPECT_FALSE(pay_once(d->gs, "chest:1", 500));
    d->gs.profile.userFile = before.userFile;
    EXPECT_EQ(d->gs.profile, before);
    EXPECT_TRUE(d->listed("me1"));
    EXPECT_FALSE(d->listed("me2"));
    EXPECT_EQ(refund_fee(d->gs, "me1"), d->fee(1, 4)) << "a later try gives it back";
}

// A waiting challenge paired into another game: its fee pays for that game, and a draw there
// gives that fee back; a challenge whose fee came back already leaves the game to pay its own.
TEST_F(WalletTest, APairedChallengesFeePaysForTheGameItWasPairedInto) {
    const std::int64_t fee = d->fee(1, 4);
    ASSERT_TRUE(store_paid_game(d->gs, waiting("mine"), {}));
    EXPECT_TRUE(move_fee(d->gs, "mine", "theirs"));
    EXPECT_FALSE(d->listed("mine"));
    EXPECT_FALSE(move_fee(d->gs, "mine", "theirs"));
    ASSERT_TRUE(store_paid_game(d->gs, finished("theirs", "", 1, "", 0), {}));
    EXPECT_EQ(d->gs.profile.coin, k_coins - fee) << "one fee for the pair";
    EXPECT_EQ(refund_fee(d->gs, "mine"), 0);
    const auto draw = settle_result(d->gs, {"theirs", 1, 4, 0, 6, 12});
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->own_coins, fee);
    EXPECT_EQ(d->gs.profile.coin, k_coins);

    ASSERT_TRUE(store_paid_game(d->gs, waiting("second"), {}));
    EXPECT_EQ(refund_fee(d->gs, "second"), fee);
    EXPECT_FALSE(move_fee(d->gs, "second", "third"));
    ASSERT_TRUE(store_paid_game(d->gs, waiting("third"), {}));
    EXPECT_EQ(d->gs.profile.coin, k_coins - fee);
}

// One finished game found by every path that settles: the game screen, the game list's fresh
// node, the cloud's per-player record, and the next start. It pays once.
TEST_F(WalletTest, AResultIsSettledOnceWhicheverPathFindsIt) {
    const std::int64_t fee = d->fee(1, 4), prize = d->prize(1, 4);
    ASSERT_TRUE(store_paid_game(d->gs, finished("g1", "0,1,2,3", 2, "5,5,5,5:0,1,2,3", 2), {}));
    const storage::Profile before = d->gs.profile;
    const auto won = settle_stored_game(d->gs, "g1", true);
    ASSERT_TRUE(won);
    EXPECT_EQ(*won, (Settlement{1, prize, 0, 1}));
    EXPECT_EQ(d->gs.profile.coin, before.coin + prize);
    EXPECT_EQ(d->gs.profile.trophy, before.trophy + 1);
    EXPECT_EQ(d->gs.profile.winCounter, before.winCounter + 4);
    EXPECT_EQ(d->gs.profile.totalWinArray[5], 1);
    EXPECT_EQ(d->gs.profile.totalCompletedArray[5], 1) << "the end counted with the result";
    EXPECT_EQ(d->gs.profile.totalGuessArray[5], 1);

    EXPECT_EQ(settle_result(d->gs, {"g1", 1, 4, 2, 2, 1}), won) << "the earlier one stands";
    EXPECT_EQ(settle_ended(d->gs, "g1", "1_4", 2), won);
    Device& next = restart_and_open();
    EXPECT_EQ(settled_result(next.gs, "g1"), won);
    EXPECT_EQ(settle_stored_game(next.gs, "g1", true), won);
    EXPECT_EQ(next.gs.profile.coin, k_coins - fee + prize);
    EXPECT_EQ(next.gs.profile.totalCompletedArray[5], 1);
}

TEST_F(WalletTest, TheRecordsWinnerIsTheHostsAndAnUnknownGameIsNotPaid) {
    // This player is the client of "rival5" (its id holds the host's uid).
    storage::SavedGame g = finished("rival5", "0,1,2,3", 2, "5,5,5,5", 1);
    ASSERT_TRUE(store_paid_game(d->gs, g, {}));
    const std::int64_t after_fee = d->gs.profile.coin;
    const auto s = settle_ended(d->gs, "rival5", "1_4", 2);  // 2: the client won
    ASSERT_TRUE(s);
    EXPECT_EQ(s->winner, 1);
    EXPECT_EQ(d->gs.profile.coin, after_fee + d->prize(1, 4));
    EXPECT_FALSE(settle_ended(d->gs, "never-here", "1_4", 1)) << "no record, no fee: not known";
    EXPECT_FALSE(settle_ended(d->gs, "rival5", "nonsense", 1));
}

TEST_F(WalletTest, StoredSidesDecideOnlyWhenCompleteOrFreshAfterTheExpiry) {
    // The player broke the code; the stored copy of the opponent is unfinished and the game
    // has expired: the copy may lag behind the opponent's last rows, so it waits for a fresh
    // read.
    storage::SavedGame g = finished("g2", "0,1,2,3", 2, "5,5,5,5", 1);
    g.gameExpiry = k_now - 1000;
    ASSERT_TRUE(store_paid_game(d->gs, g, {}));
    EXPECT_FALSE(settle_stored_game(d->gs, "g2", false));
    EXPECT_EQ(open_wallet(d->gs).settled, 0);
    EXPECT_FALSE(settled_result(d->gs, "g2"));
    const auto fresh = settle_stored_game(d->gs, "g2", true);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->winner, 1);

    // Both finished in the stored copy: the next start settles it.
    ASSERT_TRUE(store_paid_game(d->gs, finished("g3", "5,5,5,5:0,1,2,3", 2, "0,1,2,3", 2), {}));
    Device& next = restart();
    const WalletOpening opened = open_wallet(next.gs);
    EXPECT_EQ(opened.settled, 1);
    ASSERT_TRUE(settled_result(next.gs, "g3"));
    EXPECT_EQ(settled_result(next.gs, "g3")->winner, 2) << "two guesses lose to one";
}

// A profile and a list as the version before the ledger left them: an owed refund whose game
// is still listed, an open challenge (paid under that version), a finished Common game whose
// end was counted, the last settled Classic game still listed, and the bank's old record with
// a payout cut short before its save.
TEST_F(WalletTest, AnOlderVersionsProfileIsTakenOverWithoutPayingTwice) {
    std::filesystem::remove_all(dir);
    {
        Device old(dir);
        storage::Profile& p = old.gs.profile;
        p.coin = 1000;
        p.legacyRefunds = "1_4|owed,9_9|bad";
        p.legacySettled = "classic1";
        p.totalCompletedArray[5] = 1;
        storage::update_stats_string(p);
        ASSERT_TRUE(old.storage.profiles.save_user_profile(p).ok());
        auto save = [&](const storage::SavedGame& g) {
            ASSERT_TRUE(old.storage.games.save_game(old.gs.games, g, {}).ok());
        };
        save(waiting("owed"));
        save(waiting("open", 2, 4));
        save(finished("done", "0,1,2,3", 2, "5,5,5,5", 1));
        save(storage::SavedGame{.id = "classic1", .type = 0, .color = 4, .status1 = 2});
        files::MapValue::Map rewards{{"paid", files::MapValue("v1,v2")},
                                     {"pendingId", files::MapValue("v3")},
                                     {"pendingAmount", files::MapValue("100")},
                                     {"pendingCoinBefore", files::MapValue("1000")}};
        ASSERT_TRUE(old.storage.secure.save("rewards_user_me.bin", rewards).ok());
    }
    Device& now = restart();
    const WalletOpening opened = open_wallet(now.gs);
    EXPECT_TRUE(opened.took_over);
    const std::int64_t owed = now.fee(1, 4);
    EXPECT_EQ(now.gs.profile.coin, 1000 + owed + 100);
    EXPECT_EQ(opened.coins, owed + 100);
    EXPECT_FALSE(now.listed("owed"));
    EXPECT_FALSE(now.listed("classic1")) << "its end was paid under the older version";
    EXPECT_TRUE(now.listed("open"));
    EXPECT_TRUE(now.listed("done"));
    EXPECT_EQ(now.gs.profile.totalCompletedArray[5], 1);
    EXPECT_FALSE(now.storage.secure.exists("rewards_user_me.bin"));

    // Nothing pays twice afterwards: the refund, the video reports, the finished game's end.
    Device& later = restart_and_open();
    EXPECT_FALSE(open_wallet(later.gs).took_over);
    EXPECT_EQ(refund_fee(later.gs, "owed"), 0);
    for (const char* id : {"v1", "v2", "v3"})
        EXPECT_FALSE(pay_once(later.gs, storage::video_key(id), 100)) << id;
    EXPECT_EQ(refund_fee(later.gs, "open"), later.fee(2, 4)) << "paid under the older version";
    // "done" is the host's (its id holds "done", not "me"): the host won, this player lost.
    const auto lost = settle_ended(later.gs, "done", "1_4", 1);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->winner, 2);
    EXPECT_EQ(later.gs.profile.totalCompletedArray[5], 1) << "its end was counted already";
    EXPECT_EQ(later.gs.profile.coin, 1000 + owed + 100 + later.fee(2, 4));
}

TEST_F(WalletTest, AFinishedClassicGameStillListedIsPaidOnceAndLeaves) {
    ASSERT_TRUE(
        d->storage.games
            .save_game(d->gs.games,
                       {.id = "c1", .type = 0, .color = 5, .progress1 = "0,1,2,3,4", .status1 = 2},
                       {})
            .ok());
    const WalletOpening opened = open_wallet(d->gs);
    EXPECT_EQ(opened.coins, d->prize(0, 5));
    EXPECT_FALSE(d->listed("c1"));
    EXPECT_EQ(d->gs.profile.totalGuessArray[1], 1);
    // The same row back (a list restored from elsewhere) only leaves.
    ASSERT_TRUE(d->storage.games
                    .save_game(d->gs.games, {.id = "c1", .type = 0, .color = 5, .status1 = 2}, {})
                    .ok());
    EXPECT_EQ(restart_and_open().gs.profile.coin, k_coins + d->prize(0, 5));
    EXPECT_FALSE(d->listed("c1"));
}

struct Sink final : engine::AsyncSink {
    void post(engine::AsyncResult) override {}
};

// Two changes in one second, the second never reaching the cloud: the file holds the stamp
// of its own cloud write, newer than the copy the cloud kept, so the next sign-in keeps the
// device's coins rather than taking the cloud's older ones on equal timestamps.
TEST_F(WalletTest, EachChangeIsStampedPastTheLastAndTheFileCarriesItsStamp) {
    Sink sink;
    net::FakeCloudClient cloud(sink);
    d->gs.cloud = &cloud;
    ASSERT_TRUE(pay_once(d->gs, "chest:1", 500));
    ASSERT_TRUE(pay_once(d->gs, "chest:2", 500));
    ASSERT_EQ(cloud.writes().size(), 2u);
    const auto stamp_of = [](const std::string& json) {
        return nlohmann::json::parse(json)["timestamp"].get<std::int64_t>();
    };
    const std::int64_t first = stamp_of(cloud.writes()[0].json);
    const std::int64_t second = stamp_of(cloud.writes()[1].json);
    EXPECT_GT(second, first) << "the same second, yet a newer stamp";
    EXPECT_EQ(second % 1000, 0);
    d->gs.cloud = nullptr;
    Device& next = restart();
    EXPECT_EQ(next.gs.profile.timestamp, second) << "the file holds the stamp it was sent with";
    EXPECT_GT(next.gs.profile.timestamp, first);
}

TEST_F(WalletTest, MatchAnswersTakeTheFeeWithTheRecord) {
    const std::string sent = "1_4|0,1,2,3|1000|me||0";
    MatchAnswer waiting_answer;
    waiting_answer.game = "me-w";
    waiting_answer.category = "1_4";
    waiting_answer.type = "0";
    waiting_answer.uid1 = "me";
    waiting_answer.expiry = k_now + 3600'000;
    CoinChange fee;
    EXPECT_EQ(take_match(d->gs, waiting_answer, sent, "me", &fee), MatchTaken::waiting);
    EXPECT_EQ(fee, (CoinChange{k_coins, k_coins - d->fee(1, 4)}));
    EXPECT_EQ(restart().gs.profile.coin, k_coins - d->fee(1, 4)) << "saved with the record";
    EXPECT_TRUE(d->listed("me-w"));

    MatchAnswer joined = waiting_answer;
    joined.game = "host-j";
    joined.type = "1";
    joined.uid1 = "host";
    joined.uid2 = "me";
    joined.puzzle1 = joined.puzzle2 = "0,1,2,3";
    EXPECT_EQ(take_match(d->gs, joined, sent, "me", &fee), MatchTaken::joined);
    EXPECT_EQ(fee.before - fee.after, d->fee(1, 4));
    EXPECT_EQ(d->gs.profile.totalGameArray[5], 1);
    EXPECT_EQ(take_match(d->gs, joined, sent, "me", &fee), MatchTaken::already);
    Device& next = restart();
    EXPECT_EQ(next.gs.profile.coin, k_coins - 2 * next.fee(1, 4));
    EXPECT_EQ(next.gs.profile.totalGameArray[5], 1);
}

}  // namespace
}  // namespace tavrik::online
