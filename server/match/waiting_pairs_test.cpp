// Waiting players paired with each other by the matchmaker's own pass once their widening
// bands meet, and that pass losing cleanly to a request that takes one of them first.
#include <gtest/gtest.h>

#include <functional>

#include "server/match/matchmaker.h"
#include "server/match/testing/match_fixture.h"
#include "server/match/testing/tree_relay.h"

namespace tavrik::server::match::testing {
namespace {

class WaitingPairsTest : public MatchFixture {
protected:
    // With bots off, a long wait here can only end in a pairing of two people.
    void adjust_match(MatchOptions& options) override { options.bot.enabled = false; }
};

// Time moves only through m_clock and pairing happens only in run_queue(), so the test decides how
// long each player has waited at every pass.
TEST_F(WaitingPairsTest, TwoWaitingPlayersFarApartMeetOnceTheBandsWiden) {
    const Device early = device("Early");
    const Device late = device("Late");
    const Json first = find_match(early, "2_5", "0,1,2,3,4", 1000).json();
    ASSERT_EQ(first.value("type", ""), "0");
    // One second between the challenges makes the first strictly the earlier one, which the host
    // check below relies on.
    m_clock.advance_ms(1000);
    const Json second = find_match(late, "2_5", "6,6,5,5,4", 1600).json();
    ASSERT_EQ(second.value("type", ""), "0") << "600 trophies apart: both wait at first";
    // The pair plays under the earlier challenge's id; the later id is kept to check that its
    // owner is told which challenge was replaced.
    const std::string id = first.value("game", "");
    const std::string replaced = second.value("game", "");

    // The sweeping thread's pace: a pass every two seconds.
    int waited_s = 1;
    // waited_s is the later player's wait plus the second between the challenges. It runs 1, 3, 5
    // and so on, and the loop gives up at 61.
    while (waited_s < 60 && !tree_get("games/2_5/" + id).is_object()) {
        m_clock.advance_ms(2000);
        waited_s += 2;
        service().run_queue();
    }
    ASSERT_TRUE(tree_get("games/2_5/" + id).is_object()) << "still apart after 60 s";
    // waited_s is odd throughout, so 49 is the earliest pass accepted; a game found at 47 fails.
    EXPECT_GE(waited_s, 49) << "paired before the longer wait's band reached 600";
    EXPECT_TRUE(tree_get("match_queue").is_null()) << "both challenges are gone";
    EXPECT_EQ(tree_get("games/2_5").size(), 1u) << "one game for the two";

    const Json node = tree_get("games/2_5/" + id);
    EXPECT_EQ(node["p1"]["uid"], early.uid()) << "the earlier challenge hosts";
    EXPECT_EQ(node["p2"]["uid"], late.uid());
    // The codes cross over: p1 gets the late player's code as its puzzle and p2 the early
    // player's.
    EXPECT_EQ(node["p1"]["puzzle"], "6,6,5,5,4") << "each breaks the code the other set";
    EXPECT_EQ(node["p2"]["puzzle"], "0,1,2,3,4");

    const Json to_host = next_push(early);
    EXPECT_EQ(to_host.value("game", ""), id);
    EXPECT_EQ(to_host.value("type", ""), "1");
    EXPECT_EQ(to_host.value("uid2", ""), late.uid());

    // The late player's own challenge had another id, so its message names the game as joinedGame
    // and the dropped challenge as replaces, instead of using "game" as the host's does.
    const Json to_client = next_push(late);
    EXPECT_FALSE(to_client.contains("game")) << "not an answer to a search: " << to_client;
    EXPECT_EQ(to_client.value("joinedGame", ""), id);
    EXPECT_EQ(to_client.value("replaces", ""), replaced);
    EXPECT_EQ(to_client.value("category", ""), "2_5");
    EXPECT_EQ(to_client.value("uid1", ""), early.uid());
    EXPECT_EQ(to_client.value("uid2", ""), late.uid());
    EXPECT_EQ(to_client.value("puzzle2", ""), "0,1,2,3,4");
    EXPECT_EQ(to_client.value("oppName", ""), "Early");
    // The message carries the expiry as text while the node holds a number, hence the conversion.
    EXPECT_EQ(to_client.value("expiry", ""), std::to_string(node["expiry"].get<std::int64_t>()));
}

// A door to the tree that runs `before_pairing` once, just before the first write on a whole
// waiting-list category: the moment another request may slip in.
class InterposedTree final : public TreeRelay {
public:
    using TreeRelay::TreeRelay;
    std::function<void()> before_pairing;

    void patch_if(const Path& p, Json v, std::vector<WriteCondition> c, Done done) override {
        // A pairing write is known by its first condition, a two-segment path
        // match_queue/{category}. The hook is emptied before it is called, so a later or nested
        // write goes straight through.
        if (!c.empty() && c.front().path.size() == 2 && c.front().path[0] == "match_queue" &&
            before_pairing)
            std::exchange(before_pairing, nullptr)();
        m_tree.patch_if(p, std::move(v), std::move(c), std::move(done));
    }
};

// The request runs inside the pass's own write, after the pass has chosen its pair and before the
// write reaches the tree, so the order of the race is the same on every run.
TEST_F(WaitingPairsTest, PairingWaitingPlayersLosesToARequestThatTakesOneFirst) {
    const Device early = device("Early");
    const Device late = device("Late");
    const Device newcomer = device("New");
    ASSERT_EQ(find_match(early, "2_4", "0,1,2,3", 1000).json().value("type", ""), "0");
    m_clock.advance_ms(1000);
    ASSERT_EQ(find_match(late, "2_4", "3,2,1,0", 1600).json().value("type", ""), "0");
    // The waits are now 56 s and 55 s, beyond the 49 s at which the test above first allows a gap
    // of 600.
    m_clock.advance_ms(55000);

    // This pass gets a matchmaker of its own on top of the door, while the newcomer's request goes
    // through the service and so does not meet the hook.
    InterposedTree door(server().tree_access());
    SyncTree tree(door);
    Notifier notifier(tree, server().push());
    Dice dice(3);
    Matchmaker pass(tree, notifier, dice, m_clock, m_match_options.pairing);
    Json newcomer_answer;
    door.before_pairing = [&] {
        // The newcomer's trophies are the late player's: it takes the late player's entry.
        newcomer_answer = find_match(newcomer, "2_4", "1,1,1,1", 1600).json();
    };
    pass.tend_queue(std::numeric_limits<std::int64_t>::max());

    // uid1 being the late player shows both that the hook ran and that the newcomer joined that
    // entry.
    ASSERT_EQ(newcomer_answer.value("uid1", ""), late.uid()) << newcomer_answer;
    int games_of_late = 0;
    const Json games = tree_get("games/2_4");
    for (const auto& [id, node] : games.items()) {
        // Each comparison adds 0 or 1, and both sides are counted, so a second game with the late
        // player on either side would give 2.
        games_of_late += node["p1"].value("uid", "") == late.uid();
        games_of_late += node["p2"].value("uid", "") == late.uid();
    }
    EXPECT_EQ(games_of_late, 1) << games;
    // Losing the race must cost the early player nothing: the refused write may not have removed
    // its entry.
    EXPECT_EQ(tree_get("match_queue/2_4/" + early.uid()).value("state", ""), "waiting")
        << "the early player waits on";
}

}  // namespace
}  // namespace tavrik::server::match::testing
