// The game's rules (server/rules.json) through HTTP: who may read and write which node.
#include <gtest/gtest.h>

#include "server/testing/cloud_fixture.h"

namespace tavrik::server::testing {
namespace {

// Sends requests as four callers, the two players of a game, a third signed-up user and one
// without a token, and checks what each may read, write and watch. SetUp signs the users up and
// stores a game, an ended game and two user nodes, and fill puts the new uids into the texts of
// the requests. The large table runs its rows in order against one tree, so a row sees what
// earlier rows wrote. The other tests check that a refused update changes nothing, that refusals
// give away no data or tag, and that event streams react when a watched game comes into being.
enum class Who { host, guest, stranger, nobody };

// One request and the status it must get. The name is shown when the row fails. The body is a
// std::string because one row builds a text of about 5000 characters at run time, which a plain
// pointer could not own.
struct RuleCase {
    const char* name;
    Who who;
    const char* method;
    const char* path;
    std::string body;  // {host}, {guest} and {stranger} stand for the uids
    int status;
};

class GameRulesTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        // The sign-ups come before the writes below, since the game's key and the bodies contain
        // the uids that they return.
        host = sign_up();
        guest = sign_up();
        stranger = sign_up();
        // The matchmaker's game node, as it writes it once the opponent has joined.
        admin_put("games/2_4/g" + host.uid,
                  fill(R"({"id":"g{host}","type":2,"color":4,"expiry":1,"rematch":0,
                      "p1":{"uid":"{host}","puzzle":"1234","progress":"","time":0,"status":1,
                        "name":"H","photo":"1","trophy":5},
                      "p2":{"uid":"{guest}","puzzle":"4321","progress":"","time":0,"status":1,
                        "name":"G","photo":"2","trophy":7}})"));
        // The key starts with e, not g, so ended_games/g followed by the host's uid stays missing,
        // and the table can use that path for a missing ended game.
        admin_put("ended_games/e" + host.uid,
                  fill(R"({"winner":1,"p1":{"uid":"{host}"},"p2":{"uid":"{guest}"}})"));
        // Only the two players get a user node. The stranger has none, which the row "a missing
        // own node reads" depends on.
        admin_put("users/" + host.uid, R"({"profile":{"nickname":"H"},"match":""})");
        admin_put("users/" + guest.uid, R"({"profile":{"nickname":"G"},"match":""})");
    }

    // Puts the uids of this run in place of the three tags, as often as each occurs: "1_{host}"
    // becomes "1_" followed by the host's uid. The braces of the JSON itself stay, because only
    // the exact tags match. It works on its own copy, so the literals in the tables can be used
    // again.
    std::string fill(std::string text) const {
        const std::pair<const char*, const std::string*> names[] = {
            {"{host}", &host.uid}, {"{guest}", &guest.uid}, {"{stranger}", &stranger.uid}};
        for (const auto& [tag, value] : names) {
            // Searches from the start after each replacement, so a text with the same tag several
            // times, such as the game node in SetUp, is filled completely.
            for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag)) {
                text.replace(at, std::strlen(tag), *value);
            }
        }
        return text;
    }

    // Gives the caller's id token for the request target; nobody gets an empty one, as in the
    // signed-out watch test below.
    std::string token(Who who) const {
        switch (who) {
            case Who::host:
                return host.id_token;
            case Who::guest:
                return guest.id_token;
            case Who::stranger:
                return stranger.id_token;
            case Who::nobody:
                return {};
        }
        // Not reached for the four listed values; it gives the function a result on the path after
        // the switch.
        return {};
    }

    // Set anew for each test, because googletest builds a new fixture object and runs SetUp every
    // time.
    TestUser host, guest, stranger;
};

