// The matchmaking screen and the push handler against a real tavrik-cloud on loopback, with its
// matchmaking side served inside it: the game as a player runs it (screens, stores, one cloud
// client over HTTP), and other players as devices speaking the public REST shapes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/session.h"
#include "engine/toast.h"
#include "net/credentials.h"
#include "net/http_cloud_client.h"
#include "net/http_transport.h"
#include "net/kinds.h"
#include "net/testing/loopback_server.h"
#include "online/matchmaking.h"
#include "online/wallet.h"
#include "platform/files/temp_folder.h"
#include "protocol/cloud.h"
#include "protocol/match.h"
#include "rewards/profile_effects.h"
#include "screens/cloud_player_fixture.h"
#include "screens/fcm_token.h"
#include "screens/flow_test_fixture.h"
#include "screens/game_list.h"
#include "screens/game_matching.h"
#include "screens/player.h"
#include "screens/screens.h"
#include "server/match/testing/match_fixture.h"
#include "storage/game_store.h"
#include "ui/dialogs.h"
#include "ui/white_dialog.h"

namespace tavrik::screens {
namespace {

using nlohmann::json;
using server::match::testing::Device;

using testing::GamePlayer;
using testing::k_coins;

// Counts the push messages that reach the screen, so a test can wait for one to be handled.
class PushSpy final : public engine::Element {
public:
    // The count lives in the test, not in the spy, so it can still be read after a change of
    // screen has removed the spy. The variable has to outlive the spy.
    explicit PushSpy(int& count) : Element("push_spy"), m_count(count) {}
    void on_async(const engine::AsyncResult& r) override {
        // Data messages and notifications arrive under different kinds, and both count as a push
        // here.
        if (r.kind == net::k_push || r.kind == net::k_push_notification) ++m_count;
    }

private:
    int& m_count;
};

// Each test starts with Ann signed in on a running cloud and her device token stored. The game and
// the cloud are driven by one clock, m_clock, so advancing it moves both without real waiting.
class MatchingTest : public server::match::testing::MatchFixture {
protected:
    void adjust_match(server::match::MatchOptions& o) override {
        // Tests that want the bot advance the clock past these two seconds; the others pair their
        // players before it is due.
        o.bot.delay_ms = 2000;
        o.bot.guess_ms = 600000;  // the bot should not play during a test
    }
    void SetUp() override {
        // The cloud must be up first, because the player is built with its port.
        MatchFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so it has to be checked
        // here before the cloud is used.
        if (HasFatalFailure()) return;
        player = std::make_unique<GamePlayer>(port(), m_clock);
        player->sign_in("Ann", "3");
        // Pushes are addressed to this token, and it is stored some time after the sign-in, so a
        // test that began sooner could push to an empty address.
        ASSERT_TRUE(player->step_until([&] {
            return admin_get("users/" + player->uid + "/fcm").is_object();
        })) << "the device token was never stored";
    }
    void TearDown() override {
        // The player holds a client of the cloud and goes before the cloud is taken down.
        player.reset();
        MatchFixture::TearDown();
    }
    GamePlayer& p() { return *player; }
    std::string device_token() { return admin_get("users/" + p().uid + "/fcm").value("token", ""); }
    // Sends `data` to the game's device through the cloud's push service.
    void push(const json& data) {
        // Push data carries only strings, so other values are sent as their JSON text: the trophy
        // 1300 becomes "1300", while a string stays as it is, without added quotes.
        json strings = json::object();
        for (auto& [k, v] : data.items())
            strings[k] = v.is_string() ? v.get<std::string>() : v.dump();
        const json body = {{"message", {{"token", device_token()}, {"data", strings}}}};
        auto sent = http().post(protocol::push_send_path("tavrik-local"), body.dump(),
                                {{"Authorization", "Bearer " + admin()}});
        ASSERT_EQ(sent.status, 200) << sent.body;
    }
    // A Common game of 4 pegs that `host` asked for over REST and the game's player joined
    // through the matchmaking screen; its id.
    std::string join_game_hosted_by(const Device& host) {
        // The host asks first and is left waiting (type "0"), so the search that follows finds
        // that game instead of opening its own. The checks are EXPECTs because ASSERT can't be
        // used in a function that returns a value; callers look at HasFailure.
        const json waiting = find_match(host, "1_4", "0,1,2,3", 1000).json();
        EXPECT_EQ(waiting.value("type", ""), "0");
        p().search(core::k_type_common, 4);
        EXPECT_TRUE(
            p().step_until([&] { return p().rt.find("find_match_play_button") != nullptr; }));
        return waiting.value("game", "");
    }
    // Waits until `count` push messages have reached a spy on the current screen.
    bool pushes_reach(int& count, int want) {
        // At least `want`, not exactly: a message more than expected must not make the wait run to
        // its end. Tests that care about the exact number check it themselves.
        return p().step_until([&] { return count >= want; });
    }

