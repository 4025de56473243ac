// The endpoint and the pairing rules: bad requests, trophy bands, the waiting list's upkeep
// and finishing a pairing that a stopped matchmaker left half done.
#include <gtest/gtest.h>

#include "server/match/testing/match_fixture.h"

namespace tavrik::server::match::testing {
namespace {

// Drives the match endpoint with real requests and checks what they leave in the tree: waiting
// players under match_queue, started games under games. An answer of type "0" means the player now
// waits, "1" that it joined someone. The tests move m_clock by hand and then call run_queue() or
// run_sweep(), so an expiry is reached at a chosen moment. A token belongs to the time its device
// was made, so a long jump of the clock outlives it. States that requests alone cannot produce are
// planted with admin_put().
class MatchmakerTest : public MatchFixture {};

TEST_F(MatchmakerTest, BadRequestsAreRefusedAndChangeNothing) {
    const Device alice = device("Alice");
    const Device bob = device("Bob");
    // Alice's entry makes the snapshot below non-empty and gives the last case a request to
    // repeat.
    ASSERT_EQ(find_match(alice, "1_4", "0,1,2,3").status, 200) << "alice waits";
    const Json queue_before = tree_get("match_queue");

    auto body = [](const std::string& uid, const std::string& match, const std::string& token) {
        return Json{{"uid", uid}, {"match", match}, {"token", token}}.dump();
    };
    // Valid in every field for Bob, so the cases that use it can fail only through their token or
    // the JSON around it.
    const std::string good = match_text("1_4", "0,1,2,3", 900, bob.uid());
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    // Each case spoils one thing and keeps the rest valid, so the status shows which check refused
    // it: 400 for the content, 401 for the token, 409 for a player who already waits. The content
    // cases carry Bob's genuine token, otherwise a 401 could hide the check they are meant to
    // reach. The repeated request brings another code and other trophies, and must still not
    // replace the first entry.
    const Case cases[] = {
        {"not JSON", "{uid:", 400},
        {"not an object", "[1,2]", 400},
        {"a field missing", Json{{"uid", bob.uid()}, {"match", good}}.dump(), 400},
        {"a field not a string",
         Json{{"uid", bob.uid()}, {"match", 5}, {"token", bob.user.id_token}}.dump(), 400},
        {"no token", body(bob.uid(), good, ""), 401},
        {"a forged token",
         body(bob.uid(), good, bob.user.id_token.substr(0, bob.user.id_token.size() - 4) + "AAAA"),
         401},
        {"another user's token", body(bob.uid(), good, alice.user.id_token), 401},
        {"unknown category",
         body(bob.uid(), match_text("3_4", "0,1,2,3", 900, bob.uid()), bob.user.id_token), 400},
        {"a Classic category",
         body(bob.uid(), match_text("0_4", "0,1,2,3", 900, bob.uid()), bob.user.id_token), 400},
        {"a length out of range",
         body(bob.uid(), match_text("1_9", "0,1,2,3", 900, bob.uid()), bob.user.id_token), 400},
        {"a code too short",
         body(bob.uid(), match_text("1_4", "0,1,2", 900, bob.uid()), bob.user.id_token), 400},
        {"a colour out of range",
         body(bob.uid(), match_text("1_4", "0,1,2,6", 900, bob.uid()), bob.user.id_token), 400},
        {"trophies not a number",
         body(bob.uid(), "1_4|0,1,2,3|lots|" + bob.uid() + "||0", bob.user.id_token), 400},
        {"too few fields", body(bob.uid(), "1_4|0,1,2,3|900|" + bob.uid(), bob.user.id_token), 400},
        {"the text names another user",
         body(bob.uid(), match_text("1_4", "0,1,2,3", 900, alice.uid()), bob.user.id_token), 400},
        {"a repeated request while waiting",
         body(alice.uid(), match_text("1_4", "5,5,5,5", 1000, alice.uid()), alice.user.id_token),
         409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = find_match_raw(c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_TRUE(r.json().contains("error")) << r.body;
    }
    EXPECT_EQ(http().get(m_match_options.path).status, 405);
    // Bob's token is valid here, so the refusal comes from the access rules and not from a bad
    // login.
    EXPECT_EQ(http().get(target("match_queue", bob.user.id_token)).status, 401)
        << "the waiting list holds codes";
    // Comparing the whole queue also catches a partial effect, such as Alice's code turning into
    // 5,5,5,5.
    EXPECT_EQ(tree_get("match_queue"), queue_before);
    EXPECT_TRUE(tree_get("games").is_null());
}

TEST_F(MatchmakerTest, ExpiredTokenIsRefused) {
    const Device carol = device("Carol");
    // One second more than an hour, counted from the moment Carol's token was issued.
    m_clock.advance_ms(3601 * 1000);
    auto r = find_match(carol, "2_4", "0,1,2,3");
    EXPECT_EQ(r.status, 401) << r.body;
    EXPECT_TRUE(tree_get("match_queue").is_null());
}

// Shows that a wider band only admits more candidates; among those admitted the trophy distance
// decides, not the order of arrival.
TEST_F(MatchmakerTest, PrefersCloseTrophiesAndWidensTheBandWithWaiting) {
    const Device low = device("Low");
    const Device high = device("High");
    const Device late = device("Late");
    ASSERT_EQ(find_match(low, "2_5", "0,1,2,3,4", 1000).json().value("type", ""), "0");
    // 500 apart: beyond the first band, so the second player waits too.
    ASSERT_EQ(find_match(high, "2_5", "0,1,2,3,4", 1500).json().value("type", ""), "0");
    // That makes 600. Late's 1450 is 450 from Low and 50 from High, so both are within reach and
    // the choice between them is a real one.
    m_clock.advance_ms(50 * 1000);  // both bands are now 100 + 10 x 50
    const Json joined = find_match(late, "2_5", "6,6,6,6,6", 1450).json();
    EXPECT_EQ(joined.value("type", ""), "1");
    EXPECT_EQ(joined.value("uid1", ""), high.uid())
        << "the closest trophies win over the longest wait";
    // The player passed over keeps its place in the queue.
    EXPECT_TRUE(tree_get("match_queue/2_5").contains(low.uid()));
}

TEST_F(MatchmakerTest, ExpiredWaitingEntriesGoAndNobodyJoinsThem) {
    const Device old = device("Old");
    const Device fresh = device("Fresh");
    ASSERT_EQ(find_match(old, "1_6", "0,1,2,3,4,5").status, 200);
    // The entry is now older than an hour, and so are both tokens.
    m_clock.advance_ms(3600 * 1000 + 1000);
    // A fresh token: the clock moved past the old one's life.
    auto token = server().identity().id_token_for(fresh.uid());
    ASSERT_TRUE(token.ok());
    Device renewed = fresh;
    renewed.user.id_token = token.value();
    // Type "0" although an entry of the same category is still stored: an expired entry is passed
    // over even before the queue run has removed it.
    EXPECT_EQ(find_match(renewed, "1_6", "0,1,2,3,4,5").json().value("type", ""), "0");
    service().run_queue();
    const Json queue = tree_get("match_queue/1_6");
    EXPECT_FALSE(queue.contains(old.uid()));
    EXPECT_TRUE(queue.contains(fresh.uid()));
}

TEST_F(MatchmakerTest, PairingLeftHalfDoneIsFinishedOnce) {
    const Device host = device("Host");
    const Device guest = device("Guest");
    ASSERT_EQ(find_match(host, "2_4", "0,1,2,3").status, 200);
    // What a matchmaker that stopped right after taking the entry leaves behind.
    Json entry = tree_get("match_queue/2_4/" + host.uid());
    // The waiting entry already carries the id of its future game, so whoever finishes the pairing
    // writes to the same place.
    const std::string id = entry.value("game", "");
    entry["state"] = "joined";
    entry["client"] = {{"uid", guest.uid()},
                       {"name", "Guest"},
                       {"photo", "2"},
                       {"trophy", 990},
                       {"code", "5,4,3,2"}};
    // The claim's age counts from here; at zero it is too young for the queue run to take over.
    entry["joinedAt"] = m_clock.now_ms();
    entry["gameExpiry"] = m_clock.now_ms() + 3600000;
    admin_put("match_queue/2_4/" + host.uid(), entry.dump());

    service().run_queue();
    EXPECT_TRUE(tree_get("games/2_4/" + id).is_null())
        << "a young claim is its matchmaker's to finish";
    EXPECT_EQ(find_match(host, "2_4", "0,1,2,3").status, 409)
        << "nor can the host ask again meanwhile";

    // Eleven seconds is old enough for the claim to be finished by another run.
    m_clock.advance_ms(11000);
    service().run_queue();
    const Json node = tree_get("games/2_4/" + id);
    EXPECT_EQ(node["p1"]["uid"], host.uid());
    EXPECT_EQ(node["p2"]["uid"], guest.uid());
    // The codes cross over: each side's puzzle is the code its opponent chose, so the host gets
    // the guest's 5,4,3,2.
    EXPECT_EQ(node["p1"]["puzzle"], "5,4,3,2");
    EXPECT_EQ(node["p2"]["puzzle"], "0,1,2,3");
    EXPECT_TRUE(tree_get("match_queue").is_null());
    // The host's own request was answered before there was an opponent, so the push is how it
    // learns of the game.
    EXPECT_EQ(next_push(host).value("game", ""), id);

    // The same claim found again (its removal lost) leaves the game as the players made it.
    admin_put("games/2_4/" + id + "/p1/progress", "\"1,1,1,1\"");
    // The same old claim under the same game id. A run that wrote the game afresh would wipe the
    // progress planted above.
    admin_put("match_queue/2_4/" + host.uid(), entry.dump());
    service().run_queue();
    EXPECT_EQ(tree_get("games/2_4/" + id + "/p1/progress"), "1,1,1,1");
    // The claim is cleared even though the game already existed; otherwise it would come up at
    // each run and keep the host from asking again.
    EXPECT_TRUE(tree_get("match_queue").is_null());
}

TEST_F(MatchmakerTest, NodesItDidNotWriteAreSurvived) {
    // Numbers, texts and lists stand where objects are expected, beside a category that does not
    // exist, so each level of the walk meets a wrong type.
    admin_put("games", R"({"2_4":{"junk":5,"half":{"p1":"text","expiry":"soon"},"list":[1,2]},
                          "9_9":{"g":{"p1":{"uid":"a"}}},"1_4":"text"})");
    admin_put("match_queue",
              R"({"1_4":{"u1":"text","u2":{"state":"odd"},"u3":{"state":"joined"}},"xx":{"u":1}})");
    // Longer than the eleven seconds that sufficed for a claim above, so the "joined" entry
    // without a client is not spared for being young.
    m_clock.advance_ms(20000);
    service().run_queue();
    service().run_sweep();
    EXPECT_TRUE(tree_get("match_queue/1_4").is_null())
        << "entries that are not the matchmaker's would block their uid";
    // Unlike queue entries, odd nodes under games are left exactly as they were.
    EXPECT_EQ(tree_get("games/2_4/junk"), 5);
    EXPECT_EQ(tree_get("games/2_4/half/p1"), "text");
    EXPECT_TRUE(tree_get("ended_games").is_null());
}

TEST_F(MatchmakerTest, RematchRequestsThatCannotBeUsedHaveNoEffect) {
    const Device host = device("Pia");
    const Device guest = device("Quin");
    const Device stranger = device("Rex");
    ASSERT_EQ(find_match(host, "2_4", "0,1,2,3").status, 200);
    const std::string id = find_match(guest, "2_4", "1,1,2,2").json().value("game", "");
    const std::string path = "games/2_4/" + id;
    // A side that has broken its code: progress equals the puzzle and the status is 2. The puzzle
    // passed in is the opponent's code, hence 1,1,2,2 for the host.
    const auto finished = [&](const Device& d, const std::string& puzzle) {
        return Json{
            {"uid", d.uid()}, {"puzzle", puzzle}, {"progress", puzzle}, {"time", 9}, {"status", 2}};
    };
    ASSERT_EQ(write_side(host, "2_4", id, "p1", finished(host, "1,1,2,2")).status, 200);
    ASSERT_EQ(write_side(guest, "2_4", id, "p2", finished(guest, "0,1,2,3")).status, 200);

    EXPECT_EQ(write_text(stranger, path + "/p2/rematchPuzzle", "1,2,3,4").status, 401)
        << "not the stranger's game";
    // The write itself is accepted, so the length has to be judged later, by the sweep.
    ASSERT_EQ(write_text(host, path + "/p1/rematchPuzzle", "1,2,3").status, 200)
        << "a code of the wrong length";
    ASSERT_EQ(write_text(guest, path + "/p2/rematchPuzzle", "1,2,3,4").status, 200);
    service().run_sweep();
    // A rematch would appear under the old id with "_1" added.
    EXPECT_TRUE(tree_get(path + "_1").is_null());
    EXPECT_FALSE(tree_get(path + "/p1").contains("rematchPuzzle"))
        << "the unusable request is withdrawn";
    // Only the faulty request goes; the guest's, with its four colours, stays.
    EXPECT_TRUE(tree_get(path + "/p2").contains("rematchPuzzle"));
}

}  // namespace
}  // namespace tavrik::server::match::testing
