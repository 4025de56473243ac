// find_match_http under an Idempotency-Key: a repeat is answered as the first request was and
// changes nothing, even after the cloud restarted or while the first is still running; another
// request under the key is refused; keys are forgotten after the retention.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "server/match/idempotency.h"
#include "server/match/testing/match_fixture.h"
#include "server/match/testing/record_check.h"
#include "tools/fault_proxy/fault_proxy.h"

namespace tavrik::server::match::testing {
namespace {

class IdempotencyTest : public MatchFixture {
protected:
    void adjust_match(MatchOptions& options) override { options.bot.enabled = false; }

    static std::string body(const Device& d, const std::string& category, const std::string& code,
                            const std::string& token = {}) {
        return Json{{"uid", d.uid()},
                    {"match", match_text(category, code, 1000, d.uid())},
                    {"token", token.empty() ? d.user.id_token : token}}
            .dump();
    }
    TestResponse ask(const std::string& body, const std::string& key,
                     TestClient* client = nullptr) {
        return (client ? *client : http())
            .post(m_match_options.path, body,
                  {{"Content-Type", "application/json"}, {"Idempotency-Key", key}});
    }
    // Everything the matchmaking side keeps but the kept answers themselves.
    Json state() {
        Json tree = tree_get("");
        if (tree.is_object()) tree.erase("idempotency");
        return tree;
    }
};

TEST_F(IdempotencyTest, ARepeatGetsTheFirstAnswerAndChangesNothing) {
    const Device host = device("Ann");
    const Device guest = device("Ben");
    const auto waiting = ask(body(host, "2_4", "0,1,2,3"), "host-key-1");
    ASSERT_EQ(waiting.status, 200) << waiting.body;
    const auto joined = ask(body(guest, "2_4", "3,2,1,0"), "guest-key-1");
    ASSERT_EQ(joined.status, 200) << joined.body;
    ASSERT_EQ(joined.json().value("type", ""), "1");
    const Json before = state();

    struct Case {
        const char* name;
        std::string body;
        std::string key;
        const TestResponse* first;
    };
    auto refreshed = server().identity().id_token_for(guest.uid());
    ASSERT_TRUE(refreshed.ok());
    const Case cases[] = {
        {"the host's repeat, though its game has begun", body(host, "2_4", "0,1,2,3"), "host-key-1",
         &waiting},
        {"the guest's repeat, though the entry it took is gone", body(guest, "2_4", "3,2,1,0"),
         "guest-key-1", &joined},
        {"a repeat with a refreshed token", body(guest, "2_4", "3,2,1,0", refreshed.value()),
         "guest-key-1", &joined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto again = ask(c.body, c.key);
        EXPECT_EQ(again.status, c.first->status);
        EXPECT_EQ(again.body, c.first->body);
    }
    EXPECT_EQ(state(), before) << "no second game, entry or record";

    // Another request under a used key is refused; the key of one player is not another's.
    const auto other = ask(body(guest, "1_4", "0,1,2,3"), "guest-key-1");
    EXPECT_EQ(other.status, 422) << other.body;
    EXPECT_EQ(state(), before);
    const Device third = device("Cat");
    const auto own = ask(body(third, "1_4", "0,1,2,3"), "guest-key-1");
    EXPECT_EQ(own.status, 200) << own.body;
    EXPECT_EQ(own.json().value("uid1", ""), third.uid());

    // A malformed key is refused before anything is looked at.
    for (const std::string& key :
         {std::string(65, 'k'), std::string("a key"), std::string("k/1")}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ask(body(third, "1_5", "0,1,2,3,4"), key).status, 400);
    }
    // Without the header a request behaves as it always has.
    const auto plain = find_match(third, "1_4", "0,1,2,3");
    EXPECT_EQ(plain.status, 409) << plain.body;
}

TEST_F(IdempotencyTest, AnAnswerLostAndTheCloudRestartedIsAnsweredAgainTheSame) {
    const Device host = device("Dee");
    const auto first = ask(body(host, "1_6", "0,1,2,3,4,5"), "lost-answer");
    ASSERT_EQ(first.status, 200) << first.body;
    const Json before = state();
    restart_cloud();
    const auto again = ask(body(host, "1_6", "0,1,2,3,4,5"), "lost-answer");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(state(), before);
}

TEST_F(IdempotencyTest, RepeatsSentAtOnceMakeOneEffect) {
    const Device host = device("Eve");
    const std::string b = body(host, "2_6", "0,1,2,3,4,5");
    std::vector<TestResponse> answers(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([&, i] {
            TestClient client(port());
            answers[i] = ask(b, "all-at-once", &client);
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> bodies;
    for (const auto& a : answers) {
        // A repeat that comes while the first is still being answered is told to try again.
        EXPECT_TRUE(a.status == 200 || a.status == 503) << a.status << " " << a.body;
        if (a.status == 200) bodies.insert(a.body);
    }
    const auto settled = ask(b, "all-at-once");
    ASSERT_EQ(settled.status, 200);
    bodies.insert(settled.body);
    EXPECT_EQ(bodies.size(), 1u) << "every answer names the same game";
    EXPECT_EQ(tree_get("match_queue/2_6").size(), 1u);
    EXPECT_EQ(tree_get("players/" + host.uid()).size(), 1u);
}

TEST_F(IdempotencyTest, WhatIsKeptAndForHowLong) {
    const Device host = device("Fay");
    ASSERT_EQ(find_match(host, "1_7", "0,1,2,3,4,5,6").status, 200);
    // A refusal the player's own state decided is kept, with the game it waits in.
    const auto refused = ask(body(host, "1_7", "6,5,4,3,2,1,0"), "second-ask");
    ASSERT_EQ(refused.status, 409);
    EXPECT_FALSE(refused.json().value("game", "").empty()) << refused.body;
    EXPECT_EQ(refused.json().value("category", ""), "1_7");

    // A refusal for the token is not kept: the same key with a good token is applied.
    const Device late = device("Gil");
    m_clock.advance_ms(3601 * 1000);
    EXPECT_EQ(ask(body(late, "1_8", "0,1,2,3,4,5,6,7"), "token-key").status, 401);
    auto token = server().identity().id_token_for(late.uid());
    ASSERT_TRUE(token.ok());
    const auto applied = ask(body(late, "1_8", "0,1,2,3,4,5,6,7", token.value()), "token-key");
    EXPECT_EQ(applied.status, 200) << applied.body;

    // A claim left by a request that died before its effect makes a repeat wait, and is
    // taken over once it is old.
    auto fresh = server().identity().id_token_for(host.uid());
    ASSERT_TRUE(fresh.ok());
    const std::string text = match_text("1_4", "0,1,2,3", 1000, host.uid());
    SyncTree tree(server().tree_access());
    IdempotentAnswers store(tree, m_clock, "find_match");
    ASSERT_TRUE(store.begin(host.uid(), "died", host.uid() + "\n" + text).ticket);
    const std::string b = body(host, "1_4", "0,1,2,3", fresh.value());
    EXPECT_EQ(ask(b, "died").status, 503) << "the first may still be under way";
    EXPECT_TRUE(tree_get("match_queue/1_4").is_null());
    m_clock.advance_ms(121 * 1000);
    const auto taken = ask(b, "died");
    EXPECT_EQ(taken.status, 200) << taken.body;
    EXPECT_EQ(ask(b, "died").body, taken.body);

    // Past the retention the kept answers go, a day at a time.
    m_clock.advance_ms(49 * 3600 * 1000LL);
    auto renewed = server().identity().id_token_for(late.uid());
    ASSERT_TRUE(renewed.ok());
    service().run_queue();  // the old challenges expire
    const auto anew = ask(body(late, "1_8", "0,1,2,3,4,5,6,7", renewed.value()), "token-key");
    EXPECT_EQ(anew.status, 200) << anew.body;
    EXPECT_NE(anew.json().value("game", ""), applied.json().value("game", ""))
        << "a key past the retention is a new request";
    EXPECT_EQ(tree_get("idempotency/find_match").size(), 1u) << "only today's folder is left";
}

TEST_F(IdempotencyTest, PlayersAskingThroughAFailingNetworkGetOneGameEachAndOneAnswer) {
    fault_proxy::ProxyOptions o;
    o.target_port = port();
    o.share = 0.3;
    o.seed = 23;
    auto proxy = fault_proxy::FaultProxy::start(o);
    ASSERT_TRUE(proxy);
    constexpr int k_players = 24;
    const char* categories[] = {"1_4", "2_4", "1_5"};
    const char* codes[] = {"0,1,2,3", "3,2,1,0", "0,1,2,3,4"};
    std::vector<Device> players;
    for (int i = 0; i < k_players; ++i) players.push_back(device("P" + std::to_string(i)));

    // Each asks once, under a key of its own, and sends the same request again until an
    // answer comes, as the game's outbox does.
    std::map<std::string, std::set<std::string>> answers;  // uid -> distinct answers seen
    int tries = 0;
    for (int i = 0; i < k_players; ++i) {
        const Device& d = players[static_cast<std::size_t>(i)];
        TestClient client(proxy->port());
        client.timeout_ms = 3000;
        const std::string b = body(d, categories[i % 3], codes[i % 3]);
        for (int attempt = 0; attempt < 40; ++attempt) {
            ++tries;
            const TestResponse r = ask(b, "ask-" + d.uid(), &client);
            // An answer cut short is no answer (the test client keeps what came of it).
            const bool whole = r.status == 200 && r.json().is_object();
            if (whole) answers[d.uid()].insert(r.body);
            // One whole answer is enough; a later try may come again to see it repeated.
            if (whole && attempt % 2 == 1) break;
        }
    }
    const fault_proxy::ProxyCounts counts = proxy->counts();
    std::printf("through the proxy: %d tries, %s\n", tries, counts.json().c_str());
    EXPECT_GT(counts.dropped_answers, 0u) << "no request was applied with its answer lost";

    std::map<std::string, int> places;  // uid -> waiting entries and games it is in
    const Json queue = tree_get("match_queue"), all_games = tree_get("games");
    for (const auto& [category, entries] : queue.items())
        for (const auto& [uid, e] : entries.items()) ++places[uid];
    for (const auto& [category, games] : all_games.items()) {
        for (const auto& [id, node] : games.items()) {
            ++places[node["p1"].value("uid", "")];
            ++places[node["p2"].value("uid", "")];
        }
    }
    for (const Device& d : players) {
        EXPECT_EQ(answers[d.uid()].size(), 1u) << d.name << ": every answer the same";
        EXPECT_EQ(places[d.uid()], 1) << d.name << ": one challenge or game";
        EXPECT_EQ(tree_get("players/" + d.uid()).size(), 1u) << d.name;
    }
    EXPECT_EQ(record_disagreements(tree_get("")), "");
}

}  // namespace
}  // namespace tavrik::server::match::testing
