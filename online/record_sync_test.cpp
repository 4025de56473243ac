// The per-player record into the game list and the wallet, over real files: what a missed
// push would have brought (a paired challenge, a joined game, a withdrawn challenge, an ended
// game, a rematch offer) arrives from the record, once, however often the record is read.
#include "online/record_sync.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "online/wallet.h"
#include "platform/files/debug_log.h"
#include "storage/settings.h"
#include "storage/storage.h"

namespace tavrik::online {
namespace {

using nlohmann::json;

constexpr std::int64_t k_now = 1718445600000;
constexpr std::int64_t k_coins = 5000;

// A signed-in player "me" with a fresh data folder, a fixed clock and a known number of coins.
// Records go in as JSON, and the tests look at the stored list, the coins and the returned
// Mending.
struct RecordSyncTest : ::testing::Test {
    RecordSyncTest() : clock(k_now), storage(files::DataFolder::open(dir()).value(), log) {
        // The state only points at the fixture's storage and clock, so both have to live as long
        // as `gs` is used.
        gs.storage = &storage;
        gs.clock = &clock;
        gs.settings.uid = "me";
        gs.profile.userFile = "user_me.bin";
        gs.games.gameSaveFile = "game_me.bin";
        (void)storage.profiles.load_user_profile(gs.profile, storage::week_of_year(k_now),
                                                 gs.config, clock);
        storage.games.load_save_game(gs.games);
        // Set after the profile is loaded, since loading fills the profile, and saved so that the
        // file and memory agree before the wallet opens.
        gs.profile.coin = k_coins;
        (void)storage.profiles.save_user_profile(gs.profile);
        open_wallet(gs);
    }
    // Named after the running test and emptied first, so that games or ledger entries from an
    // earlier run cannot change the result. It is static because the constructor calls it while
    // the members are still being built.
    static std::string dir() {
        const std::string d = ::testing::TempDir() + "/tavrik_record_" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        return d;
    }
    // Turns the record into text and parses it again, so each test also goes through read_entry's
    // checks and the sorting.
    Mending mend(const json& record) {
        return mend_from_record(gs, parse_player_record(record.dump()), "me");
    }
    // The fee table is indexed from the shortest code: length 4 is index 0, length 5 index 1.
    // Taking the amount from the configuration keeps the tests right when fees change.
    std::int64_t fee(int type = 1, int length = 4) const {
        return storage::get_entry_fee(gs.config, type, length - 4);
    }
    std::int64_t prize(int type = 1, int length = 4) const {
        return storage::get_game_reward(gs.config, type, length - 4);
    }
    bool listed(const std::string& id) const { return storage::has_game(gs.games, id); }
    // The tests dereference the result directly, so they assert listed() first.
    const core::GameRecord* stored(const std::string& id) const {
        return core::find_game(gs.games.data, id);
    }
    // This player's waiting challenge, stored with its fee as the search stores it.
    void wait_in(const std::string& id, int type = 1) {
        // A failed ASSERT leaves only this helper, not the test that called it, which goes on
        // without the challenge.
        ASSERT_TRUE(store_paid_game(gs,
                                    storage::SavedGame{.id = id,
                                                       .type = type,
                                                       .color = 4,
                                                       .gameExpiry = k_now + 3'600'000,
                                                       .p1 = "me",
                                                       .puzzle1 = type == 1 ? "0,1,2,3" : ""},
                                    {}));
    }
    static json answer(const std::string& game, const std::string& host, const std::string& guest,
                       const char* type = "1") {
        // puzzle1 belongs with uid1 and puzzle2 with uid2, so the code a test expects as its own
        // depends on whether "me" is passed as host or guest.
        return {{"game", game},         {"category", "1_4"},    {"type", type},
                {"uid1", host},         {"uid2", guest},        {"expiry", k_now + 86'400'000},
                {"puzzle1", "0,1,2,3"}, {"puzzle2", "3,2,1,0"}, {"photo", "5"},
                {"oppName", "Bea"},     {"trophy", 1200}};
    }
    static json entry(const char* state, json more = json::object()) {
        json e = {{"category", "1_4"}, {"state", state}, {"updated", k_now - 1000}};
        // Keys in `more` replace the defaults of the same name and add the rest. The default
        // change time is the same for each entry, so the tests do not rest on the order by time.
        e.update(more);
        return e;
    }