// The rows build on each other. The whole-profile row stores the timestamp 1700000000000; the next
// row offers 1699999999000 and must be refused, and the one after it offers the equal value and
// must pass. Moving or removing a row can therefore change what a later one tests.
TEST_F(GameRulesTest, AllowsAndDeniesAsTheGameNeeds) {
    // Limits are tested from both sides where they are exact: a time of 999999999 is accepted and
    // 1000000000 is refused. Many refused rows differ from an accepted one in a single point, such
    // as the caller, the uid in the body or the player's side, so a failure points at one
    // condition. A new row should keep that form and stand where the stored data suits it.
    const RuleCase cases[] = {
        {"own user node is readable", Who::host, "GET", "users/{host}/profile", "", 200},
        {"own user node is writable", Who::host, "PUT", "users/{host}/profile",
         R"({"nickname":"New"})", 200},
        {"own push address is writable", Who::host, "PUT", "users/{host}/fcm",
         R"({"token":"t","os":"x"})", 200},
        {"another user's node is not readable", Who::host, "GET", "users/{guest}/profile", "", 401},
        {"another user's node is not writable", Who::host, "PUT", "users/{guest}/profile",
         R"({"nickname":"X"})", 401},
        {"signed out reads no user node", Who::nobody, "GET", "users/{host}", "", 401},
        {"a missing own node reads", Who::stranger, "GET", "users/{stranger}", "", 200},
        {"host writes its player node", Who::host, "PUT", "games/2_4/g{host}/p1",
         R"({"uid":"{host}","puzzle":"1234","progress":"1,1,1,1","time":3,"status":1,)"
         R"("name":"H","photo":"1","trophy":5})",
         200},
        {"client writes its player node", Who::guest, "PUT", "games/2_4/g{host}/p2",
         R"({"uid":"{guest}","puzzle":"4321","progress":"2,2,2,2:0,1,2,3","time":4,"status":1,)"
         R"("name":"G","photo":"2","trophy":7})",
         200},
        {"host does not write the client's node", Who::host, "PUT", "games/2_4/g{host}/p2",
         R"({"uid":"{host}","puzzle":"4321","progress":"","time":0,"status":1})", 401},
        {"a player does not hand its node to another uid", Who::host, "PUT", "games/2_4/g{host}/p1",
         R"({"uid":"{guest}","puzzle":"1234","progress":"","time":0,"status":1})", 401},
        {"a player node must keep its keys", Who::host, "PUT", "games/2_4/g{host}/p1",
         R"({"uid":"{host}"})", 401},
        {"a player does not delete its node", Who::host, "DELETE", "games/2_4/g{host}/p1", "", 401},
        {"a stranger writes no player node", Who::stranger, "PUT", "games/2_4/g{host}/p1",
         R"({"uid":"{stranger}","puzzle":"1234","progress":"","time":0,"status":1})", 401},
        {"host asks for a rematch", Who::host, "PUT", "games/2_4/g{host}/p1/rematchPuzzle",
         R"("1")", 200},
        {"client asks for a rematch with a code", Who::guest, "PUT",
         "games/2_4/g{host}/p2/rematchPuzzle", R"("5612")", 200},
        {"no rematch request under the opponent's node", Who::guest, "PUT",
         "games/2_4/g{host}/p1/rematchPuzzle", R"("1")", 401},
        {"a rematch request is a short text", Who::host, "PUT",
         "games/2_4/g{host}/p1/rematchPuzzle", "5", 401},
        {"host writes the winner text", Who::host, "PUT", "games/2_4/g{host}/winner",
         R"("1_{host}")", 200},
        {"client writes the winner text", Who::guest, "PUT", "games/2_4/g{host}/winner",
         R"("1_{guest}")", 200},
        {"a draw is written as 0", Who::guest, "PUT", "games/2_4/g{host}/winner", R"("0_{guest}")",
         200},
        {"an unknown outcome is written as -1", Who::host, "PUT", "games/2_4/g{host}/winner",
         R"("-1_{host}")", 200},
        {"the winner text names its writer", Who::host, "PUT", "games/2_4/g{host}/winner",
         R"("1_{guest}")", 401},
        {"the winner text starts with an outcome", Who::host, "PUT", "games/2_4/g{host}/winner",
         R"("7_{host}")", 401},
        {"a stranger writes no winner text", Who::stranger, "PUT", "games/2_4/g{host}/winner",
         R"("1_{stranger}")", 401},
        {"no winner text for a game that does not exist", Who::host, "PUT",
         "games/2_4/nogame/winner", R"("1_{host}")", 401},
        {"a player does not create a game", Who::host, "PUT", "games/2_4/g{host}x",
         R"({"p1":{"uid":"{host}","puzzle":"1","progress":"","time":0,"status":0}})", 401},
        {"a player does not rewrite the game node", Who::host, "PATCH", "games/2_4/g{host}",
         R"({"expiry":99})", 401},
        {"a player does not write ended games", Who::host, "PUT", "ended_games/g{host}",
         R"({"winner":1})", 401},
        {"the host reads its game", Who::host, "GET", "games/2_4/g{host}", "", 200},
        {"the client reads a part of its game", Who::guest, "GET", "games/2_4/g{host}/p1", "", 200},
        {"a stranger does not read a game and its codes", Who::stranger, "GET", "games/2_4/g{host}",
         "", 401},
        {"a stranger does not read a part of a game", Who::stranger, "GET",
         "games/2_4/g{host}/p2/puzzle", "", 401},
        {"a missing game reads as null", Who::stranger, "GET", "games/2_4/missing", "", 200},
        {"the games of a category are not readable", Who::host, "GET", "games/2_4", "", 401},
        {"all games are not readable", Who::host, "GET", "games", "", 401},
        {"a player reads its ended game", Who::guest, "GET", "ended_games/e{host}", "", 200},
        {"a stranger does not read an ended game", Who::stranger, "GET", "ended_games/e{host}", "",
         401},
        {"a missing ended game reads as null", Who::stranger, "GET", "ended_games/g{host}", "",
         200},
        {"the ended games are not readable together", Who::host, "GET", "ended_games", "", 401},
        {"signed out reads no game", Who::nobody, "GET", "games/2_4/g{host}", "", 401},
        {"signed out reads no ended game", Who::nobody, "GET", "ended_games/g{host}", "", 401},
        {"signed out writes no player node", Who::nobody, "PUT",
         "games/2_4/g{host}/p1/rematchPuzzle", R"("1")", 401},
        {"nothing else at the root is readable", Who::host, "GET", "", "", 401},
        {"multi-path update of the own node", Who::host, "PATCH", "games/2_4/g{host}",
         R"({"p1/progress":"1,2,3,4","p1/time":9})", 200},
        {"a player does not rewrite its puzzle to fake a win", Who::host, "PUT",
         "games/2_4/g{host}/p1",
         R"({"uid":"{host}","puzzle":"5,5,5,5","progress":"5,5,5,5","time":3,"status":2})", 401},
        {"a player does not patch its puzzle", Who::host, "PATCH", "games/2_4/g{host}/p1",
         R"({"puzzle":"4,4,4,4"})", 401},
        {"a player does not delete its puzzle", Who::host, "DELETE", "games/2_4/g{host}/p1/puzzle",
         "", 401},
        {"the winner text has nothing below it", Who::host, "PUT", "games/2_4/g{host}/winner/x",
         R"("anything")", 401},
        {"a rematch request has nothing below it", Who::host, "PUT",
         "games/2_4/g{host}/p1/rematchPuzzle/x", std::string(5000, '1').insert(0, "\"") + "\"",
         401},
        {"status is a game-state code", Who::host, "PUT", "games/2_4/g{host}/p1/status", R"("abc")",
         401},
        {"status 3 does not occur", Who::host, "PUT", "games/2_4/g{host}/p1/status", "3", 401},
        {"status 7 is quitting", Who::host, "PUT", "games/2_4/g{host}/p1/status", "7", 200},
        {"time is not negative", Who::host, "PUT", "games/2_4/g{host}/p1/time", "-5", 401},
        {"time is whole seconds", Who::host, "PUT", "games/2_4/g{host}/p1/time", "1.5", 401},
        {"a clock may run for days", Who::host, "PUT", "games/2_4/g{host}/p1/time", "999999999",
         200},
        {"time stays below 10^9", Who::host, "PUT", "games/2_4/g{host}/p1/time", "1000000000", 401},
        {"no extra keys in a player node", Who::host, "PUT", "games/2_4/g{host}/p1/extra", "1",
         401},
        {"progress guesses have the game's length", Who::host, "PUT",
         "games/2_4/g{host}/p1/progress", R"("1,1,1")", 401},
        {"progress guesses use the game's colours", Who::host, "PUT",
         "games/2_4/g{host}/p1/progress", R"("6,0,0,0")", 401},
        {"progress is a list of guesses", Who::host, "PUT", "games/2_4/g{host}/p1/progress",
         R"("5,0,1,2:0,0,0,0")", 200},
        {"trophies are a count", Who::host, "PUT", "games/2_4/g{host}/p1/trophy", R"("many")", 401},
        {"coins are a count", Who::host, "PUT", "users/{host}/profile/coin", "5", 200},
        {"coins stay in range", Who::host, "PUT", "users/{host}/profile/coin", "1000000000000",
         401},
        {"coins are a number", Who::host, "PUT", "users/{host}/profile/coin", R"("lots")", 401},
        {"nothing below a count", Who::host, "PUT", "users/{host}/profile/coin/x", "1", 401},
        {"no extra keys in a profile", Who::host, "PATCH", "users/{host}/profile",
         R"({"admin":true})", 401},
        {"a whole profile of the right types", Who::host, "PUT", "users/{host}/profile",
         R"({"timestamp":1700000000000,"nickname":"H","imageUrl":"3","trophy":10,"coin":100,
            "prize":0,"weeklyTrophy":-4,"weeklyPrize":0,"totalGame":"0","totalGuess":"0",
            "totalCompleted":"0","totalWin":"0","games":"","nextReward":1700000000000,
            "winCounter":0})",
         200},
        {"an older profile does not replace a newer one", Who::host, "PUT",
         "users/{host}/profile/timestamp", "1699999999000", 401},
        {"a profile as new as the one held replaces it", Who::host, "PUT",
         "users/{host}/profile/timestamp", "1700000000000", 200},
        {"no extra keys in a user node", Who::host, "PUT", "users/{host}/secret", R"("x")", 401},
        {"multi-path update mixing the opponent's node", Who::host, "PATCH", "games/2_4/g{host}",
         R"({"p1/progress":"12","p2/progress":"34"})", 401},
    };
    // There is no reset between rows. The checks in the loop are EXPECT, not ASSERT, so one
    // failing row does not hide the results of those after it.
    for (const auto& c : cases) {
        // Adds the row's name to any failure in this pass; without it, all rows would report the
        // same source line.
        SCOPED_TRACE(c.name);
        const std::string path = fill(c.path);
        const std::string t = target(path, token(c.who));
        auto r = http().request(c.method, t, fill(c.body));
        EXPECT_EQ(r.status, c.status)
            << c.method << " " << path << " " << fill(c.body) << " -> " << r.body;
        // Only refusals have their body checked. For a 200 the status is enough, so the rows about
        // missing nodes that read as null do not look at the null itself.
        if (c.status == 401) {
            const Json body = r.json();
            // value needs an object, so a body of another kind is compared as its dumped text.
            // That makes the check fail with the body shown, not with an exception.
            EXPECT_EQ(body.is_object() ? body.value("error", "") : body.dump(),
                      "Permission denied");
        }
    }
}