    // A pointer, since the player can be built only once the cloud has a port and must be gone
    // before the cloud is.
    std::unique_ptr<GamePlayer> player;
};

// SetUp has already waited for this node, so it is read without polling.
TEST_F(MatchingTest, TheDeviceTokenIsStoredWithTheDesktopsOs) {
    const json fcm = admin_get("users/" + p().uid + "/fcm");
    EXPECT_FALSE(fcm.value("token", "").empty());
    EXPECT_EQ(fcm.value("os", ""), "No Browser,iOS or Android");
}

TEST_F(MatchingTest, ALonePlayerWaitsIsJoinedByTheBotAndOpensTheGameWithTheBotsNameAndAvatar) {
    p().search(core::k_type_common, 4);
    ASSERT_NE(p().rt.find("loading_bar"), nullptr);
    EXPECT_EQ(static_cast<BusyIndicator*>(p().rt.find("loading_bar"))->caption(),
              k_caption_searching);
    ASSERT_TRUE(p().step_until([&] { return p().message() != nullptr; }));
    EXPECT_EQ(p().message()->dialogType, ui::MATCH_CREATED);
    EXPECT_EQ(p().message()->txt, ui::k_msg_match_created);
    EXPECT_EQ(p().rt.find("loading_bar"), nullptr);
    ASSERT_EQ(p().state.games.totalGames, 1);
    const std::string id = p().state.games.data[0].id.to_text();
    // A waiting game is stored at once with the player on side 1 and gameOn "0", before there is
    // an opponent.
    const core::GameRecord* waiting = p().record(id);
    EXPECT_EQ(waiting->p1.to_text(), p().uid);
    EXPECT_EQ(waiting->puzzle1.to_text(), p().state.session.own.code);
    EXPECT_EQ(waiting->gameOn.to_text(), "0");
    // Category 1_4 is type 1 with 4 pegs, so its fee is fee(1, 4). The same sum is checked after
    // the message is dismissed and after the game is opened, to show that neither step charges
    // again.
    const std::int64_t paid = k_coins - p().fee(1, 4);
    EXPECT_EQ(p().state.profile.coin, paid) << "the fee is taken with the waiting record";

    ASSERT_TRUE(p().dismiss("game_list"));
    EXPECT_EQ(p().state.profile.coin, paid) << "the message only shows it";

    // The bot joins once the game has waited past its delay; the host's push has the game
    // list read the game's node.
    m_clock.advance_ms(2500);
    service().run_queue();
    ASSERT_TRUE(p().step_until([&] { return p().record(id)->gameOn.to_text() == "1"; }))
        << "the joined game never reached the list";
    // The cloud picks the bot's name and picture, so the expected values are read from its own
    // node. The lone player is the host there, which makes the bot p2.
    const json node = admin_get("games/1_4/" + id);
    const std::string bot_name = node["p2"].value("name", "");
    const std::string bot_photo = node["p2"].value("photo", "");
    ASSERT_FALSE(bot_name.empty());
    EXPECT_EQ(p().record(id)->oppName.to_text(), bot_name);

    p().step_until([&] { return p().rt.find_first<GameListRow>() != nullptr; });
    p().frames(80);  // the rows slide in
    auto* row = p().rt.find_first<GameListRow>();
    ASSERT_NE(row, nullptr);
    p().tap(*row);
    ASSERT_TRUE(p().step_until([&] { return p().rt.screen() == "game"; }));
    EXPECT_EQ(p().state.session.opponentName, bot_name);
    EXPECT_EQ(p().state.session.opponentPhotoUrl, bot_photo);
    EXPECT_EQ(p().state.profile.coin, paid) << "one fee";
}

// Bea asks over REST first and waits; the search from the screen then joins her game, so the
// answer brings the opponent with it and no message dialog is needed.
TEST_F(MatchingTest, APlayerJoinsAPlayerWhoAskedOverRestAndSeesBothSidesThenPlays) {
    const Device bea = device("Bea", "7");
    const json waiting = find_match(bea, "1_4", "0,1,2,3", 1000).json();
    ASSERT_EQ(waiting.value("type", ""), "0");
    const std::string id = waiting.value("game", "");

    p().search(core::k_type_common, 4);
    ASSERT_TRUE(p().step_until([&] { return p().rt.find("find_match_play_button") != nullptr; }));
    EXPECT_EQ(p().rt.find("loading_bar"), nullptr);
    ASSERT_EQ(p().rt.count("player_avatar"), 1);
    auto* opponent = p().rt.find_first<OpponentAvatar>();
    ASSERT_NE(opponent, nullptr);
    EXPECT_EQ(opponent->opponentName, "Bea");
    // The photo "7" that Bea's device was made with is shown as the built-in picture 7.
    EXPECT_EQ(opponent->picture().shown(), (PictureRef{PictureRef::Kind::builtin, 7, ""}));
    EXPECT_EQ(opponent->currentTrophy, 1000);
    EXPECT_EQ(p().rt.count("color_challenge_title"), 1);
    EXPECT_EQ(p().rt.count("vs_text"), 1);

    const core::GameRecord* r = p().record(id);
    ASSERT_NE(r, nullptr);
    // The stored record is seen from the player's side: p1 is the player even though the cloud
    // holds the host as p1. The codes, states and progress are to be read the same way round.
    EXPECT_EQ(r->p1.to_text(), p().uid) << "the joiner's own side";
    EXPECT_EQ(r->p2.to_text(), bea.uid());
    EXPECT_EQ(r->puzzle1.to_text(), "0,1,2,3") << "Common: the host's code for both";
    EXPECT_EQ(r->status1.to_text(), "1");
    EXPECT_EQ(r->gameOn.to_text(), "1");
    EXPECT_EQ(r->oppName.to_text(), "Bea");
    EXPECT_EQ(p().state.profile.coin, k_coins - p().fee(1, 4));
    EXPECT_EQ(p().started(1, 4), 1);

    p().frames(30);  // the play button pops in
    p().tap(*p().rt.find("find_match_play_button"));
    ASSERT_TRUE(p().step_until([&] { return p().rt.screen() == "game"; }));
    EXPECT_EQ(p().state.session.gameId, id);
    EXPECT_EQ(p().state.session.opponentName, "Bea");
    // The fee was taken when the match was made; opening the game must leave the coins alone.
    EXPECT_EQ(p().state.profile.coin, k_coins - p().fee(1, 4));
}

// The first search leaves a waiting game in 1_5. The second must store no record and take no
// coins, so the balance is noted between the two.
TEST_F(MatchingTest, ASecondSearchInACategoryWhereThePlayerWaitsSaysSoAndOpensTheList) {
    p().search(core::k_type_common, 5);
    ASSERT_TRUE(p().step_until([&] { return p().message() != nullptr; }));
    ASSERT_TRUE(p().dismiss("game_list"));
    const std::int64_t coins = p().state.profile.coin;

    p().search(core::k_type_common, 5);  // 409: the player already waits in 1_5
    ASSERT_TRUE(p().step_until([&] { return p().message() != nullptr; }));
    EXPECT_EQ(p().message()->dialogType, ui::ALREADY_WAITING);
    EXPECT_EQ(p().message()->txt, ui::k_msg_already_waiting);
    EXPECT_EQ(p().state.games.totalGames, 1);
    ASSERT_TRUE(p().dismiss("game_list"));
    EXPECT_EQ(p().state.profile.coin, coins);
}

// A matchmaking endpoint of the test's own on loopback, for answers the real one never gives
// at the test's moment: none at all, each error status, or an answer held back.
class ScriptedEndpoint {
public:
    using Answer =
        std::function<void(const net::testing::RawRequest&, net::testing::RawConnection&)>;
    // The handler runs on the server's side while the test steps the game, so the last request is
    // guarded by a mutex and the counter is atomic.
    explicit ScriptedEndpoint(Answer answer)
        : m_answer(std::move(answer)),
          m_server([this](const net::testing::RawRequest& rq, net::testing::RawConnection& c) {
              {
                  std::lock_guard lock(m_mutex);
                  m_last = rq;
              }
              // Counted only after the request has been kept, so a test that has seen requests()
              // rise can rely on last().
              ++m_requests;
              m_answer(rq, c);
          }) {}
    std::string url() const { return m_server.url() + "/find_match_http"; }
    int requests() const { return m_requests.load(); }
    net::testing::RawRequest last() {
        // Handed out as a copy made under the lock, so a request that comes in later can't change
        // what the test is reading.
        std::lock_guard lock(m_mutex);
        return m_last;
    }
    void stop() { m_server.stop(); }

private:
    Answer m_answer;
    std::mutex m_mutex;
    net::testing::RawRequest m_last;
    std::atomic<int> m_requests{0};
    // Declared last: the handler uses the members above, so they must exist before the server
    // starts and still exist while it is being destroyed.
    net::testing::LoopbackServer m_server;
};

TEST_F(MatchingTest, WithNoAnswerTheSearchEndsAfterThirtySecondsOfFrames) {
    ScriptedEndpoint silent([](const net::testing::RawRequest&, net::testing::RawConnection& c) {
        c.wait_ms(60000);  // never answers; the server's stop ends the wait
    });
    p().state.match_url = silent.url();
    p().search(core::k_type_common, 4);
    // Taken right after the search has opened the screen, since the time-out is checked to the
    // exact frame from here.
    const std::uint64_t opened = p().rt.frame();
    // The request must have arrived before the frames are run down, or there would be no body to
    // look at below. The limit of 2000 frames in the loop only keeps a missing time-out from
    // hanging the test.
    ASSERT_TRUE(p().step_until([&] { return silent.requests() == 1; }));
    // Frames, not seconds: no real time needs to pass for the time-out.
    while (p().rt.screen() == "game_matching" && p().rt.frame() - opened < 2000) p().step();
    EXPECT_EQ(p().rt.screen(), "menu");
    EXPECT_EQ(p().rt.frame() - opened, static_cast<std::uint64_t>(k_match_timeout_frames));
    EXPECT_EQ(p().state.games.totalGames, 0);
    EXPECT_EQ(p().state.profile.coin, k_coins);

    const json body = json::parse(silent.last().body);
    EXPECT_EQ(silent.last().headers["content-type"], "application/json");
    EXPECT_EQ(body.value("uid", ""), p().uid);
    // The request is one string with its parts split by "|": the category, the player's own code,
    // 1000, the uid, an empty part and 0.
    EXPECT_EQ(body.value("match", ""),
              "1_4|" + p().state.session.own.code + "|1000|" + p().uid + "||0");
    EXPECT_FALSE(body.value("token", "").empty()) << "the identity token goes with the request";
    // The handler is still in its long wait, and stopping the server ends it.
    silent.stop();
}

TEST_F(MatchingTest, EveryRefusalShowsTheOneErrorMessageAndLeadsToTheMenu) {
    struct Case {
        int status;
        const char* body;
    };
    // The 201 belongs here although its body looks like a waiting game: only the status 200 used
    // in the other tests is taken as an answer.
    const Case cases[] = {{400, R"({"error":"bad match"})"},
                          {401, R"({"error":"bad token"})"},
                          {403, "{}"},
                          {404, "not found"},
                          {405, "{}"},
                          {422, R"({"error":"another request under this key"})"},
                          {201, R"({"game":"x","category":"1_4","type":"0"})"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status));
        // The case is captured by value, so the handler doesn't depend on the loop's variable.
        ScriptedEndpoint endpoint(
            [c](const net::testing::RawRequest&, net::testing::RawConnection& conn) {
                conn.answer(c.status, c.body);
            });
        p().state.match_url = endpoint.url();
        p().search(core::k_type_common, 4);
        ASSERT_TRUE(p().step_until([&] { return p().message() != nullptr; }));
        EXPECT_EQ(p().message()->dialogType, ui::ERROR);
        EXPECT_EQ(p().message()->txt, ui::k_msg_something_wrong);
        EXPECT_EQ(p().rt.find("loading_bar"), nullptr);
        // One request for each of these statuses; unlike 500 and 503 in the next test, they are
        // not tried again.
        EXPECT_EQ(endpoint.requests(), 1) << "a refusal is the cloud's answer";
        ASSERT_TRUE(p().dismiss("menu"));
        // No game and no fee after a refusal, which also lets the next round start from the same
        // balance.
        EXPECT_EQ(p().state.games.totalGames, 0);
        EXPECT_EQ(p().state.profile.coin, k_coins);
        endpoint.stop();
    }
}

// A repeated request could open a second game if the cloud took it for a new search. The key that
// stays the same over the tries is what marks them as one.
TEST_F(MatchingTest, ABusyMatchmakerIsAskedAgainWithTheSameKeyThenTheSearchSaysItCantBeReached) {
    for (int status : {500, 503}) {
        SCOPED_TRACE(status);
        // The handler refers to the mutex and the set, so both are declared before the endpoint
        // and outlive it.
        std::mutex mutex;
        std::set<std::string> keys;
        ScriptedEndpoint endpoint([&](const net::testing::RawRequest& rq,
                                      net::testing::RawConnection& conn) {
            {
                std::lock_guard lock(mutex);
                // A request without the header is entered as an empty key, so a missing key shows
                // up below as well as a changed one.
                keys.insert(rq.headers.count("idempotency-key") ? rq.headers.at("idempotency-key")
                                                                : "");
            }
            conn.answer(status, R"({"error":"busy"})");
        });
        p().state.match_url = endpoint.url();
        p().search(core::k_type_common, 4);
        // The clock runs as on a device, so the tries come and their window ends.
        ASSERT_TRUE(p().step_until([&] {
            // Each look at the screen moves the clock on by 50 ms; without that the pauses between
            // tries and the window for them would not pass.
            m_clock.advance_ms(50);
            return p().message() != nullptr;
        }));
        EXPECT_GE(endpoint.requests(), 2);
        {
            std::lock_guard lock(mutex);
            // A set keeps each key once, so its size is the number of different keys, however many
            // tries there were.
            EXPECT_EQ(keys.size(), 1u) << "every try of one search carries its one key";
            EXPECT_FALSE(keys.begin()->empty());
        }
        EXPECT_EQ(p().message()->dialogType, ui::ERROR);
        EXPECT_EQ(p().message()->txt, ui::k_msg_cloud_away);
        ASSERT_TRUE(p().dismiss("menu"));
        EXPECT_EQ(p().state.games.totalGames, 0);
        EXPECT_EQ(p().state.profile.coin, k_coins);
        endpoint.stop();
    }
}

TEST_F(MatchingTest, AnAnswerWithoutAGameOnlyEndsTheBusyIndicatorAndTheTimeOutStillComes) {
    // An empty object, an array, text that isn't JSON and a game id that is a number: each comes
    // with status 200, but none names a game.
    for (const char* body : {"{}", "[1,2]", "not json", R"({"game":7})"}) {
        SCOPED_TRACE(body);
        ScriptedEndpoint endpoint(
            [body](const net::testing::RawRequest&, net::testing::RawConnection& conn) {
                conn.answer(200, body);
            });
        p().state.match_url = endpoint.url();
        p().search(core::k_type_common, 4);
        const std::uint64_t opened = p().rt.frame();
        // The answer takes away the busy indicator but brings no message and no change of screen;
        // the player leaves only when the time-out comes.
        ASSERT_TRUE(p().step_until([&] { return p().rt.find("loading_bar") == nullptr; }));
        EXPECT_EQ(p().message(), nullptr);
        EXPECT_EQ(p().rt.screen(), "game_matching");
        while (p().rt.screen() == "game_matching" && p().rt.frame() - opened < 2000) p().step();
        EXPECT_EQ(p().rt.screen(), "menu");
        EXPECT_EQ(p().state.games.totalGames, 0);
        endpoint.stop();
    }
}

// The answer is complete, but neither of its two uids is the player's. It must not be stored or
// charged for, yet unlike the bodies in the test before, it counts as an answer.
TEST_F(MatchingTest, AnAnswerForSomeoneElseIsTakenButStoresNothingAndTheScreenStays) {
    ScriptedEndpoint endpoint([](const net::testing::RawRequest&, net::testing::RawConnection& c) {
        c.answer(200, R"({"game":"hostuidz","category":"1_4","type":"1","uid1":"hostuid",)"
                      R"("uid2":"someone else","expiry":1900000000000})");
    });
    p().state.match_url = endpoint.url();
    p().search(core::k_type_common, 4);
    // The loop runs 60 frames past the time-out, so a time-out that was still active would have
    // led to the menu by then.
    const std::uint64_t opened = p().rt.frame();
    ASSERT_TRUE(p().step_until([&] { return p().rt.find("loading_bar") == nullptr; }));
    while (p().rt.frame() - opened < k_match_timeout_frames + 60) p().step();
    EXPECT_EQ(p().rt.screen(), "game_matching") << "taken: the time-out does nothing";
    EXPECT_EQ(p().state.games.totalGames, 0);
    EXPECT_EQ(p().state.profile.coin, k_coins);
    endpoint.stop();
}

// The answer of a joined game for the game's player, as the matchmaking side gives it.
json joined_answer(const std::string& id, const std::string& host, const std::string& me) {
    // The host is uid1 and the player who joins uid2. Both codes are the same, as in a Common
    // game. The numbers stay numbers in the HTTP answer and become strings when push() sends the
    // same object.
    return {
        {"game", id},           {"category", "1_4"},    {"type", "1"},
        {"uid1", host},         {"uid2", me},           {"expiry", 1900000000000},
        {"puzzle1", "1,2,3,4"}, {"puzzle2", "1,2,3,4"}, {"photo", "9"},
        {"oppName", "Cy"},      {"trophy", 1300},       {"message", "Your opponent has joined"}};
}

TEST_F(MatchingTest, AMatchByPushAndByHttpAnswerStoresOneGameAndChargesOneFee) {
    for (const bool push_first : {true, false}) {
        SCOPED_TRACE(push_first ? "the push before the answer" : "the push after the answer");
        // Each round has its own game id, so the game stored in the first round can't pass for the
        // second round's match.
        const std::string id = "hostuid" + std::string(push_first ? "a" : "b");
        const json answer = joined_answer(id, "hostuid", p().uid);
        // The gate on the HTTP answer: closed at first when the push is to arrive before it, open
        // from the start in the other round.
        std::atomic<bool> release{!push_first};
        ScriptedEndpoint endpoint(
            [&](const net::testing::RawRequest&, net::testing::RawConnection& conn) {
                // The answer is held back in short waits of 5 ms; a wait that reports false ends
                // the handler, so stopping the endpoint doesn't hang.
                while (!release.load())
                    if (!conn.wait_ms(5)) return;
                conn.answer(200, answer.dump());
            });
        p().state.match_url = endpoint.url();
        // Coins and started games carry over from the first round, so each round compares with its
        // own starting values.
        const std::int64_t coins = p().state.profile.coin;
        const int started = p().started(1, 4);
        p().search(core::k_type_common, 4);
        int pushes = 0;
        // Made after the search, because that opens the matchmaking screen and the spy has to be
        // on it.
        p().rt.create<PushSpy>(0, 0, pushes);
        // The request has to be under way before either order is played out; otherwise the push
        // could arrive before there is an open search.
        ASSERT_TRUE(p().step_until([&] { return endpoint.requests() == 1; }));
        if (push_first) {
            push(answer);
            ASSERT_TRUE(pushes_reach(pushes, 1));
            ASSERT_NE(p().rt.find("find_match_play_button"), nullptr) << "the push matched";
            release = true;
            // request at 0 means the screen has dealt with its HTTP answer, so the counts below
            // come after both messages.
            ASSERT_TRUE(p().step_until([&] { return p().find_match()->request == 0; }));
        } else {
            ASSERT_TRUE(p().step_until([&] { return p().find_match()->request == 0; }));
            ASSERT_NE(p().rt.find("find_match_play_button"), nullptr) << "the answer matched";
            push(answer);
            ASSERT_TRUE(pushes_reach(pushes, 1));
        }
        // A few more frames give a second button, record or charge the time to appear.
        p().frames(5);
        EXPECT_EQ(p().rt.count("find_match_play_button"), 1);
        EXPECT_EQ(p().rt.count("player_avatar") + p().rt.count("opponent_avatar"), 2);
        ASSERT_NE(p().record(id), nullptr);
        int copies = 0;
        // The copies are counted over the whole list, because record(id) would still find the game
        // if it had been stored twice.
        for (int i = 0; i < p().state.games.totalGames; ++i)
            copies += p().state.games.data[static_cast<std::size_t>(i)].id.to_text() == id;
        EXPECT_EQ(copies, 1);
        EXPECT_EQ(p().state.profile.coin, coins - p().fee(1, 4)) << "one fee";
        EXPECT_EQ(p().started(1, 4), started + 1) << "one game started";
        endpoint.stop();
    }
}

// A finished Common game of 4 pegs hosted by a player over REST, with the game's player as the
// client: its id, both sides written as quit so the sweeper finds it decided.
class RematchTest : public MatchingTest {
protected:
    void SetUp() override {
        MatchingTest::SetUp();
        if (HasFatalFailure()) return;
        bea = device("Bea", "7");
        id = join_game_hosted_by(bea);
        // HasFailure and not only HasFatalFailure: join_game_hosted_by reports through EXPECTs,
        // which are not fatal, and its id would be useless after one.
        if (HasFailure()) return;
        for (const char* key : {"p1", "p2"}) {
            // The side is read, changed and written back whole, so its other fields are kept.
            json side = admin_get(path() + "/" + key);
            side["status"] = 7;
            admin_put(path() + "/" + key, side.dump());
        }
        // The same end is written to the local store, for the player's side 1 here and for the
        // opponent's side 2 below.
        ASSERT_TRUE(p().storage.games.update_progress(p().state.games, id, 1, "0,1,2,3", "", 30,
                                                      core::k_state_quit));
        // Both quit: a draw, settled (the fee back) as its screen would have settled it.
        ASSERT_TRUE(p().storage.games.update_progress(p().state.games, id, 2, "0,1,2,3", "", 30,
                                                      core::k_state_quit));
        // The old game is settled before the balance is noted. Later changes in the coins then
        // come from the rematch alone.
        ASSERT_TRUE(online::settle_stored_game(p().state, id, true));
        coins = p().state.profile.coin;
        // A rematch's id is the old game's id with "_1" added. The tests look for this id both in
        // the cloud and in the local list.
        rematch_id = id + "_1";
    }
    std::string path() const { return "games/1_4/" + id; }
    // The game's player asks for the rematch as the game info dialog's button leads there.
    void ask_rematch() {
        // The finished game has to be loaded into the session, and isRematch set, before the
        // screen opens, since the screen then asks for a rematch of that game instead of a new
        // search.
        ASSERT_EQ(core::load_game(p().state.session, p().state.games.data, id, 0, m_clock).code,
                  core::k_load_loaded);
        p().state.session.isRematch = 1;
        p().rt.goto_screen("game_matching");
        auto* busy = static_cast<BusyIndicator*>(p().rt.find("loading_bar"));
        ASSERT_NE(busy, nullptr);
        EXPECT_EQ(busy->caption(), k_caption_rematch);
        ASSERT_TRUE(p().step_until([&] { return p().message() != nullptr; }));
        EXPECT_EQ(p().message()->dialogType, ui::MATCH_CREATED);
        EXPECT_EQ(p().message()->txt, ui::k_msg_rematch_requested);
        // The player joined Bea's game and is p2 in the cloud, so the request lies under p2,
        // although the local record shows the player as p1.
        EXPECT_EQ(admin_get(path() + "/p2/rematchPuzzle"), "1") << "under the player's own key";
        const core::GameRecord* r = p().record(rematch_id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->p1.to_text(), p().uid);
        EXPECT_EQ(r->rematch.to_text(), "1");
        // The rematch is stored as a waiting game and its fee taken on asking; gameOn turns to "1"
        // only when the opponent has agreed.
        EXPECT_EQ(r->gameOn.to_text(), "0");
        ASSERT_TRUE(p().dismiss("game_list"));
        EXPECT_EQ(p().state.profile.coin, coins - p().fee(1, 4));
    }
    // The rematch game node, once the sweeper has made it from both requests.
    void expect_rematch_made_keeping_the_host() {
        // The sweep makes the rematch once both sides hold a request, so callers must have written
        // the two of them first.
        service().run_sweep();
        const json again = admin_get("games/1_4/" + rematch_id);
        ASSERT_TRUE(again.is_object()) << admin_get(path()).dump();
        EXPECT_EQ(again["p1"].value("uid", ""), bea.uid()) << "the host stays the host";
        EXPECT_EQ(again["p2"].value("uid", ""), p().uid);
        // The rematch's push has the game list read the new game into the waiting record.
        ASSERT_TRUE(
            p().step_until([&] { return p().record(rematch_id)->gameOn.to_text() == "1"; }));
        EXPECT_EQ(p().record(rematch_id)->oppName.to_text(), "Bea");
        // The fee was paid with the request; turning the waiting record into a running game must
        // not add another.
        EXPECT_EQ(p().state.profile.coin, coins - p().fee(1, 4)) << "one fee for the rematch";
    }

