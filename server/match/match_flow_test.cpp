// Whole matches through the cloud's public shapes: two scripted devices are paired, told by
// push, play by writing their player nodes, ask for a rematch, and see the game moved to
// ended_games with the winner worked out from their nodes.
#include <gtest/gtest.h>

#include <chrono>

#include "core/game_types.h"
#include "server/match/testing/match_fixture.h"
#include "server/match/worker.h"

namespace tavrik::server::match::testing {
namespace {

// Plays whole matches as two devices against the cloud's tree and push doors, then checks what the
// matching service made of them. A test pairs its devices, writes their player nodes and winner
// texts, runs a sweep to have the game decided, and moves the fixture's clock past the rematch
// window before a further sweep moves it to ended_games. Pushes are taken in order, so one left
// unread would be returned by a later next_push for that device. The helpers share a running count
// of winner texts, which keeps each write in step with the service's watch on games/.
class MatchFlowTest : public MatchFixture {
protected:
    // A player node as update_p1 writes it.
    static Json side(const Device& d, const std::string& puzzle, const std::string& progress,
                     int time, int status, int trophy = 1000) {
        // puzzle is the code this side has to break, and progress holds its guesses in order,
        // split by ":". With puzzle "0,1,2,3", the progress "0,0,1,1:0,1,2,3" is two guesses, the
        // second of them right. The tests use status 1 for still playing, 2 for code broken, 6 for
        // out of attempts and 7 for quit.
        return Json{{"uid", d.uid()}, {"puzzle", puzzle}, {"progress", progress},
                    {"time", time},   {"status", status}, {"name", d.name},
                    {"photo", "4"},   {"trophy", trophy}};
    }

    // Pairs `host` (asking first) and `guest` in `category`; returns the guest's answer.
    Json pair(const Device& host, const Device& guest, const std::string& category,
              const std::string& host_code, const std::string& guest_code) {
        // The two searches carry different trophies, 1000 for the host and 1010 for the guest, so
        // the checks below can tell whose number each side was given. Checks here are EXPECT
        // because ASSERT needs a function that returns void.
        auto waiting = find_match(host, category, host_code, 1000);
        EXPECT_EQ(waiting.status, 200) << waiting.body;
        const Json w = waiting.json();
        EXPECT_EQ(w.value("type", ""), "0");
        EXPECT_EQ(w.value("uid1", ""), host.uid());
        // The default "x" makes a missing uid2 fail as well: the key has to be there and be empty
        // while the host waits.
        EXPECT_EQ(w.value("uid2", "x"), "");
        EXPECT_TRUE(w.value("expiry", Json()).is_number());
        const std::string game = w.value("game", "");
        EXPECT_NE(game.find(host.uid()), std::string::npos)
            << "a game id holds its host's uid: " << game;
        EXPECT_TRUE(tree_get("games/" + category).is_null())
            << "no game node before an opponent joins";

        auto joined = find_match(guest, category, guest_code, 1010);
        EXPECT_EQ(joined.status, 200) << joined.body;
        const Json j = joined.json();
        EXPECT_EQ(j.value("type", ""), "1");
        EXPECT_EQ(j.value("game", ""), game);
        EXPECT_EQ(j.value("uid1", ""), host.uid());
        EXPECT_EQ(j.value("uid2", ""), guest.uid());
        EXPECT_EQ(j.value("oppName", ""), host.name);
        // The guest is shown the host's trophy as a number. Comparing Json values keeps the type
        // in the check, so the string "1000" would fail here.
        EXPECT_EQ(j.value("trophy", Json()), 1000);
        EXPECT_EQ(game.find(guest.uid()), std::string::npos)
            << "a game id never holds its client's uid";
        EXPECT_TRUE(tree_get("match_queue/" + category).is_null()) << "the waiting entry is gone";

        // The host learns of the match only by push, since its own search was answered before the
        // guest came. Taking the push here also clears it away, so the next one a test reads for
        // the host belongs to a later step.
        const Json pushed = next_push(host);
        EXPECT_EQ(pushed.value("game", ""), game);
        EXPECT_EQ(pushed.value("category", ""), category);
        EXPECT_EQ(pushed.value("type", ""), "1");
        EXPECT_EQ(pushed.value("uid2", ""), guest.uid());
        EXPECT_EQ(pushed.value("oppName", ""), guest.name);
        EXPECT_EQ(pushed.value("trophy", Json()), "1010") << "push data values are strings";
        // Both sides must be told the same expiry: the guest's answer has it as a number, the push
        // as the same number in text.
        EXPECT_EQ(pushed.value("expiry", Json()), std::to_string(j.value("expiry", 0ll)));
        return j;
    }