// A PATCH with several paths is decided as a whole: can_write returns false as soon as one path is
// refused. The guest's side is not the host's to write, so the host's own side must stay as it was
// too.
TEST_F(GameRulesTest, DeniedMultiPathUpdateChangesNothing) {
    auto r = http().patch(target("games/2_4/g" + host.uid, host.id_token),
                          R"({"p1/progress":"12","p2/progress":"34"})");
    // Stops here on any other status, since the comparisons below only mean something after a
    // refusal.
    ASSERT_EQ(r.status, 401);
    // Reads the game back as administrator, so that the players' read rules play no part in the
    // check. Both sides must still hold the progress that SetUp stored; a "12" or "34" would show
    // an update applied in part.
    auto game = admin_get("games/2_4/g" + host.uid);
    EXPECT_EQ(game["p1"]["progress"], "");
    EXPECT_EQ(game["p2"]["progress"], "");
}

// A failed condition or an empty change must not show a node to a caller who may not read
// it: the rules are checked before the ETag is compared or given.
TEST_F(GameRulesTest, ConditionalWritesShowNothingToWhoMayNotRead) {
    // Like RuleCase, with request headers added. The headers are what could draw out stored state:
    // if-match with a tag that does not fit, or X-Firebase-ETag asking for the current one.
    struct Probe {
        const char* name;
        Who who;
        const char* method;
        const char* path;
        const char* body;
        HeaderList headers;
        int status;
    };
    // The rows vary the caller (signed out, a stranger, the other player) as well as the request.
    // The empty updates need rows of their own: can_write returns true for an empty list of
    // writes, and these rows pin down that "{}" is refused all the same.
    const Probe probes[] = {
        {"a signed-out delete of the root with a wrong tag",
         Who::nobody,
         "DELETE",
         "",
         "",
         {{"if-match", "x"}},
         401},
        {"a stranger's conditional write to a game",
         Who::stranger,
         "PUT",
         "games/2_4/g{host}/p1",
         R"({"uid":"{stranger}"})",
         {{"if-match", "x"}},
         401},
        {"an empty signed-out update asking for the tag",
         Who::nobody,
         "PATCH",
         "users/{host}",
         "{}",
         {{"X-Firebase-ETag", "true"}},
         401},
        {"an empty update of another user's node",
         Who::guest,
         "PATCH",
         "users/{host}",
         "{}",
         {{"X-Firebase-ETag", "true"}},
         401},
        {"an empty update of another player's side",
         Who::guest,
         "PATCH",
         "games/2_4/g{host}/p1",
         "{}",
         {{"X-Firebase-ETag", "true"}},
         401},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.name);
        HeaderList headers;
        // Values go through fill like paths and bodies, so a row may use a uid tag in a header;
        // the present values contain none and pass unchanged.
        for (const auto& [name, value] : p.headers) headers.emplace_back(name, fill(value));
        auto r =
            http().request(p.method, target(fill(p.path), token(p.who)), fill(p.body), headers);
        EXPECT_EQ(r.status, p.status) << r.body;
        // The status alone is not enough, because a 401 could still carry the tag of the node in
        // its headers.
        EXPECT_EQ(r.header("etag"), "");
        // The host's uid and the guest's puzzle are both part of the stored game, so finding
        // either in the raw text means that stored content came back. The stranger's own request
        // holds only the stranger's uid and cannot cause a false match.
        EXPECT_EQ(r.body.find(host.uid), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find("4321"), std::string::npos) << r.body;
    }
    // The node's own reader still gets the current data and tag with a 412.
    const std::string own = "users/" + host.uid;
    // The host may read this node, so a tag that does not fit gives 412 and not 401. The reply
    // then carries the value that SetUp stored under match, as JSON text, which also shows that
    // "x" was not written.
    auto lost = http().request("PUT", target(own + "/match", host.id_token), R"("x")",
                               {{"if-match", "stale"}});
    EXPECT_EQ(lost.status, 412);
    EXPECT_EQ(lost.body, R"("")");
    EXPECT_FALSE(lost.header("etag").empty());
    // The same empty update that was refused to the signed-out caller and the guest above. For the
    // owner it succeeds and gives the tag, so the refusals came from who asked and not from the
    // form of the request.
    auto empty = http().patch(target(own, host.id_token), "{}", {{"X-Firebase-ETag", "true"}});
    EXPECT_EQ(empty.status, 200);
    EXPECT_FALSE(empty.header("etag").empty());
}

