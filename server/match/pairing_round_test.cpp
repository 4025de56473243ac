// Pairing rounds: requests of one category that arrive while a round is under way are decided
// together, in their order, in one write, with the same outcome as one after another.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "server/match/matchmaker.h"
#include "server/match/testing/match_fixture.h"
#include "server/match/testing/record_check.h"
#include "server/match/testing/tree_relay.h"

namespace tavrik::server::match::testing {
namespace {

// The node at `a`/`b` of `tree`, null when it is not there.
Json at(const Json& tree, const char* a, const char* b) {
    const Json first = tree.is_object() ? tree.value(a, Json()) : Json();
    return first.is_object() ? first.value(b, Json()) : Json();
}

// Holds the first read of the waiting list until released, counts conditional writes, and may
// slip a change of its own in before one of them (another matchmaker's).
class HoldingDoor : public TreeRelay {
public:
    using TreeRelay::TreeRelay;

    void get(const Path& p, std::function<void(Result<NodeValue>)> done) override {
        if (!p.empty() && p.front() == "match_queue") {
            std::unique_lock lock(m_mutex);
            if (!m_held) {
                m_held = true;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_released; });
            }
        }
        TreeRelay::get(p, std::move(done));
    }
    void patch_if(const Path& p, nlohmann::json v, std::vector<WriteCondition> c,
                  Done done) override {
        std::function<void()> slip;
        {
            std::lock_guard lock(m_mutex);
            if (++m_writes == m_slip_at) slip = std::move(m_slip);
        }
        if (slip) slip();
        TreeRelay::patch_if(p, std::move(v), std::move(c), std::move(done));
    }
    // Runs `slip` just before the `n`th conditional write goes on.
    void slip_before_write(int n, std::function<void()> slip) {
        std::lock_guard lock(m_mutex);
        m_slip_at = n;
        m_slip = std::move(slip);
    }
    void wait_until_held() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int writes() {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false, m_released = false;
    int m_writes = 0;
    int m_slip_at = 0;
    std::function<void()> m_slip;
};

class PairingRoundTest : public MatchFixture {
protected:
    // Eight players ask in one category: the first alone (its read held), the other seven
    // while it is, so they make the next round. The answers, in order of asking.
    std::vector<Answer> ask_together(std::size_t round_size, int& writes,
                                     std::function<void(HoldingDoor&)> arrange = {}) {
        HoldingDoor door(server().tree_access());
        if (arrange) arrange(door);
        SyncTree tree(door);
        Notifier notifier(tree, server().push());
        Dice dice(5);
        PairingOptions options;
        options.round_size = round_size;
        Matchmaker matchmaker(tree, notifier, dice, m_clock, options);
        const core::Category category{1, 4};

        std::mutex mutex;
        std::condition_variable answered;
        std::vector<Answer> answers(8);
        int count = 0;
        auto ask = [&](int i) {
            Player p;
            p.uid = std::string("PLAYER") + static_cast<char>('A' + i) + "Q";
            p.name = "player " + std::to_string(i);
            p.trophy = 1000;
            p.code = "0,1,2,3";
            matchmaker.find_match(p, category, {}, [&, i](Answer a) {
                std::lock_guard lock(mutex);
                answers[static_cast<std::size_t>(i)] = std::move(a);
                ++count;
                answered.notify_all();
            });
        };
        std::thread first([&] { ask(0); });
        door.wait_until_held();
        // Each of these finds a round under way and only queues, unless rounds are off.
        std::vector<std::thread> others;
        for (int i = 1; i < 8; ++i) {
            if (round_size > 1)
                ask(i);
            else
                others.emplace_back([&, i] { ask(i); });
        }
        door.release();
        first.join();
        for (auto& t : others) t.join();
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return count == 8; });
        writes = door.writes();
        return answers;
    }
};

TEST_F(PairingRoundTest, RequestsThatWaitTogetherAreDecidedInOneWriteAsOneAfterAnother) {
    int writes = 0;
    const std::vector<Answer> answers = ask_together(64, writes);
    // The first waits alone; in the round each waiting request is joined by the next one,
    // whether its entry was read (the first's) or made earlier in the round.
    std::set<std::string> games;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i) + ": " + answers[i].body.dump());
        ASSERT_EQ(answers[i].status, 200);
        EXPECT_EQ(answers[i].body.value("type", ""), i % 2 == 0 ? "0" : "1");
        games.insert(answers[i].body.value("game", ""));
    }
    EXPECT_EQ(games.size(), 4u);
    EXPECT_EQ(writes, 2) << "the first request's write, then one for the round of seven";

    const Json tree = tree_get("");
    const Json games_made = at(tree, "games", "1_4");
    EXPECT_EQ(games_made.size(), 4u);
    for (const auto& [id, game] : games_made.items()) {
        EXPECT_TRUE(games.count(id)) << id;
        EXPECT_NE(game["p1"].value("uid", ""), game["p2"].value("uid", "")) << id;
    }
    EXPECT_TRUE(at(tree, "match_queue", "1_4").is_null()) << "nobody is left waiting";
    EXPECT_EQ(record_disagreements(tree), "");
}

TEST_F(PairingRoundTest, WithoutRoundsTheSameRequestsPairTheSameWayInAWriteEach) {
    int writes = 0;
    const std::vector<Answer> answers = ask_together(1, writes);
    int joined = 0;
    for (const Answer& a : answers) {
        ASSERT_EQ(a.status, 200) << a.body.dump();
        joined += a.body.value("type", "") == "1";
    }
    EXPECT_EQ(joined, 4);
    EXPECT_GE(writes, 8);
    EXPECT_EQ(record_disagreements(tree_get("")), "");
}

// Another matchmaker's waiting entry lands in the category between the round's read and its
// write: the write is refused whole and each request is decided alone, against the category as
// it then is, so the newcomer is paired too and nothing is written twice.
TEST_F(PairingRoundTest, ARoundThatFindsTheCategoryChangedDecidesEachRequestAlone) {
    int writes = 0;
    const std::vector<Answer> answers = ask_together(64, writes, [this](HoldingDoor& door) {
        door.slip_before_write(2, [this] {
            Player other;
            other.uid = "PLAYERZQ";
            other.trophy = 1000;
            other.code = "3,2,1,0";
            Json entry = player_json(other);
            entry["state"] = "waiting";
            entry["since"] = core::get_epoch_time(m_clock, 0);
            entry["expiry"] = core::get_epoch_time(m_clock, 0) + 86400000;
            entry["game"] = "PLAYERZQ-1-abcd";
            ASSERT_TRUE(SyncTree(server().tree_access())
                            .put({"match_queue", "1_4", "PLAYERZQ"}, entry, {})
                            .ok());
        });
    });
    int joined = 0;
    for (const Answer& a : answers) {
        ASSERT_EQ(a.status, 200) << a.body.dump();
        joined += a.body.value("type", "") == "1";
    }
    EXPECT_GT(writes, 2) << "the round's write was refused and the requests went alone";
    const Json tree = tree_get("");
    // Nine players: four games and one left waiting, whoever it is.
    EXPECT_EQ(at(tree, "games", "1_4").size(), 4u);
    EXPECT_EQ(at(tree, "match_queue", "1_4").size(), 1u) << at(tree, "match_queue", "1_4").dump();
    EXPECT_EQ(joined, 4) << "the newcomer never asked, so it never joins: it hosts or waits";
    EXPECT_EQ(record_disagreements(tree), "");
}

}  // namespace
}  // namespace tavrik::server::match::testing