    Device bea;
    std::string id, rematch_id;
    std::int64_t coins = 0;
};

TEST_F(RematchTest, AskedByThisPlayerTheOpponentIsOfferedItAndAcceptingMakesTheRematch) {
    ask_rematch();
    service().run_sweep();
    // Bea may have earlier pushes queued from the first game, so those without a "rematch" field
    // are passed over. An empty one ends the search, and the checks below then fail.
    json offer = next_push(bea);
    while (!offer.empty() && !offer.contains("rematch")) offer = next_push(bea);
    EXPECT_EQ(offer.value("rematch", ""), "offered");
    EXPECT_EQ(offer.value("rematchGame", ""), rematch_id);
    EXPECT_EQ(offer.value("uid", ""), p().uid);
    // Bea hosted the first game, so her agreement goes under p1, written with her own device's
    // rights.
    ASSERT_EQ(write_text(bea, path() + "/p1/rematchPuzzle", "1").status, 200);
    expect_rematch_made_keeping_the_host();
}

TEST_F(RematchTest, OfferedByTheOpponentItIsConfirmedOnceAndAcceptingAsksForTheSameRematch) {
    p().rt.goto_screen("game_list");
    // The spy is made after the change to the game list, the screen on which the offer is to
    // arrive.
    int pushes = 0;
    p().rt.create<PushSpy>(0, 0, pushes);
    ASSERT_EQ(write_text(bea, path() + "/p1/rematchPuzzle", "1").status, 200);
    service().run_sweep();
    ASSERT_TRUE(pushes_reach(pushes, 1)) << admin_get(path()).dump();
    // One push has been handled by now, so the dialog must already be there.
    auto* offer = p().rt.find_first<ui::WhiteDialog>();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->action, k_rematch_offer);
    EXPECT_NE(offer->txt1.find("Bea"), std::string::npos) << offer->txt1;
    // The same offer again (a repeated push) asks nothing more.
    push({{"rematch", "offered"},
          {"category", "1_4"},
          {"rematchOf", id},
          {"rematchGame", rematch_id},
          {"uid", bea.uid()},
          {"oppName", "Bea"}});
    // Waiting for the second push before counting matters: one dialog proves nothing while the
    // repeat is still on its way.
    ASSERT_TRUE(pushes_reach(pushes, 2));
    EXPECT_EQ(p().rt.count("white_dialog"), 1);