    // The ll suffix makes the product 64-bit. Moving the clock is only half a step: the tests run
    // a sweep afterwards to have the service act on the new time.
    void advance_s(int seconds) { m_clock.advance_ms(seconds * 1000ll); }

    // Both devices write their sides of game `id`, the host's first.
    void write_sides(const std::string& category, const std::string& id, const Device& host,
                     const Json& host_side, const Device& guest, const Json& guest_side) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(write_side(host, category, id, "p1", host_side).status, 200);
        ASSERT_EQ(write_side(guest, category, id, "p2", guest_side).status, 200);
    }

    // The device writes the winner text as update_winner does (host-side outcome), and the
    // test waits until the matchmaking side's watch has seen it.
    void write_winner(const Device& d, const std::string& game_path, int outcome) {
        // The text is the outcome, "_" and the writer's uid; outcome 0 is a draw, 1 a win for p1
        // and 2 a win for p2. Both devices write to the same path, so the later text replaces the
        // earlier.
        ASSERT_EQ(
            write_text(d, game_path + "/winner", std::to_string(outcome) + "_" + d.uid()).status,
            200);
        // The target is the total for the test, not for this call: the first write waits for 1,
        // the second for 2. Returning before the watch has seen a text would let the next write
        // replace it unseen.
        ASSERT_TRUE(service().wait_for_winner_writes(++m_winner_writes, std::chrono::seconds(5)))
            << "the watch on games/ never saw the winner text";
    }

    // Both devices write the winner text, `first` before `second`.
    void write_winners(const std::string& game_path, int outcome, const Device& first,
                       const Device& second) {
        // The order matters to callers: the text of `second` is the one left in the node, and so
        // the one that ends up as reportedWinner.
        write_winner(first, game_path, outcome);
        write_winner(second, game_path, outcome);
    }

