// Expiry reminders: which sides are due one, and through the cloud with its clock, that the
// unfinished player is told once, an hour before the game expires and not a second earlier.
#include "server/match/reminder.h"

#include <gtest/gtest.h>

#include "server/match/testing/match_fixture.h"

namespace tavrik::server::match::testing {
namespace {

// Tests the reminder at two levels. The first tests call the two functions on hand-made nodes with
// plain numbers for the time, which pins down the edges of the window. The flow test then plays a
// real pairing through the cloud, moves the clock to those edges and runs the sweep, checking both
// the mark in the game node and the push that arrives.
constexpr std::int64_t k_expiry = 10'000'000;
const core::Category k_common{core::k_type_common, 4};

// The host is Kai on p1 and the guest Lea on p2. Without a `reminded` argument the key is absent,
// as in a game nobody was reminded of yet.
Json node_with(int p1_status, int p2_status, std::int64_t expiry, Json reminded = nullptr) {
    Json node{{"id", "g"},
              {"expiry", expiry},
              {"p1", {{"uid", "host"}, {"status", p1_status}, {"name", "Kai"}}},
              {"p2", {{"uid", "guest"}, {"status", p2_status}, {"name", "Lea"}}}};
    if (!reminded.is_null()) node["reminded"] = reminded;
    return node;
}

TEST(Reminder, SidesDueAreTheUnfinishedOnesInTheLastHourNotYetReminded) {
    using Sides = std::vector<std::string>;
    struct Case {
        const char* what;
        Json node;
        std::int64_t now;
        Sides due;
    };
    // The window opens at 10,000,000 - 3,600,000 = 6,400,000: one millisecond earlier nobody is
    // due, at that value both are. The expiry itself still belongs to the window. Statuses 0 and 1
    // count as unfinished; 2, 6 and 7 as finished.
    const Case cases[] = {
        {"both playing, an hour and a millisecond before",
         node_with(1, 1, k_expiry),
         k_expiry - k_remind_before_ms - 1,
         {}},
        {"both playing, exactly an hour before",
         node_with(1, 1, k_expiry),
         k_expiry - k_remind_before_ms,
         {"p1", "p2"}},
        {"the host has broken the code", node_with(2, 1, k_expiry), k_expiry - 1000, {"p2"}},
        {"the guest ran out of attempts, the host has quit",
         node_with(7, 6, k_expiry),
         k_expiry - 1000,
         {}},
        {"the guest was reminded",
         node_with(1, 0, k_expiry, Json{{"p2", 5}}),
         k_expiry - 1000,
         {"p1"}},
        {"at the expiry itself", node_with(1, 1, k_expiry), k_expiry, {"p1", "p2"}},
        {"expired", node_with(1, 1, k_expiry), k_expiry + 1, {}},
        {"never expires", node_with(1, 1, core::k_never_expires), 5, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sides_to_remind(c.node, k_common, c.now), c.due) << c.what;
}

TEST(Reminder, PushNamesTheOpponentAndCarriesNoGameKey) {
    // The push is for p2, so the name in it must come from p1.
    const Json push = reminder_push(k_common, "g", node_with(2, 1, k_expiry), "p2");
    EXPECT_FALSE(push.contains("game")) << push.dump();
    EXPECT_EQ(push.value("reminder", ""), "g");
    EXPECT_EQ(push.value("category", ""), "1_4");
    EXPECT_EQ(push.value("message", ""), "Your game with Kai ends in one hour");
}

class ReminderFlowTest : public MatchFixture {
protected:
    void adjust_match(MatchOptions& options) override {
        // Three hours of life, so a new game starts well outside the reminder window and the test
        // can approach its edge from before.
        options.pairing.expiry_s = 3 * 3600;
        // In seconds; the same hour as k_remind_before_ms.
        options.remind_before_s = 3600;
    }
};

TEST_F(ReminderFlowTest, TheUnfinishedPlayerIsToldOnceAnHourBeforeTheGameExpires) {
    const Device host = device("Kai");
    const Device guest = device("Lea");
    ASSERT_EQ(find_match(host, "1_4", "0,1,2,3").status, 200);
    auto joined = find_match(guest, "1_4", "1,1,1,1");
    ASSERT_EQ(joined.status, 200) << joined.body;
    const std::string id = joined.json().value("game", "");
    ASSERT_FALSE(id.empty());
    // This also takes the match push out of the way, so that a later look at the host's pushes
    // would show only a reminder.
    EXPECT_EQ(next_push(host).value("game", ""), id) << "the host's match answer comes first";
    // The host breaks the guest's code; the guest has not played.
    const Json host_side{{"uid", host.uid()}, {"puzzle", "0,1,2,3"}, {"progress", "0,1,2,3"},
                         {"time", 12},        {"status", 2},         {"name", host.name},
                         {"photo", "4"},      {"trophy", 1000}};
    // Status 2 finishes the host's side and leaves the guest as the one candidate.
    ASSERT_EQ(write_side(host, "1_4", id, "p1", host_side).status, 200);

    const std::string path = "games/1_4/" + id;
    const std::int64_t expiry = tree_get(path).value("expiry", std::int64_t{0});
    // Guards the next step, which would otherwise turn the clock back.
    ASSERT_GT(expiry, m_clock.now_ms() + k_remind_before_ms);
    // Lands on expiry - 3,600,001, whatever time the pairing took.
    m_clock.advance_ms(expiry - k_remind_before_ms - 1 - m_clock.now_ms());
    service().run_sweep();
    EXPECT_FALSE(tree_get(path).contains("reminded")) << "a millisecond too early";

    m_clock.advance_ms(1);
    service().run_sweep();
    const Json marked = tree_get(path).value("reminded", Json());
    // The mark holds the clock's time at the sweep. Comparing the whole object also proves that p1
    // was not marked.
    EXPECT_EQ(marked, (Json{{"p2", expiry - k_remind_before_ms}})) << "only the guest is due";
    const Json pushed = next_push(guest);
    EXPECT_EQ(pushed.value("reminder", ""), id);
    EXPECT_FALSE(pushed.contains("game")) << "a push with a game key is a match answer";
    EXPECT_EQ(pushed.value("message", ""), "Your game with Kai ends in one hour");

    // Still inside the window with the guest still unfinished, so the mark alone holds back a
    // second push.
    m_clock.advance_ms(30 * 60 * 1000);
    service().run_sweep();
    service().run_sweep();
    // The time in the mark is the first one, so the later sweeps did not write it again.
    EXPECT_EQ(tree_get(path).value("reminded", Json()), marked);
    EXPECT_TRUE(next_push(guest, 300).empty()) << "told twice";
    EXPECT_TRUE(next_push(host, 300).empty()) << "the host has finished";
}

}  // namespace
}  // namespace tavrik::server::match::testing