    p().frames(30);  // it slides up
    p().tap(*p().rt.find("white_ok_button"));
    ASSERT_TRUE(p().step_until([&] { return p().message() != nullptr; }));
    EXPECT_EQ(p().rt.screen(), "game_matching");
    EXPECT_EQ(p().message()->txt, ui::k_msg_rematch_requested);
    // Accepting goes the same way as asking: the request is written under the player's side, the
    // fee is taken, and the next sweep makes the game from both requests.
    EXPECT_EQ(admin_get(path() + "/p2/rematchPuzzle"), "1");
    ASSERT_TRUE(p().dismiss("game_list"));
    EXPECT_EQ(p().state.profile.coin, coins - p().fee(1, 4));
    expect_rematch_made_keeping_the_host();
}

TEST_F(RematchTest, ARequestNobodyAnsweredIsRefundedOnceAndItsRecordGoes) {
    ask_rematch();
    int pushes = 0;
    p().rt.create<PushSpy>(0, 0, pushes);
    service().run_sweep();  // offered to the opponent
    // The offer was made by the first sweep; 61 seconds later its window has passed, and the next
    // sweep withdraws it.
    m_clock.advance_ms(61000);
    service().run_sweep();  // withdrawn once the window has passed
    ASSERT_TRUE(p().step_until([&] { return p().record(rematch_id) == nullptr; }));
    EXPECT_EQ(p().state.profile.coin, coins) << "the fee back";
    // The cloud must drop the request too, or a late agreement by Bea could still make a game
    // whose fee was given back.
    EXPECT_FALSE(admin_get(path() + "/p2").contains("rematchPuzzle"));

    // The sweeps have already sent pushes to this screen, so the repeat is awaited relative to the
    // count so far.
    const int before = pushes;
    push({{"rematch", "expired"},
          {"category", "1_4"},
          {"rematchOf", id},
          {"rematchGame", rematch_id},
          {"uid", p().uid}});
    ASSERT_TRUE(pushes_reach(pushes, before + 1));
    EXPECT_EQ(p().state.profile.coin, coins) << "refunded once";
}