    // Winner texts written so far in this test. It starts at 0 because gtest builds a new fixture
    // for each test, and it stays right only while winner texts go through write_winner.
    std::size_t m_winner_writes = 0;
};

// Covers the category where each player breaks the code the other one set, from pairing through a
// rematch to the move. The clock stands still until the end, so the deciding, the early request
// and the rematch all fall at one instant.
TEST_F(MatchFlowTest, XChangeMatchIsPlayedDecidedRematchedAndMovedToEndedGames) {
    const Device host = device("Hana");
    const Device guest = device("Gus");
    const Json answer = pair(host, guest, "2_4", "0,1,2,3", "3,3,2,1");
    const std::string id = answer.value("game", "");
    EXPECT_EQ(answer.value("puzzle1", ""), "3,3,2,1") << "the host breaks the code the client set";
    EXPECT_EQ(answer.value("puzzle2", ""), "0,1,2,3") << "the client breaks the code the host set";

    const std::string path = "games/2_4/" + id;
    // Read before either device has written its side, so these values come from the pairing
    // itself.
    const Json node = tree_get(path);
    EXPECT_EQ(node["p1"]["uid"], host.uid());
    EXPECT_EQ(node["p2"]["uid"], guest.uid());
    EXPECT_EQ(node["p1"]["puzzle"], "3,3,2,1");
    EXPECT_EQ(node["p2"]["puzzle"], "0,1,2,3");
    EXPECT_EQ(node["p1"]["name"], "Hana");
    EXPECT_EQ(node["p2"]["trophy"], 1010);
    EXPECT_EQ(node["rematch"], 0);
    EXPECT_EQ(node["expiry"], answer["expiry"]);

    // The guest asks for a rematch before the game is over: dropped, not kept for later.
    ASSERT_EQ(write_side(guest, "2_4", id, "p2", side(guest, "0,1,2,3", "0,0,1,1", 10, 1)).status,
              200);
    ASSERT_EQ(write_text(guest, path + "/p2/rematchPuzzle", "1,1,1,1").status, 200);
    service().run_sweep();
    // The guest's status is still 1 here, so the sweep has to remove the request. If it stayed,
    // the host's later request would find it and start a rematch the guest had not agreed to at
    // that point.
    EXPECT_FALSE(tree_get(path + "/p2").contains("rematchPuzzle"));

    // Both break their code in two guesses; the guest is faster, so the client wins. The host
    // writes a winner text that says otherwise.
    ASSERT_EQ(
        write_side(guest, "2_4", id, "p2", side(guest, "0,1,2,3", "0,0,1,1:0,1,2,3", 30, 2)).status,
        200);
    // Both progress texts end in the right code after two guesses, so the guess counts tie and
    // time decides: 30 for the guest against 40 for the host.
    ASSERT_EQ(
        write_side(host, "2_4", id, "p1", side(host, "3,3,2,1", "1,1,2,2:3,3,2,1", 40, 2)).status,
        200);
    // The guest's text goes first so that the host's contradicting one is what remains in the node
    // when the sweep decides.
    write_winner(guest, path, 2);
    write_winner(host, path, 1);
    service().run_sweep();
    EXPECT_FALSE(tree_get(path).is_null()) << "a decided game stays for its rematch window";
    EXPECT_TRUE(tree_get(path).contains("decidedAt"));

    // Rematch: the host asks first, the guest is asked by push and agrees.
    ASSERT_EQ(write_text(host, path + "/p1/rematchPuzzle", "5,5,4,4").status, 200);
    service().run_sweep();
    // This is the guest's first push of the test: it learned of the match from its own answer, so
    // nothing was pushed to it then.
    const Json asked = next_push(guest);
    EXPECT_EQ(asked.value("uid", ""), host.uid());
    EXPECT_FALSE(asked.contains("game")) << "an invitation must not end a search the player is in";
    ASSERT_EQ(write_text(guest, path + "/p2/rematchPuzzle", "1,2,3,4").status, 200);
    service().run_sweep();

    const std::string rematch_id = id + "_1";
    const Json again = tree_get("games/2_4/" + rematch_id);
    // The indexing below is on a const Json, which throws on null, so the test has to stop here if
    // no rematch was made.
    ASSERT_TRUE(again.is_object()) << tree_get("games/2_4").dump();
    EXPECT_EQ(again["p1"]["uid"], host.uid()) << "the original host stays p1";
    EXPECT_EQ(again["p2"]["uid"], guest.uid());
    // The codes cross over again: "1,2,3,4" came with the guest's request and goes to p1,
    // "5,5,4,4" came with the host's and goes to p2.
    EXPECT_EQ(again["p1"]["puzzle"], "1,2,3,4")
        << "the host breaks the code the guest set for the rematch";
    EXPECT_EQ(again["p2"]["puzzle"], "5,5,4,4");
    EXPECT_EQ(again["rematch"], 1);
    EXPECT_EQ(again["p1"]["progress"], "");
    // Unlike the first pairing, no search is open to carry an answer, so both players get a push,
    // each with the other's name.
    for (const Device* d : {&host, &guest}) {
        const Json pushed = next_push(*d);
        EXPECT_EQ(pushed.value("game", ""), rematch_id) << d->name;
        EXPECT_EQ(pushed.value("uid1", ""), host.uid());
        EXPECT_EQ(pushed.value("oppName", ""), d == &host ? guest.name : host.name);
    }
    service().run_sweep();
    EXPECT_TRUE(tree_get("games/2_4/" + id + "_1_1").is_null()) << "one rematch per finished game";

    // Once the window has closed the game moves, with the winner from the player nodes.
    advance_s(61);
    service().run_sweep();
    EXPECT_TRUE(tree_get(path).is_null());
    const Json ended = tree_get("ended_games/" + id);
    // The two fields differ on purpose: winner is worked out from the nodes and gives 2, while
    // reportedWinner keeps the last text written, the host's claim of 1.
    EXPECT_EQ(ended["winner"], 2);
    EXPECT_EQ(ended["reportedWinner"], "1_" + host.uid());
    EXPECT_EQ(ended["p2"]["progress"], "0,0,1,1:0,1,2,3");
    EXPECT_TRUE(tree_get("games/2_4/" + rematch_id).is_object())
        << "the rematch is still being played";
}

// Covers the category where both players break one code, the host's; the code sent with the
// guest's search is not used. The guest asks for the rematch first here, the reverse of the test
// above, to show that the asking order does not swap p1 and p2.
TEST_F(MatchFlowTest, CommonMatchAndItsRematchKeepTheHostWhoeverAsksFirst) {
    const Device host = device("Iris");
    const Device guest = device("Jon");
    const Json answer = pair(host, guest, "1_5", "0,1,2,3,4", "6,6,6,6,6");
    const std::string id = answer.value("game", "");
    EXPECT_EQ(answer.value("puzzle1", ""), "0,1,2,3,4") << "in Common both break the host's code";
    EXPECT_EQ(answer.value("puzzle2", ""), "0,1,2,3,4");
    const std::string path = "games/1_5/" + id;

    // The host quits, the guest runs out of attempts: a draw.
    ASSERT_EQ(write_side(host, "1_5", id, "p1", side(host, "0,1,2,3,4", "1,1,1,1,1", 5, 7)).status,
              200);
    std::string progress;
    // Builds 14 wrong guesses with ":" between them and none in front. The std::string on the
    // right is needed, since two plain char pointers cannot be added.
    for (int i = 0; i < 14; ++i) progress += (i ? ":" : "") + std::string("6,5,4,3,2");
    ASSERT_EQ(write_side(guest, "1_5", id, "p2", side(guest, "0,1,2,3,4", progress, 90, 6)).status,
              200);
    write_winners(path, 0, host, guest);
    service().run_sweep();

    // The guest asks first; the host agrees; the host is still p1.
    ASSERT_EQ(write_text(guest, path + "/p2/rematchPuzzle", "1").status, 200);
    service().run_sweep();
    EXPECT_FALSE(next_push(host).contains("game"));
    // In this category the request is just "1" and carries no code; the new game's code comes from
    // the service.
    ASSERT_EQ(write_text(host, path + "/p1/rematchPuzzle", "1").status, 200);
    service().run_sweep();
    const Json again = tree_get(path + "_1");
    ASSERT_TRUE(again.is_object());
    EXPECT_EQ(again["p1"]["uid"], host.uid());
    EXPECT_EQ(again["p2"]["uid"], guest.uid());
    const std::string code = again["p1"].value("puzzle", "");
    EXPECT_EQ(again["p2"].value("puzzle", ""), code) << "a Common rematch has one code for both";
    // Five digits and four commas make 9 characters, so the code has the length the category calls
    // for and is not the "1" from the requests.
    EXPECT_EQ(code.size(), 9u) << code;
    // The guest asked, so it got no invitation, and the start of the rematch is the first push it
    // receives.
    EXPECT_EQ(next_push(guest).value("game", ""), id + "_1");

    advance_s(61);
    service().run_sweep();
    EXPECT_EQ(tree_get("ended_games/" + id)["winner"], 0);
    EXPECT_TRUE(tree_get(path).is_null());
}

// Neither device writes a winner text here, so expiry alone has to bring the game to its decision
// and then to ended_games.
TEST_F(MatchFlowTest, ExpiredGameIsDecidedWithWhatEachSideHolds) {
    const Device host = device("Kai");
    const Device guest = device("Lea");
    const std::string id = pair(host, guest, "1_4", "0,1,2,3", "1,1,1,1").value("game", "");
    ASSERT_EQ(write_side(host, "1_4", id, "p1", side(host, "0,1,2,3", "0,1,2,3", 12, 2)).status,
              200);
    service().run_sweep();
    EXPECT_FALSE(tree_get("games/1_4/" + id).contains("decidedAt")) << "the guest is still playing";

    // Two steps are needed: the sweep after 3601 seconds decides the expired game, and the one 61
    // seconds later finds its rematch window closed and moves it.
    advance_s(3600 + 1);
    service().run_sweep();
    advance_s(61);
    service().run_sweep();
    EXPECT_EQ(tree_get("ended_games/" + id)["winner"], 1) << "only the host broke the code";
}

// The host's status 2 is checked against its last guess: "5,5,5,5" is not "0,1,2,3", so the claim
// loses. Taken at its word, one guess would have beaten the guest's two.
TEST_F(MatchFlowTest, ClaimedBreakWithoutTheCodeCountsAsForfeit) {
    const Device host = device("Max");
    const Device guest = device("Noa");
    const std::string id = pair(host, guest, "1_4", "0,1,2,3", "1,1,1,1").value("game", "");
    // The host says it broke the code in one guess, but its guess is not the code.
    write_sides("1_4", id, host, side(host, "0,1,2,3", "5,5,5,5", 1, 2), guest,
                side(guest, "0,1,2,3", "0,0,1,1:0,1,2,3", 50, 2));
    write_winner(host, "games/1_4/" + id, 1);
    write_winner(guest, "games/1_4/" + id, 2);
    service().run_sweep();
    advance_s(61);
    service().run_sweep();
    EXPECT_EQ(tree_get("ended_games/" + id)["winner"], 2);
}

// A decided game stays in games/ until both devices have written a winner text, however long that
// takes, and the rematch window is counted from the second one.
TEST_F(MatchFlowTest, PlayerWhoReturnsLateFindsTheDecidedGameAndItMovesOnceBothHaveSeenIt) {
    const Device host = device("Ona");
    const Device guest = device("Pim");
    const std::string id = pair(host, guest, "1_4", "0,1,2,3", "2,2,2,2").value("game", "");
    const std::string path = "games/1_4/" + id;
    // The host breaks the code in two guesses and leaves; the guest runs out of attempts later
    // and its device, which sees the end, writes the winner: the host won.
    ASSERT_EQ(
        write_side(host, "1_4", id, "p1", side(host, "0,1,2,3", "1,1,1,1:0,1,2,3", 20, 2)).status,
        200);
    std::string progress;
    for (int i = 0; i < 12; ++i) progress += (i ? ":" : "") + std::string("5,5,5,5");
    ASSERT_EQ(write_side(guest, "1_4", id, "p2", side(guest, "0,1,2,3", progress, 80, 6)).status,
              200);
    // Only one of the two texts is written now, which is what holds the game in place below.
    write_winner(guest, path, 1);
    service().run_sweep();

    // Long past the rematch window of the guest's write, the host has not seen the end yet.
    for (int i = 0; i < 5; ++i) {
        // Five rounds of 120 seconds make 600, ten times the window, so a window counted from the
        // guest's write would have closed long ago.
        advance_s(120);
        service().run_sweep();
    }
    const Json found = tree_get(path);
    ASSERT_TRUE(found.is_object()) << "the host would find null and settle from stale data";
    EXPECT_EQ(found["p2"]["status"], 6) << "the returning host reads the guest's final side";
    EXPECT_TRUE(tree_get("ended_games/" + id).is_null());

    // The host comes back, settles the game (writes the winner) and may still ask a rematch.
    write_winner(host, path, 1);
    EXPECT_EQ(write_text(host, path + "/p1/rematchPuzzle", "1").status, 200);
    service().run_sweep();
    EXPECT_FALSE(next_push(guest).contains("game")) << "the guest is offered the rematch";
    advance_s(59);
    service().run_sweep();
    EXPECT_TRUE(tree_get(path).is_object()) << "the window after the second write is open";

    // 59 and 2 make 61 seconds since the host's text and its rematch request, so neither holds the
    // game any longer.
    advance_s(2);
    service().run_sweep();
    EXPECT_TRUE(tree_get(path).is_null());
    const Json ended = tree_get("ended_games/" + id);
    EXPECT_EQ(ended["winner"], 1);
    EXPECT_EQ(ended["reportedWinner"], "1_" + host.uid());
    const std::int64_t ended_at = ended.value("endedAt", std::int64_t{0});
    advance_s(10);
    service().run_sweep();
    // The clock is 10 seconds further on, so a second move would have written a later endedAt.
    EXPECT_EQ(tree_get("ended_games/" + id).value("endedAt", std::int64_t{0}), ended_at)
        << "moved once";
    EXPECT_TRUE(tree_get(path).is_null());
    EXPECT_EQ(write_text(host, path + "/p1/rematchPuzzle", "1").status, 401)
        << "a moved game takes no more rematch requests";
}

// The node holds just the last text by the time the sweep runs, so reading the tree would show one
// writer. The count has to come from the watch; with one text missed, the game would stay in
// games/ as it does for a player who is still away.
TEST_F(MatchFlowTest, WinnerWritesOfBothSidesBetweenTwoPassesBothCount) {
    const Device host = device("Quy");
    const Device guest = device("Ria");
    const std::string id = pair(host, guest, "1_4", "0,1,2,3", "2,2,2,2").value("game", "");
    const std::string path = "games/1_4/" + id;
    write_sides("1_4", id, host, side(host, "0,1,2,3", "0,1,2,3", 9, 2), guest,
                side(guest, "0,1,2,3", "1,1,1,1:0,1,2,3", 30, 2));
    // Both devices write within one sweep period; the later text replaces the earlier.
    write_winners(path, 1, host, guest);
    service().run_sweep();
    advance_s(61);
    service().run_sweep();
    EXPECT_TRUE(tree_get(path).is_null()) << "the first of the two writes was missed";
    EXPECT_EQ(tree_get("ended_games/" + id)["winner"], 1);
}

TEST_F(MatchFlowTest, RematchAskedByOneSideIsOfferedAndAcceptedByTheOther) {
    const Device host = device("Sol");
    const Device guest = device("Tam");
    const std::string id = pair(host, guest, "1_6", "0,1,2,3,4,5", "1,1,1,1,1,1").value("game", "");
    const std::string path = "games/1_6/" + id;
    // Both sides quit, which makes a draw. The guest's node says 990 although it searched with
    // 1010, so the offer below shows which of the two is used.
    write_sides("1_6", id, host, side(host, "0,1,2,3,4,5", "", 3, 7), guest,
                side(guest, "0,1,2,3,4,5", "", 4, 7, 990));
    write_winners(path, 0, host, guest);
    ASSERT_EQ(write_text(guest, path + "/p2/rematchPuzzle", "1").status, 200);
    service().run_sweep();

    const Json offer = next_push(host);
    EXPECT_FALSE(offer.contains("game")) << "the matching screen would take it for a match";
    EXPECT_EQ(offer.value("rematch", ""), "offered");
    EXPECT_EQ(offer.value("category", ""), "1_6");
    EXPECT_EQ(offer.value("rematchOf", ""), id);
    EXPECT_EQ(offer.value("rematchGame", ""), id + "_1");
    // The uid in a rematch push is that of the player who asked, both in this offer and in the
    // notice that a request expired.
    EXPECT_EQ(offer.value("uid", ""), guest.uid());
    EXPECT_EQ(offer.value("oppName", ""), "Tam");
    EXPECT_EQ(offer.value("trophy", ""), "990");
    // The request is still in the tree during this sweep, so the service has to know that it was
    // already offered.
    service().run_sweep();
    EXPECT_TRUE(next_push(host, 300).empty()) << "offered once";

    // The host acts on it with a rematch request of its own, which pairs the two.
    advance_s(30);
    ASSERT_EQ(write_text(host, path + "/p1/rematchPuzzle", "1").status, 200);
    service().run_sweep();
    const Json again = tree_get(path + "_1");
    ASSERT_TRUE(again.is_object()) << tree_get(path);
    EXPECT_EQ(again["p1"]["uid"], host.uid());
    EXPECT_EQ(again["p2"]["uid"], guest.uid());
    for (const Device* d : {&host, &guest}) {
        const Json started = next_push(*d);
        EXPECT_EQ(started.value("game", ""), id + "_1") << d->name;
        EXPECT_EQ(started.value("type", ""), "1") << d->name;
    }
    advance_s(61);
    service().run_sweep();
    // The guest's start push was taken above, so an empty result here means that no expiry notice
    // followed it.
    EXPECT_TRUE(next_push(guest, 300).empty()) << "an accepted request never expires";
    EXPECT_TRUE(tree_get(path).is_null());
}

// An unanswered request lasts 60 seconds, then one sweep removes it, tells the asker and moves the
// game. The asker must be told exactly once, so the sweeps before and after that one are checked
// for silence.
TEST_F(MatchFlowTest, RematchNobodyAcceptsExpiresWithOnePushToTheAsker) {
    const Device host = device("Uma");
    const Device guest = device("Vik");
    const std::string id = pair(host, guest, "2_4", "0,1,2,3", "3,2,1,0").value("game", "");
    const std::string path = "games/2_4/" + id;
    write_sides("2_4", id, host, side(host, "3,2,1,0", "3,2,1,0", 5, 2), guest,
                side(guest, "0,1,2,3", "", 9, 7));
    write_winners(path, 1, host, guest);
    ASSERT_EQ(write_text(host, path + "/p1/rematchPuzzle", "4,4,4,4").status, 200);
    service().run_sweep();
    EXPECT_EQ(next_push(guest).value("rematch", ""), "offered");

    advance_s(59);
    service().run_sweep();
    EXPECT_TRUE(next_push(host, 300).empty()) << "the window is still open";
    // The request has to outlive the sweep at 59 seconds, or the guest could no longer accept it
    // in time.
    EXPECT_TRUE(tree_get(path + "/p1").contains("rematchPuzzle"));

    advance_s(2);
    service().run_sweep();
    const Json expired = next_push(host);
    EXPECT_FALSE(expired.contains("game"));
    EXPECT_EQ(expired.value("rematch", ""), "expired");
    EXPECT_EQ(expired.value("category", ""), "2_4");
    EXPECT_EQ(expired.value("rematchOf", ""), id);
    EXPECT_EQ(expired.value("rematchGame", ""), id + "_1") << "the asker's waiting record";
    EXPECT_EQ(expired.value("uid", ""), host.uid());
    EXPECT_TRUE(tree_get(path + "_1").is_null());
    EXPECT_TRUE(tree_get(path).is_null()) << "nothing holds the game once the request is gone";
    EXPECT_EQ(tree_get("ended_games/" + id)["winner"], 1);
    service().run_sweep();
    EXPECT_TRUE(next_push(host, 300).empty()) << "told once, so refunded once";
}

// Runs a second service in a worker beside the fixture's own, to show that its watch counts both
// winner texts when they reach it over the event stream.
TEST_F(MatchFlowTest, WorkerOverRestSeesTheWinnerWritesToo) {
    WorkerOptions wo = worker_options();
    wo.match.bot.enabled = false;
    auto worker = MatchWorker::start(wo);
    ASSERT_TRUE(worker.ok()) << worker.error().message;
    // The reference points into the worker and is valid only as long as the worker lives. This
    // service keeps a count of its own, which is why the waits below name 1 and 2 rather than use
    // the fixture's counter.
    MatchService& apart = (*worker)->service();

    const Device host = device("Wes");
    const Device guest = device("Xia");
    const std::string id = pair(host, guest, "1_4", "0,1,2,3", "2,2,2,2").value("game", "");
    const std::string path = "games/1_4/" + id;
    write_sides("1_4", id, host, side(host, "0,1,2,3", "0,1,2,3", 9, 2), guest,
                side(guest, "0,1,2,3", "", 30, 7));
    // The worker's stream may open after the first write; its first event then shows that
    // text, so waiting for one before the second write leaves nothing to chance.
    write_winner(host, path, 1);
    ASSERT_TRUE(apart.wait_for_winner_writes(1, std::chrono::seconds(5)));
    write_winner(guest, path, 1);
    ASSERT_TRUE(apart.wait_for_winner_writes(2, std::chrono::seconds(5)))
        << "the worker's watch over the event stream missed the second text";
    // The test sweeps only through the worker's service from here on and never calls the
    // fixture's, so the move rests on the texts the worker itself has seen.
    apart.run_sweep();
    advance_s(61);
    apart.run_sweep();
    EXPECT_TRUE(tree_get(path).is_null());
    EXPECT_EQ(tree_get("ended_games/" + id)["winner"], 1);
    (*worker)->stop();
}

}  // namespace
}  // namespace tavrik::server::match::testing
