// Two matchmakers on one tree, one inside the cloud and one a separate worker over REST,
// with 200 players asking at once in mixed categories.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "server/match/testing/match_fixture.h"
#include "server/match/testing/record_check.h"
#include "server/match/worker.h"

namespace tavrik::server::match::testing {
namespace {

class ConcurrencyTest : public MatchFixture {
protected:
    void adjust_match(MatchOptions& options) override {
        options.bot.enabled = false;
        options.workers = 16;
    }
};

TEST_F(ConcurrencyTest, TwoMatchmakersAnswerEveryRequestOnceAndPairNobodyTwice) {
    WorkerOptions wo = worker_options();
    wo.match.seed = 7;
    auto worker = MatchWorker::start(wo);
    ASSERT_TRUE(worker.ok()) << worker.error().message;

    constexpr int k_players = 200;
    const char* categories[] = {"1_4", "1_6", "2_4", "2_5", "2_8"};
    const char* codes[] = {"0,1,2,3", "0,1,2,3,4,5", "3,2,1,0", "0,1,2,3,4", "8,7,6,5,4,3,2,1"};
    std::vector<TestUser> users;
    for (int i = 0; i < k_players; ++i) users.push_back(sign_up());

    std::vector<TestResponse> answers(k_players);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_players; ++i) {
        threads.emplace_back([&, i] {
            // Half the players reach the cloud's matchmaker, half the worker.
            TestClient client(i % 2 ? (*worker)->port() : port());
            const Json body = {
                {"uid", users[i].uid},
                {"match", match_text(categories[i % 5], codes[i % 5], 1000 + i % 40, users[i].uid)},
                {"token", users[i].id_token}};
            answers[i] = client.post(m_match_options.path, body.dump());
        });
    }
    for (auto& t : threads) t.join();

    // Every request answered once, with a game.
    std::map<std::string, std::string> waiting_game;  // uid -> game id it was told it hosts
    std::map<std::string, std::string> joined_game;   // uid -> game id it joined
    for (int i = 0; i < k_players; ++i) {
        ASSERT_EQ(answers[i].status, 200) << i << ": " << answers[i].body;
        const Json a = answers[i].json();
        const std::string type = a.value("type", "");
        if (type == "0") {
            EXPECT_EQ(a.value("uid1", ""), users[i].uid);
            waiting_game[users[i].uid] = a.value("game", "");
        } else {
            EXPECT_EQ(a.value("uid2", ""), users[i].uid);
            joined_game[users[i].uid] = a.value("game", "");
        }
    }

    // Every game node has two sides; nobody is in two games, and nobody both waits and plays.
    const Json games = tree_get("games");
    const Json queue = tree_get("match_queue");
    std::map<std::string, int> games_of;
    int game_count = 0;
    for (const auto& [category, list] : games.items()) {
        for (const auto& [id, node] : list.items()) {
            ++game_count;
            const std::string p1 = node["p1"].value("uid", "");
            const std::string p2 = node["p2"].value("uid", "");
            ASSERT_FALSE(p1.empty()) << id;
            ASSERT_FALSE(p2.empty()) << id;
            EXPECT_NE(p1, p2);
            EXPECT_NE(id.find(p1), std::string::npos);
            EXPECT_EQ(id.find(p2), std::string::npos);
            ++games_of[p1];
            ++games_of[p2];
            EXPECT_EQ(joined_game[p2], id) << "the client was told of its game";
            EXPECT_EQ(waiting_game[p1], id) << "the host was told this id when it began to wait";
        }
    }
    for (const auto& [uid, n] : games_of) EXPECT_EQ(n, 1) << uid;
    EXPECT_EQ(static_cast<std::size_t>(game_count), joined_game.size());
    int still_waiting = 0;
    for (const auto& [category, entries] : queue.items()) {
        // All trophies lie within one band, so two players never wait side by side.
        EXPECT_LE(entries.size(), 1u) << category << ": " << entries.dump();
        for (const auto& [uid, e] : entries.items()) {
            ++still_waiting;
            EXPECT_EQ(e.value("state", ""), "waiting");
            EXPECT_EQ(games_of.count(uid), 0u) << uid;
            EXPECT_EQ(e.value("game", ""), waiting_game[uid]);
        }
    }
    EXPECT_EQ(still_waiting + 2 * game_count, k_players);
    // Both matchmakers, the worker's over REST, wrote every player's record with its change.
    EXPECT_EQ(tree_get("players").size(), static_cast<std::size_t>(k_players));
    EXPECT_EQ(record_disagreements(tree_get("")), "");
    (*worker)->stop();
}

}  // namespace
}  // namespace tavrik::server::match::testing
