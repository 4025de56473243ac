// The push handler over the fake cloud: the device token kept only under a signed-in user, the
// busy indicator gone after every push, and match pushes that belong to no screen dropped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/kinds.h"
#include "online/matchmaking.h"
#include "screens/flow_test_fixture.h"
#include "screens/game_matching.h"

namespace tavrik::screens {
namespace {

using testing::FlowFixture;

class PushTest : public FlowFixture {
protected:
    std::vector<std::string> fcm_writes() {
        std::vector<std::string> out;
        for (const auto& w : run->cloud.writes())
            if (w.path.size() > 4 && w.path.substr(w.path.size() - 4) == "/fcm")
                out.push_back(w.json);
        return out;
    }
};

TEST_F(PushTest, TheDeviceTokenIsStoredOnlyUnderASignedInUserWithTheOs) {
    open("menu", 5);  // signed out: the token cannot be had, nothing is written
    EXPECT_TRUE(fcm_writes().empty());

    run->cloud.set_signed_in("u1");
    open("menu", 5);
    const auto writes = fcm_writes();
    ASSERT_EQ(writes.size(), 1u);
    const auto node = nlohmann::json::parse(writes[0]);
    EXPECT_EQ(node.value("token", ""), "fake-device-token");
    EXPECT_EQ(node.value("os", ""), "No Browser,iOS or Android");
    EXPECT_EQ(run->cloud.writes().back().path, "users/u1/fcm");
}

TEST_F(PushTest, EveryPushEndsTheBusyIndicatorEvenOneThatIsNoMatch) {
    run->cloud.set_signed_in("u1");
    gs().session.gameType = core::k_type_common;
    gs().session.colorNum = 4;
    gs().session.isRematch = 0;
    // The request waits for the endpoint, which never answers here.
    open("game_matching", 0);
    ASSERT_NE(rt().find("loading_bar"), nullptr);
    for (const char* data : {"{}", "[]", R"({"uid":"x","message":"hello"})"}) {
        SCOPED_TRACE(data);
        rt().create<BusyIndicator>(0, 0, "busy");
        run->cloud.deliver_push(data, "A title", "A body");
        frames(2);
        EXPECT_EQ(rt().find("loading_bar"), nullptr);
        EXPECT_EQ(rt().screen(), "game_matching");
        EXPECT_EQ(gs().games.totalGames, 0);
    }
}

TEST_F(PushTest, AMatchPushOnTheGameListReadsTheGameAndOneForAGameNotListedChangesNothing) {
    run->cloud.set_signed_in("me");
    open("game_list", 5);
    run->cloud.set_node("games/1_4/meX", R"({"expiry":1,"p1":{"uid":"me"},"p2":{"uid":"o"}})");
    run->cloud.deliver_push(R"({"game":"meX","category":"1_4","type":"1","uid1":"me",)"
                            R"("uid2":"o"})");
    frames(5);
    EXPECT_EQ(gs().games.totalGames, 0) << "not listed: nothing stored";
    // A screen without the push handler drops the message.
    open("select_game", 5);
    run->cloud.deliver_push(R"({"game":"meY","category":"1_4","type":"0","uid1":"me"})");
    frames(5);
    EXPECT_EQ(gs().games.totalGames, 0);
}

TEST_F(PushTest, ARematchRequestStoresTheNextRematchWaitingWithTheCodeJustSet) {
    core::Session& s = gs().session;
    s.gameId = "me-1718445000000-ab_2";
    s.gameType = core::k_type_xchange;
    s.colorNum = 4;
    s.rematch = 2;
    s.p1 = "me";
    s.opponent.code = "3,0,5,5";
    EXPECT_EQ(online::store_rematch_request(gs()), "me-1718445000000-ab_2_3");
    const core::GameRecord* r = core::find_game(gs().games.data, "me-1718445000000-ab_2_3");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rematch.to_text(), "3");
    EXPECT_EQ(r->p1.to_text(), "me");
    EXPECT_EQ(r->puzzle1.to_text(), "");
    EXPECT_EQ(r->puzzle2.to_text(), "3,0,5,5") << "the opponent breaks the code just set";
    EXPECT_EQ(r->gameExpiry.to_text(), std::to_string(testing::k_now + 86'400'000));
    EXPECT_EQ(r->gameOn.to_text(), "0");
    // Asked again (a repeated confirmation): the record stays one.
    online::store_rematch_request(gs());
    EXPECT_EQ(gs().games.totalGames, 1);
}

}  // namespace
}  // namespace tavrik::screens
