// The bot: it joins a game nobody joined in time, plays its side to the end through the
// public API, agrees to a rematch, and does all of it on its own with the background thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/codes.h"
#include "server/match/bot.h"
#include "server/match/testing/match_fixture.h"

namespace tavrik::server::match::testing {
namespace {

class BotTest : public MatchFixture {
protected:
    // Moves the clock a bot's guess at a time until its side of the game is finished.
    Json play_out(const std::string& path) {
        for (int i = 0; i < 40; ++i) {
            m_clock.advance_ms(1300);
            service().run_bot();
            const Json p2 = tree_get(path + "/p2");
            if (core::is_finished(p2.value("status", 0))) return p2;
        }
        return tree_get(path + "/p2");
    }
};

TEST_F(BotTest, JoinsALoneWaitingGameAndFinishesItsSide) {
    const Device host = device("Solo");
    const Json waiting = find_match(host, "2_5", "0,1,2,3,4", 1200).json();
    const std::string id = waiting.value("game", "");
    const std::string path = "games/2_5/" + id;

    m_clock.advance_ms(19000);
    service().run_queue();
    EXPECT_TRUE(tree_get(path).is_null()) << "the bot waits for its delay";

    m_clock.advance_ms(2000);
    service().run_queue();
    const Json node = tree_get(path);
    ASSERT_TRUE(node.is_object()) << "the bot joined";
    const std::string bot_uid = node["p2"].value("uid", "");
    ASSERT_NE(service().bot(), nullptr);
    EXPECT_TRUE(service().bot()->is_bot(bot_uid));
    EXPECT_EQ(id.find(bot_uid), std::string::npos) << "a game id never holds the bot's uid";
    EXPECT_EQ(node["p2"]["puzzle"], "0,1,2,3,4") << "the bot breaks the host's code";
    EXPECT_TRUE(core::parse_code(node["p1"].value("puzzle", ""), 5, 7).ok())
        << "the bot set a code of its own";
    bool listed = false;
    for (const auto& p : bot_personas())
        listed = listed || (node["p2"]["name"] == p.name && node["p2"]["photo"] == p.photo);
    EXPECT_TRUE(listed) << node["p2"].dump();
    const Json pushed = next_push(host);
    EXPECT_EQ(pushed.value("game", ""), id);
    EXPECT_EQ(pushed.value("oppName", ""), node["p2"].value("name", ""));

    service().run_bot();
    EXPECT_EQ(tree_get(path + "/p2/progress"), "") << "no guess before its pace allows";
    const Json side = play_out(path);
    EXPECT_EQ(side.value("status", 0), 2) << side.dump();
    const int guesses = core::count_guesses(side.value("progress", ""));
    EXPECT_GE(guesses, 1);
    EXPECT_LE(guesses, 14);
    EXPECT_GE(side.value("time", 0), guesses) << "a human pace: at least a second a guess";
    EXPECT_EQ(service().bot()->games_in_play(), 0u);

    // The host finishes and asks for a rematch; the bot agrees and plays that one too.
    ASSERT_EQ(write_side(host, "2_5", id, "p1",
                         Json{{"uid", host.uid()},
                              {"puzzle", node["p1"]["puzzle"]},
                              {"progress", "0,0,0,0,0"},
                              {"time", 400},
                              {"status", 7}})
                  .status,
              200);
    ASSERT_EQ(write_text(host, path + "/p1/rematchPuzzle", "6,5,4,3,2").status, 200);
    service().run_sweep();  // decided; the bot agrees
    service().run_sweep();  // both asked: the rematch starts
    service().run_sweep();  // the bot takes it up
    EXPECT_EQ(tree_get(path + "/winner"), "2_" + bot_uid)
        << "the bot writes the winner as a device does, so the game can move once both have";
    const Json again = tree_get(path + "_1");
    ASSERT_TRUE(again.is_object()) << tree_get(path).dump();
    EXPECT_EQ(again["p2"]["uid"], bot_uid);
    EXPECT_EQ(again["p2"]["puzzle"], "6,5,4,3,2");
    EXPECT_EQ(service().bot()->games_in_play(), 1u);
    EXPECT_TRUE(core::is_finished(play_out(path + "_1").value("status", 0)));
}

class BotAfterRestartTest : public BotTest {
protected:
    void adjust_match(MatchOptions& options) override {
        options.bot.accounts_file = m_folder.path() + "/bot-accounts";
        options.bot.strength = 0.3;  // a long game, so a restart falls in its middle
    }
};

TEST_F(BotAfterRestartTest, ARestartedCloudGoesOnPlayingTheBotsGames) {
    const Device host = device("Patient");
    const std::string id =
        find_match(host, "1_8", "0,1,2,3,4,5,6,7", 1000).json().value("game", "");
    const std::string path = "games/1_8/" + id;
    m_clock.advance_ms(21000);
    service().run_queue();
    for (int i = 0; i < 2; ++i) {
        m_clock.advance_ms(1300);
        service().run_bot();
    }
    const std::string before = tree_get(path + "/p2/progress");
    ASSERT_EQ(core::count_guesses(before), 2);

    restart_service();
    service().run_sweep();  // finds the bot's game and takes it up again
    ASSERT_NE(service().bot(), nullptr);
    EXPECT_EQ(service().bot()->games_in_play(), 1u);
    const Json side = play_out(path);
    EXPECT_TRUE(core::is_finished(side.value("status", 0))) << side.dump();
    EXPECT_EQ(side.value("progress", "").rfind(before, 0), 0u)
        << "the guesses before the restart are kept";
}

// Waits for a condition another thread makes true; the limit only turns a hang into a failure.
bool wait_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

class BotOnItsOwnTest : public MatchFixture {
protected:
    void adjust_match(MatchOptions& options) override {
        options.background = true;
        options.sweep_ms = 20;
        options.bot_tick_ms = 10;
        options.bot.delay_ms = 3000;
        options.bot.guess_ms = 1000;
    }
};

TEST_F(BotOnItsOwnTest, TheBackgroundThreadJoinsAndPlays) {
    const Device host = device("Waiter");
    const std::string id = find_match(host, "1_4", "5,4,3,2", 1000).json().value("game", "");
    const std::string side = "games/1_4/" + id + "/p2";
    // The test moves the clock only once the background thread has done what was due, and
    // each move makes exactly one thing due: the join after the bot's delay, then the next
    // guess (at most a quarter of the guess time late). The bot's write of its side is the
    // event the test waits for; a watch of the side sees each write as one event.
    TestStream watch(port(), target(side, admin()));
    ASSERT_EQ(watch.status(), 200);
    ASSERT_TRUE(watch.next_data().has_value());  // the side as it is now: nobody yet
    m_clock.advance_ms(3000);
    ASSERT_TRUE(watch.next_data().has_value()) << "the bot did not join";
    // The bot takes the game up just after the join is written; its first guess is due a
    // guess time after that.
    ASSERT_TRUE(wait_until([&] { return service().bot()->games_in_play() == 1; }));
    Json p2 = Json::object();
    for (int guess = 1; guess <= 30 && !core::is_finished(p2.value("status", 0)); ++guess) {
        m_clock.advance_ms(1250);
        ASSERT_TRUE(watch.next_data().has_value()) << "no guess " << guess << " from the bot";
        p2 = tree_get(side);
        if (!p2.is_object()) p2 = Json::object();
    }
    EXPECT_EQ(p2.value("status", 0), 2) << p2.dump();
}

}  // namespace
}  // namespace tavrik::server::match::testing