// No bot: only the two waiting players can meet.
class PairedChallengeTest : public MatchingTest {
protected:
    void adjust_match(server::match::MatchOptions& o) override {
        // The base settings are kept and only the bot is switched off; with it on, it would join
        // one of the waiting players while the clock moves forward.
        MatchingTest::adjust_match(o);
        o.bot.enabled = false;
    }
};

TEST_F(PairedChallengeTest, AWaitingChallengePairedWithAnotherIsReplacedWithoutASecondFee) {
    const Device bea = device("Bea", "7");
    const json first = find_match(bea, "2_5", "0,1,2,3,4", 1000).json();
    ASSERT_EQ(first.value("type", ""), "0");
    const std::string joined = first.value("game", "");
    m_clock.advance_ms(1000);
    // Bea asked with 1000, so the two are 600 apart and the player's search ends in a waiting
    // challenge instead of joining hers.
    p().state.profile.trophy = 1600;  // too far apart to meet at once: both wait
    p().search(core::k_type_xchange, 5, "6,6,5,5,4");
    ASSERT_TRUE(p().step_until([&] { return p().message() != nullptr; }));
    ASSERT_EQ(p().message()->dialogType, ui::MATCH_CREATED);
    // It is the only record, so the first entry is the waiting challenge that the pairing is to
    // replace.
    const std::string replaced = p().state.games.data[0].id.to_text();
    EXPECT_EQ(p().record(replaced)->puzzle2.to_text(), "6,6,5,5,4")
        << "an X-Change host keeps the code it set as the opponent's";
    // The code the player has to find comes from the opponent and stays empty until there is one.
    EXPECT_EQ(p().record(replaced)->puzzle1.to_text(), "");
    ASSERT_TRUE(p().dismiss("game_list"));
    const std::int64_t paid = p().state.profile.coin;
    EXPECT_EQ(paid, k_coins - p().fee(2, 5));
    int pushes = 0;
    p().rt.create<PushSpy>(0, 0, pushes);

    // Moves the clock on 2 seconds at a time, for at most 60, until the cloud has paired the two
    // waiting players under Bea's game id.
    for (int waited = 0; waited < 60 && !admin_get("games/2_5/" + joined).is_object();
         waited += 2) {
        m_clock.advance_ms(2000);
        service().run_queue();
    }
    ASSERT_TRUE(admin_get("games/2_5/" + joined).is_object());
    ASSERT_TRUE(p().step_until([&] { return p().record(joined) != nullptr; }))
        << pushes << " pushes; " << admin_get("games/2_5/" + joined).dump();
    // The player ends up in Bea's game, so the own waiting record goes and the new one takes its
    // place; the total stays at one game.
    EXPECT_EQ(p().record(replaced), nullptr) << "the replaced challenge goes";
    const core::GameRecord* r = p().record(joined);
    EXPECT_EQ(r->p1.to_text(), p().uid);
    EXPECT_EQ(r->p2.to_text(), bea.uid());
    // Seen from the player, side 1 holds the code to be found, the one Bea sent with her request.
    // In the push below the same code is puzzle2, because there Bea is side 1.
    EXPECT_EQ(r->puzzle1.to_text(), "0,1,2,3,4") << "the code the other player set";
    EXPECT_EQ(r->gameOn.to_text(), "1");
    EXPECT_EQ(r->oppName.to_text(), "Bea");
    EXPECT_EQ(p().state.profile.coin, paid) << "the challenge's fee pays for the game";
    EXPECT_EQ(p().state.games.totalGames, 1);

    // The same push again changes nothing.
    const int before = pushes;
    // This repeat still names the replaced record, which is gone by now. It must neither add the
    // game again nor touch the coins.
    push({{"joinedGame", joined},
          {"replaces", replaced},
          {"category", "2_5"},
          {"type", "1"},
          {"uid1", bea.uid()},
          {"uid2", p().uid},
          {"expiry", "1900000000000"},
          {"puzzle1", "6,6,5,5,4"},
          {"puzzle2", "0,1,2,3,4"},
          {"oppName", "Bea"}});
    ASSERT_TRUE(pushes_reach(pushes, before + 1));
    EXPECT_EQ(p().state.games.totalGames, 1);
    EXPECT_EQ(p().state.profile.coin, paid);
}

}  // namespace
}  // namespace tavrik::screens