// The stranger may read a game path while nothing is there, but not a game that others play. The
// answer for one caller thus changes with the data, the case that Rules::read_depends_on_tree
// reports, and a watch that was allowed at first has to end.
TEST_F(GameRulesTest, AWatchOfAMissingGameEndsWhenTheGameIsMadeForOthers) {
    const std::string path = "games/2_4/later" + host.uid;
    // Opened before the game is written, so that its creation arrives as an event. The key differs
    // from the one SetUp uses and is still missing at this point.
    TestStream stream(port(), target(path, stranger.id_token));
    ASSERT_EQ(stream.status(), 200) << stream.error_body();
    auto first = stream.next_data();
    // Ends the test when no event came, because the result is dereferenced on the next line.
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->data["data"].is_null());
    // The puzzle serves as a marker: the last check looks for this text in the event that the
    // stranger receives.
    admin_put(path, fill(R"({"p1":{"uid":"{host}","puzzle":"1,2,3,4"},"p2":{"uid":"{guest}"}})"));
    auto next = stream.next_data();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->name, "cancel");
    // Looks at the raw event text, so the puzzle would be found wherever in the cancel event it
    // stood.
    EXPECT_EQ(next->raw_data.find("1,2,3,4"), std::string::npos);
}

// The counterpart of the test above: the caller is one of the players of the game made later, so
// the stream goes on with a put where the stranger gets a cancel.
TEST_F(GameRulesTest, HostWatchesItsGameNodeBeforeItExists) {
    const std::string path = "games/2_4/wait" + host.uid;
    TestStream stream(port(), target(path, host.id_token));
    ASSERT_EQ(stream.status(), 200) << stream.error_body();
    auto first = stream.next_data();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "put");
    // The path in an event counts from the watched node, so "/" means the node itself and not the
    // root of the tree.
    EXPECT_EQ(first->data["path"], "/");
    EXPECT_TRUE(first->data["data"].is_null());
    admin_put(path, fill(R"({"p1":{"uid":"{host}"},"p2":{"uid":"{guest}"}})"));
    auto created = stream.next_data();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "put");
    // The value is reached from the top of the game node, through p2 to uid, so the event brings
    // the new node with its content and not just a notice of change.
    EXPECT_EQ(created->data["data"]["p2"]["uid"], guest.uid);
}

// The refusal comes when the stream is opened, so the status is all there is to check and no event
// is awaited. The game exists from SetUp, unlike in the two tests above.
TEST_F(GameRulesTest, SignedOutCannotWatchAGame) {
    TestStream stream(port(), target("games/2_4/g" + host.uid, ""));
    EXPECT_EQ(stream.status(), 401);
}

}  // namespace
}  // namespace tavrik::server::testing