    // Members are built in this order whatever the constructor's list says: the log has to stand
    // before the storage that is given it.
    core::FakeClock clock;
    files::NullLog log;
    storage::Storage storage;
    GameState gs;
};

TEST_F(RecordSyncTest, APairedChallengeBecomesTheGameItWasPairedIntoWithTheSameFee) {
    wait_in("me-1");
    // Taken after wait_in has charged the fee; the balance must stay at this value when the
    // challenge turns into the game.
    const std::int64_t paid = gs.profile.coin;
    const json record = {
        {"me-1", entry("replaced", {{"by", "bo-2"}})},
        {"bo-2", entry("playing",
                       {{"expiry", k_now + 86'400'000}, {"answer", answer("bo-2", "bo", "me")}})},
    };
    // The second read finds "me-1" neither listed nor holding a fee and "bo-2" already stored, so
    // both passes return early.
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        (void)mend(record);
        EXPECT_FALSE(listed("me-1"));
        ASSERT_TRUE(listed("bo-2"));
        EXPECT_EQ(gs.profile.coin, paid) << "the challenge's fee pays for the game";
    }
    const core::GameRecord* g = stored("bo-2");
    EXPECT_EQ(g->p1.to_text(), "me");
    EXPECT_EQ(g->puzzle1.to_text(), "3,2,1,0") << "the client breaks puzzle2";
    EXPECT_EQ(g->p2.to_text(), "bo");
    EXPECT_EQ(g->gameOn.as_int(), 1);
    EXPECT_EQ(g->oppName.to_text(), "Bea");
    // Still 1 after two reads: the game is counted as started when it is stored, not each time the
    // record names it.
    EXPECT_EQ(gs.profile.totalGameArray[static_cast<std::size_t>(core::category_index(1, 4))], 1);
}

TEST_F(RecordSyncTest, AGameTheListLacksIsStoredOnceWithItsFeeFromEitherSide) {
    struct Case {
        const char* what;
        std::string id, host, guest;
        const char* own_code;
    };
    // The same answer shape seen from both sides: as the client the player's puzzle1 is the
    // answer's puzzle2, as the host it is puzzle1.
    for (const Case& c : {Case{"joined as the client", "bo-1", "bo", "me", "3,2,1,0"},
                          Case{"joined as the host", "me-2", "me", "bo", "0,1,2,3"}}) {
        SCOPED_TRACE(c.what);
        // Read anew for each case, because the first case has already paid a fee from the same
        // coins.
        const std::int64_t before = gs.profile.coin;
        const json record = {{c.id, entry("playing", {{"answer", answer(c.id, c.host, c.guest)}})}};
        const Mending first = mend(record);
        const Mending again = mend(record);
        ASSERT_TRUE(listed(c.id));
        EXPECT_EQ(first.stored, std::vector<std::string>{c.id});
        EXPECT_TRUE(again.stored.empty());
        EXPECT_EQ(gs.profile.coin, before - fee()) << "one fee, however often it is read";
        EXPECT_EQ(stored(c.id)->puzzle1.to_text(), c.own_code);
        EXPECT_EQ(stored(c.id)->p1.to_text(), "me");
    }
}

TEST_F(RecordSyncTest, AWaitingChallengeWhoseAnswerWasLostIsStoredButNotOneThisDeviceClosed) {
    // A waiting answer has no guest, and its uid1 must be "me", or take_game would refuse it.
    const json waiting = {{"me-7", entry("waiting", {{"expiry", k_now + 3'600'000},
                                                     {"answer", answer("me-7", "me", "", "0")}})}};
    (void)mend(waiting);
    ASSERT_TRUE(listed("me-7"));
    EXPECT_EQ(stored("me-7")->gameOn.as_int(), 0);
    EXPECT_EQ(gs.profile.coin, k_coins - fee());
    // Given back here (it expired on the list) while the cloud still said waiting.
    EXPECT_EQ(refund_fee(gs, "me-7"), fee());
    (void)mend(waiting);
    // The list no longer has the game, so only the refund noted in the ledger keeps it from being
    // stored and charged again.
    EXPECT_FALSE(listed("me-7"));
    EXPECT_EQ(gs.profile.coin, k_coins);
    // One whose time is over is not brought back either.
    const json old = {{"me-8", entry("waiting", {{"expiry", k_now - 1},
                                                 {"answer", answer("me-8", "me", "", "0")}})}};
    (void)mend(old);
    // The entry's own expiry decides here: it is one millisecond past, while the answer inside it
    // still has a day to run.
    EXPECT_FALSE(listed("me-8"));
}

TEST_F(RecordSyncTest, AWithdrawnChallengeGivesBackOnlyTheFeeItTookAndOnlyOnce) {
    wait_in("me-3");
    // Both entries say the same, but only "me-3" was stored and paid for on this device. For
    // "me-4" the pass finds no game and no fee and leaves it out of `refunded`.
    const json record = {{"me-3", entry("withdrawn")}, {"me-4", entry("withdrawn")}};
    const Mending first = mend(record);
    EXPECT_EQ(first.refunded, std::vector<std::string>{"me-3"});
    EXPECT_FALSE(listed("me-3"));
    EXPECT_EQ(gs.profile.coin, k_coins) << "me-4 took nothing here and gives nothing back";
    (void)mend(record);
    EXPECT_EQ(gs.profile.coin, k_coins);
}

TEST_F(RecordSyncTest, AnEndedGameIsSettledOnceFromTheCloudsWinner) {
    // The game is first brought in through the record itself, with "me" as the host, so there is a
    // paid game to settle.
    const json playing = {{"me-5", entry("playing", {{"answer", answer("me-5", "me", "bo")}})}};
    (void)mend(playing);
    const std::int64_t paid = gs.profile.coin;
    // An ended entry needs no answer, only a winner from 0 to 2.
    const json ended = {{"me-5", entry("ended", {{"winner", 1}})}};
    const Mending first = mend(ended);
    const Mending again = mend(ended);
    EXPECT_EQ(first.settled, std::vector<std::string>{"me-5"});
    EXPECT_TRUE(again.settled.empty());
    // Winner 1 is the host, here "me". The prize is added to the balance left after the fee, and
    // the second read adds nothing.
    EXPECT_EQ(gs.profile.coin, paid + prize()) << "the host won: its prize, once";
    ASSERT_TRUE(settled_result(gs, "me-5"));
    EXPECT_EQ(settled_result(gs, "me-5")->winner, 1);
}

TEST_F(RecordSyncTest, ARematchOfferIsAskedUnlessThePlayerAskedTooOrItsTimeIsOver) {
    const json offer = entry("offered", {{"rematchOf", "bo-1"},
                                         {"uid", "bo"},
                                         {"oppName", "Bea"},
                                         {"photo", "5"},
                                         {"trophy", 1200},
                                         {"expiry", k_now + 60'000}});
    // The same offer, one millisecond past its time, under another id, so that only the expiry
    // tells the two apart.
    json late = offer;
    late["expiry"] = k_now - 1;
    const Mending m = mend({{"bo-1_1", offer}, {"bo-9_1", late}});
    ASSERT_EQ(m.offers.size(), 1u);
    EXPECT_EQ(m.offers[0].rematchGame, "bo-1_1");
    EXPECT_EQ(m.offers[0].rematchOf, "bo-1");
    EXPECT_EQ(m.offers[0].oppName, "Bea");
    EXPECT_EQ(m.offers[0].kind, "offered");
    // This player's own request for the same rematch is stored: nothing to ask.
    wait_in("bo-1_1");
    // The offer still has a minute left, so it is the stored game with the same id that silences
    // it.
    EXPECT_TRUE(mend({{"bo-1_1", offer}}).offers.empty());
}

TEST_F(RecordSyncTest, EntriesThatDoNotReadAreLeftOut) {
    // Each entry but the last fails a different check: an unknown state, no answer, a category
    // that is not for two players, a winner outside 0 to 2, a value that is no object, and no game
    // to move the fee to.
    const json record = {
        {"a", entry("dancing")},
        {"b", entry("playing")},  // no answer
        {"c", {{"category", "0_4"}, {"state", "waiting"}}},
        {"d", entry("ended", {{"winner", 7}})},
        {"e", "text"},
        {"f", entry("replaced")},  // no "by"
        {"g", entry("withdrawn")},
    };
    const auto entries = parse_player_record(record.dump());
    // "g" passes because a withdrawn entry needs no more than a usable key, a known state and a
    // two-player category. The bad entries beside it do not spoil it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].game, "g");
    // Both texts are valid JSON but not objects, so they give an empty list and not an error.
    EXPECT_TRUE(parse_player_record("null").empty());
    EXPECT_TRUE(parse_player_record("[1]").empty());
}

}  // namespace
}  // namespace tavrik::online