namespace tavrik::screens {
namespace {

// A Common game of 4 pegs that a player hosted over REST and the game's player joined; the
// fixture's games expire after an hour, so the reminder is due at once.
class ReminderTest : public MatchingTest {
protected:
    void adjust_match(server::match::MatchOptions& o) override {
        MatchingTest::adjust_match(o);
        // The reminder is due 3600 seconds before the end, which is as long as these games last,
        // so the first sweep already finds it due.
        o.remind_before_s = 3600;
    }
    void SetUp() override {
        MatchingTest::SetUp();
        if (HasFatalFailure()) return;
        bea = device("Bea", "7");
        id = join_game_hosted_by(bea);
        // As in the rematch fixture, the helper's EXPECTs are not fatal, so any failure stops the
        // setup here.
        if (HasFailure()) return;
        ASSERT_NE(p().record(id), nullptr);
    }
    // Null while no toast is on the screen, which is what the wait below relies on.
    const engine::Toast* toast() { return p().rt.find_first<engine::Toast>(); }

    Device bea;
    std::string id;
};

TEST_F(ReminderTest, AnUnfinishedGameIsRemindedOnceAsASystemMessageAndTheListReadsIt) {
    p().rt.goto_screen("game_list");
    ASSERT_TRUE(p().step_until([&] { return p().rt.screen() == "game_list"; }));
    p().frames(5);
    // Bea has played a row since the list read the game.
    json side = admin_get("games/1_4/" + id + "/p1");
    // Bea is p1 in the cloud but the opponent in the local record, so her row turns up there as
    // progress2.
    side["progress"] = "1,1,2,2";
    admin_put("games/1_4/" + id + "/p1", side.dump());
    // The list must not have the new row yet; otherwise finding it later would not show that the
    // reminder led to the reading.
    ASSERT_NE(p().record(id)->progress2.to_text(), "1,1,2,2");

    int pushes = 0;
    p().rt.create<PushSpy>(0, 0, pushes);
    service().run_sweep();
    ASSERT_TRUE(p().step_until([&] { return toast() != nullptr; })) << "no reminder came";
    EXPECT_EQ(toast()->text(), "Your game with Bea ends in one hour");
    EXPECT_EQ(p().rt.screen(), "game_list") << "a reminder is not a match answer";
    EXPECT_TRUE(p().step_until([&] { return p().record(id)->progress2.to_text() == "1,1,2,2"; }))
        << "the list did not read the reminded game";
    // The reminder is noted in the game's node for this side, and the second sweep has to leave
    // such a side alone.
    EXPECT_TRUE(admin_get("games/1_4/" + id + "/reminded").contains("p2"));

    service().run_sweep();
    // Time for a second push to arrive, so that the count of one means something.
    p().frames(60);
    EXPECT_EQ(pushes, 1) << "reminded twice";
}

TEST(ReminderPush, OnlyAReminderWithAUsableGameAndNoGameKeyIsTaken) {
    EXPECT_TRUE(online::parse_reminder_push(R"({"reminder":"u1_ab","category":"1_4"})"));
    // A message with a "game" key is left to the match answers, even if it also carries a valid
    // reminder.
    EXPECT_FALSE(
        online::parse_reminder_push(R"({"reminder":"u1_ab","category":"1_4","game":"x"})"));
    // The id has to be usable as a game id, so one with path characters is refused, and so is the
    // category 9_9 in the next check.
    EXPECT_FALSE(online::parse_reminder_push(R"({"reminder":"../x","category":"1_4"})"));
    EXPECT_FALSE(online::parse_reminder_push(R"({"reminder":"u1_ab","category":"9_9"})"));
    auto long_text = online::parse_reminder_push(json{
        {"reminder", "u1_ab"},
        {"category", "1_4"},
        {"message", std::string(500, 'a')}}.dump());
    // A text of 500 characters doesn't spoil the reminder; it is cut to the longest length
    // allowed.
    ASSERT_TRUE(long_text);
    EXPECT_EQ(long_text->message.size(), online::k_max_reminder_text);
}

}  // namespace
}  // namespace tavrik::screens
