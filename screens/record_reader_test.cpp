// The cloud's record of the player on the screens, over the fake cloud: news whose push came
// where nothing listened arrives at the next menu, a rematch offer is asked there once, and
// the menu marks a cloud that is away, whose online actions then say so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/toast.h"
#include "online/outbox.h"
#include "online/wallet.h"
#include "screens/cloud_link.h"
#include "screens/fcm_token.h"
#include "screens/screens_test_fixture.h"
#include "storage/game_store.h"
#include "ui/dialogs.h"

namespace tavrik::screens {
namespace {

using nlohmann::json;
using testing::Device;
using testing::ScreensFixture;

using RecordReaderTest = ScreensFixture;

// Frames with the clock moving as on a device.
bool run_until(Device& d, const std::function<bool()>& done, int seconds) {
    // `seconds` is a budget of 60 frames each, with the clock moved 16 ms before every step: 20
    // allows up to 1200 frames and 19.2 s of clock. The condition is asked before the clock moves,
    // so one that already holds costs no frame.
    for (int frame = 0; frame < seconds * 60; ++frame) {
        if (done()) return true;
        d.clock.advance_ms(16);
        d.step();
    }
    // The loop asks only before a frame, so a condition met by the very last step is seen here.
    return done();
}

// The fields of a paired game, shared by the record and the push. `type` and `photo` are text
// while `expiry` and `trophy` are numbers, and the id stands under "game", as the record has it;
// the push renames it.
json answer(const std::string& game, const std::string& host, const std::string& guest,
            std::int64_t expiry) {
    return {{"game", game},  {"category", "1_4"}, {"type", "1"},          {"uid1", host},
            {"uid2", guest}, {"expiry", expiry},  {"puzzle1", "0,1,2,3"}, {"puzzle2", "3,2,1,0"},
            {"photo", "5"},  {"oppName", "Bea"},  {"trophy", 1200}};
}

TEST_F(RecordReaderTest, APairedChallengeWhosePushCameWhereNothingListenedArrivesAtTheMenu) {
    Device& d = first_start();
    // A day ahead (86,400,000 ms), so the game cannot expire while the test runs.
    const std::int64_t expiry = d.clock.now_ms() + 86'400'000;
    ASSERT_TRUE(online::store_paid_game(d.state,
                                        storage::SavedGame{.id = "uid-a-1",
                                                           .type = 1,
                                                           .color = 4,
                                                           .gameExpiry = expiry,
                                                           .p1 = "uid-a",
                                                           .puzzle1 = "0,1,2,3"},
                                        {}));
    // Read after the challenge is stored, so the comparison at the end catches a second fee as
    // well as a refund.
    const std::int64_t paid = d.state.profile.coin;
    d.rt.goto_screen("settings");
    ASSERT_TRUE(d.until_screen("settings"));
    // The matchmaking side pairs the challenge: its record first, then its push, which comes
    // to a screen where no one listens for it.
    cloud.set_node("players/uid-a",
                   json{{"uid-a-1", {{"category", "1_4"}, {"state", "replaced"}, {"by", "bo-2"}}},
                        {"bo-2",
                         {{"category", "1_4"},
                          {"state", "playing"},
                          {"expiry", expiry},
                          {"answer", answer("bo-2", "bo", "uid-a", expiry)}}}}
                       .dump());
    // The push carries the same fields as the record's answer, but names the game as `joinedGame`
    // and the challenge as `replaces`. The record says the latter in the challenge's own entry,
    // through "by".
    json push = answer("bo-2", "bo", "uid-a", expiry);
    push.erase("game");
    push["joinedGame"] = "bo-2";
    push["replaces"] = "uid-a-1";
    cloud.deliver_push(push.dump());
    d.frames(10);
    EXPECT_TRUE(storage::has_game(d.state.games, "uid-a-1")) << "nothing took the push here";

    d.rt.goto_screen("menu");
    // Waiting on the new game's id is enough: once bo-2 is stored, the old challenge must already
    // be gone, as it is replaced and not kept beside it.
    ASSERT_TRUE(d.until([&] { return storage::has_game(d.state.games, "bo-2"); }));
    EXPECT_FALSE(storage::has_game(d.state.games, "uid-a-1"));
    EXPECT_EQ(d.state.profile.coin, paid) << "the challenge's fee pays for the game";
    // The challenge and the game that replaced it count as one game, not two.
    EXPECT_EQ(d.state.games.totalGames, 1);
    ASSERT_NE(d.rt.find_first<engine::Toast>(), nullptr);
    EXPECT_EQ(d.rt.find_first<engine::Toast>()->text(), "You have a new game");
}

TEST_F(RecordReaderTest, ARematchOfferInTheRecordIsAskedAtTheMenuOnce) {
    Device& d = first_start();
    // The offer has its own id, bo-1_1, and names the finished game in `rematchOf`. Its expiry
    // lies 600,000 ms, ten minutes, ahead, so a missing dialog later cannot be put down to an
    // offer that ran out.
    cloud.set_node("players/uid-a", json{{"bo-1_1",
                                          {{"category", "1_4"},
                                           {"state", "offered"},
                                           {"rematchOf", "bo-1"},
                                           {"uid", "bo"},
                                           {"oppName", "Bea"},
                                           {"photo", "5"},
                                           {"trophy", 1200},
                                           {"expiry", d.clock.now_ms() + 600'000}}}}
                                        .dump());
    d.rt.goto_screen("menu");
    ASSERT_TRUE(d.until([&] { return d.rt.find_first<ui::WhiteDialog>() != nullptr; }));
    const auto* asked = d.rt.find_first<ui::WhiteDialog>();
    EXPECT_EQ(asked->action, k_rematch_offer);
    EXPECT_EQ(asked->txt1, "Bea wants a rematch. Play again?");
    d.frames(30);
    ASSERT_TRUE(d.press("white_cancel_button"));
    ASSERT_TRUE(d.until([&] { return d.rt.find_first<ui::WhiteDialog>() == nullptr; }));
    d.rt.goto_screen("menu");
    // A dialog that must not come cannot be waited for, so the test gives the menu a fixed 60
    // frames to show one.
    d.frames(60);
    EXPECT_EQ(d.rt.find_first<ui::WhiteDialog>(), nullptr) << "a declined offer is not asked again";
}

TEST_F(RecordReaderTest, TheMenuMarksACloudThatIsAwayAndItsOnlineActionsSaySo) {
    Device& d = first_start();
    auto* mark = d.rt.find_first<CloudAwayMark>();
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->shown());
    cloud.set_offline(true);
    d.rt.goto_screen("menu");
    // The wait is on the outbox, which learns that the cloud is away only when a request fails;
    // the mark is then checked against it.
    ASSERT_TRUE(run_until(
        d, [&] { return !d.outbox.reachable(); }, 20));
    // The menu was entered again since the first lookup, so the mark is looked up anew and the old
    // pointer is not used.
    mark = d.rt.find_first<CloudAwayMark>();
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->shown());
    ASSERT_TRUE(d.press("soon_option"));  // the daily code is played on the cloud
    auto* m = d.rt.find_first<ui::MessageDialog>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->txt, ui::k_msg_cloud_away);
    // The action stops at the message: the player stays on the menu and is not led to a screen
    // that needs the cloud.
    EXPECT_EQ(d.rt.screen(), "menu");
    ui::close_dialog(*m);
    d.frames(60);

    // Back: the reader's next try finds it, and the mark goes.
    cloud.set_offline(false);
    // The limit is 40 seconds here, 2400 frames, because nothing is pressed to make the reader
    // try: the test has to sit out the pause before its next attempt.
    ASSERT_TRUE(run_until(
        d, [&] { return d.outbox.reachable(); }, 40));
    EXPECT_FALSE(d.rt.find_first<CloudAwayMark>()->shown());
}

}  // namespace
}  // namespace tavrik::screens
