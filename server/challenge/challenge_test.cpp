// Friend challenges through real HTTP: made, looked up and joined by code with the records and
// push a matchmaking join gives; every wrong way in refused; only one joiner however many try.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/challenge.h"
#include "protocol/cloud.h"
#include "protocol/player_record.h"
#include "server/challenge/challenge_service.h"
#include "server/match/testing/match_fixture.h"
#include "server/match/testing/record_check.h"
#include "tools/fault_proxy/fault_proxy.h"

namespace tavrik::server::challenge {
namespace {

using match::testing::Device;
using match::testing::Json;
using match::testing::TestResponse;

// Drives the challenge service through HTTP requests to the fixture's server and compares the
// answers with the records and pushes that follow. SetUp builds a verifier and a service over the
// server's own tree and push, then hangs the service's endpoints on that server, where the helpers
// post signed JSON bodies. Service and tests share one test clock, and expiry happens only when a
// test moves that clock and then calls run_sweep() itself. A test that needs to know what was
// stored reads the tree directly instead of relying on the answer.
class ChallengeTest : public match::testing::MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would go on with a server that may not be there.
        if (HasFatalFailure()) return;
        m_verifier = match::make_local_verifier(server().identity());
        ChallengeOptions options;
        // No sweeping thread: a challenge is withdrawn exactly when a test asks for it, so counts
        // and timestamps do not depend on timing.
        options.background = false;
        // Any value but 0 makes the codes follow from the seed; 0 would draw them from system
        // entropy and they would differ from run to run.
        options.seed = 29;
        // Ten minutes, for an unjoined challenge and for a joined game alike; the tests advance
        // the clock 601 s to get just past it.
        options.expiry_s = 600;
        // Several workers let the simultaneous joins below really overlap; with one they would be
        // run one after another and the race would not be tested.
        options.workers = 8;
        m_service = std::make_unique<ChallengeService>(
            ChallengeBackend{&server().tree_access(), m_verifier.get(), &server().push(), &m_clock},
            options);
        m_service->start();
        for (auto& [path, handler] : m_service->endpoints()) server().set_handler(path, handler);
    }

    // GoogleTest calls TearDown even after a fatal failure in SetUp, hence the null check. The
    // service goes first because it holds plain pointers to the server's tree and push, which the
    // base class looks after.
    void TearDown() override {
        if (m_service) m_service->stop();
        MatchFixture::TearDown();
    }

    ChallengeService& challenges() { return *m_service; }

    // Opens a client of its own for each request, so several threads can call it at once. Without
    // a key no Idempotency-Key header is sent, and a repeat then counts as a new request.
    TestResponse post(std::string_view path, const Json& body, const std::string& key = {}) {
        match::testing::TestClient client(port());
        server::testing::HeaderList headers = {{"Content-Type", "application/json"}};
        if (!key.empty()) headers.emplace_back("Idempotency-Key", key);
        return client.post(std::string(path), body.dump(), headers);
    }
    Json signed_body(const Device& d) { return Json{{"uid", d.uid()}, {"token", d.user.id_token}}; }
    // An empty `to` is left out of the body, which makes a challenge open to whoever holds its
    // code.
    TestResponse create(const Device& d, const std::string& category, const std::string& code,
                        const std::string& to = {}, const std::string& key = {}) {
        Json body = signed_body(d);
        body["match"] = match_text(category, code, 1000, d.uid());
        if (!to.empty()) body["to"] = to;
        return post(protocol::k_challenge_create_path, body, key);
    }
    TestResponse look(const Device& d, const std::string& code) {
        Json body = signed_body(d);
        body["code"] = code;
        return post(protocol::k_challenge_look_path, body);
    }
    // `code` is the challenge to join, while `own_code` is the puzzle the joiner sets in its own
    // match text; the two are unrelated.
    TestResponse join(const Device& d, const std::string& code, const std::string& category,
                      const std::string& own_code, const std::string& key = {}) {
        Json body = signed_body(d);
        body["code"] = code;
        body["match"] = match_text(category, own_code, 900, d.uid());
        return post(protocol::k_challenge_join_path, body, key);
    }
    // A challenge of `host`'s in 1_4; its code.
    std::string made(const Device& host) {
        const TestResponse r = create(host, "1_4", "1,2,3,4");
        // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and
        // cannot stand in a function that returns one.
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("challenge", "");
    }
    // Reads with the fixture's tree access and not with the player's token, so it shows what is
    // stored whatever the access rules say.
    Json record(const Device& d, const std::string& game) {
        return tree_get("players/" + d.uid() + "/" + game);
    }

private:
    // Declared before the service, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the verifier outlives the service.
    std::unique_ptr<match::TokenVerifier> m_verifier;
    std::unique_ptr<ChallengeService> m_service;
};

// Follows one challenge from waiting to playing, checking after each step the answer, both
// players' entries and the game node, and last what later joiners are told.
TEST_F(ChallengeTest, AFriendJoinsByTheCodeAndBothAreToldAsByMatchmaking) {
    const Device host = device("Ann");
    const Device friend_ = device("Bob");
    const TestResponse made_r = create(host, "1_4", "1,2,3,4");
    ASSERT_EQ(made_r.status, 200) << made_r.body;
    const Json waiting = made_r.json();
    const std::string code = waiting.value("challenge", "");
    ASSERT_TRUE(protocol::normal_challenge_code(code)) << code;
    // Letters that are easily misread as digits must not occur in a code that people pass on by
    // hand.
    EXPECT_EQ(code.find_first_of("ILO"), std::string::npos);
    // The type is a string: "0" while the game waits for a second player, "1" in the answer to the
    // join below.
    EXPECT_EQ(waiting["type"], "0");
    const std::string game = waiting.value("game", "");
    EXPECT_EQ(record(host, game)["state"], "waiting");
    EXPECT_EQ(record(host, game)["challenge"], code);
    // Matchmaking never pairs a challenge: nothing waits in its list.
    EXPECT_TRUE(tree_get("match_queue/1_4").is_null());

    // A code typed in small letters must find the same challenge.
    std::string lower = code;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    const TestResponse looked = look(friend_, lower);
    ASSERT_EQ(looked.status, 200) << looked.body;
    EXPECT_EQ(looked.json()["oppName"], "Ann");
    EXPECT_EQ(looked.json()["category"], "1_4");
    EXPECT_EQ(looked.json()["game"], game);

    const TestResponse joined = join(friend_, code, "1_4", "0,0,0,0");
    ASSERT_EQ(joined.status, 200) << joined.body;
    const Json answer = joined.json();
    EXPECT_EQ(answer["type"], "1");
    EXPECT_EQ(answer["game"], game);
    EXPECT_EQ(answer["puzzle2"], "1,2,3,4") << "in Common both break the host's code";
    EXPECT_EQ(answer["oppName"], "Ann");
    const Json node = tree_get("games/1_4/" + game);
    EXPECT_EQ(node["p1"]["uid"], host.uid());
    EXPECT_EQ(node["p2"]["uid"], friend_.uid());
    EXPECT_EQ(record(host, game)["state"], "playing");
    EXPECT_EQ(record(friend_, game)["state"], "playing");
    // The joiner learns of the game from its own answer; the host made its request earlier, so it
    // has to be told by push.
    const Json pushed = next_push(host);
    EXPECT_EQ(pushed.value("game", ""), game);
    EXPECT_EQ(pushed.value("oppName", ""), "Bob");

    // Joined once: the friend again is shown its game; anyone else is refused.
    const TestResponse again = join(friend_, code, "1_4", "0,0,0,0");
    // No key was sent, so this is a new request and not a replay: it is refused, but the answer
    // still names the game to the player who is in it.
    EXPECT_EQ(again.status, 409) << again.body;
    EXPECT_EQ(again.json().value("game", ""), game);
    const Device third = device("Cid");
    const TestResponse late = join(third, code, "1_4", "0,0,0,0");
    EXPECT_EQ(late.status, 409) << late.body;
    // A stranger learns only that the code is taken, not which game it led to.
    EXPECT_FALSE(late.json().contains("game"));
}

TEST_F(ChallengeTest, InXChangeEachBreaksTheCodeTheOtherSet) {
    const Device host = device("Ann");
    const Device friend_ = device("Bob");
    const TestResponse made_r = create(host, "2_5", "1,2,3,4,5");
    ASSERT_EQ(made_r.status, 200) << made_r.body;
    const TestResponse joined =
        join(friend_, made_r.json().value("challenge", ""), "2_5", "5,4,3,2,1");
    ASSERT_EQ(joined.status, 200) << joined.body;
    const Json node = tree_get("games/2_5/" + joined.json().value("game", ""));
    // `puzzle` is the code that player has to break, so the two are crossed: the host set
    // 1,2,3,4,5 and finds it under p2, while p1 gets the friend's 5,4,3,2,1.
    EXPECT_EQ(node["p1"]["puzzle"], "5,4,3,2,1");
    EXPECT_EQ(node["p2"]["puzzle"], "1,2,3,4,5");
}

// Runs a table of wrong joins against an open and an addressed challenge, then shows that the
// refusals did not spoil the addressed one for its rightful player.
TEST_F(ChallengeTest, WrongCodesAndWrongJoinersAreRefusedClearly) {
    const Device host = device("Ann");
    const Device friend_ = device("Bob");
    const Device other = device("Cid");
    const std::string code = made(host);
    // Written straight into the tree so that Bob counts as a recent opponent without a game having
    // to be played first.
    admin_put("opponents/" + host.uid() + "/" + friend_.uid(), R"({"name":"Bob"})");
    const TestResponse addressed_r = create(host, "1_5", "1,2,3,4,5", friend_.uid());
    ASSERT_EQ(addressed_r.status, 200) << addressed_r.body;
    const std::string addressed = addressed_r.json().value("challenge", "");
    std::string unknown = code;
    // Changes one letter to another valid one, so the code keeps its proper form and fails only at
    // the look-up, with 404 and not 400.
    unknown[0] = unknown[0] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        const Device* who;
        std::string code;
        std::string category;
        int status;
    };
    // Refusals other than 400 count against the account. Bob collects two here, a join and a look
    // with the unknown code, well under the default bound of ten, so he can still join further
    // down.
    const Case cases[] = {
        {"not a code: too short", &friend_, code.substr(0, 5), "1_4", 400},
        {"not a code: a look-alike letter", &friend_, "ABCDEI", "1_4", 400},
        {"no such code", &friend_, unknown, "1_4", 404},
        {"the host's own code", &host, code, "1_4", 403},
        {"a code addressed to another", &other, addressed, "1_5", 403},
        {"a match text of another category", &friend_, code, "1_5", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestResponse joined =
            join(*c.who, c.code, c.category, c.category == "1_5" ? "0,0,0,0,0" : "0,0,0,0");
        EXPECT_EQ(joined.status, c.status) << joined.body;
        // A look carries no match text, so the last row, wrong only in its category, would be no
        // error there; the rows that expect 400 are therefore left out.
        if (c.status != 400) {
            EXPECT_EQ(look(*c.who, c.code).status, c.status);
        }
    }
    // The addressed player was offered it, and joins it.
    const std::string addressed_game = addressed_r.json().value("game", "");
    // Read before the join, which would move the entry on from "offered".
    const Json offer = record(friend_, addressed_game);
    EXPECT_EQ(offer["state"], "offered");
    EXPECT_EQ(offer["challenge"], addressed);
    EXPECT_EQ(next_push(friend_).value("code", ""), addressed);
    EXPECT_EQ(join(friend_, addressed, "1_5", "0,0,0,0,0").status, 200);
    // Only a recent opponent may be addressed.
    EXPECT_EQ(create(host, "1_4", "1,2,3,4", other.uid()).status, 403);
    // Addressing oneself is refused just as addressing a player who is not a recent opponent.
    EXPECT_EQ(create(host, "1_4", "1,2,3,4", host.uid()).status, 403);
    // No player reads a challenge in the tree.
    const TestResponse read = http().get(target("challenges/" + code, friend_.user.id_token));
    // Either status is a refusal; the test does not depend on which one the tree gives.
    EXPECT_TRUE(read.status == 401 || read.status == 403) << read.status << " " << read.body;
}

// Lets a joined game run out, which is what enters the two players in each other's lists, and then
// uses such an entry to address a new challenge.
TEST_F(ChallengeTest, PlayersWhoPlayedBeforeAreEachOthersRecentOpponentsAndCanBeChallenged) {
    const Device host = device("Ann");
    const Device friend_ = device("Bob");
    const std::string code = made(host);
    const TestResponse joined = join(friend_, code, "1_4", "0,0,0,0");
    ASSERT_EQ(joined.status, 200) << joined.body;
    const std::string game = joined.json().value("game", "");
    m_clock.advance_ms(601 * 1000);  // the game expires unplayed and moves
    // This is the fixture's service and not challenges(): the challenge is already joined, and
    // what has to be ended now is a game.
    service().run_sweep();
    ASSERT_FALSE(tree_get("ended_games/" + game).is_null());
    // Entries lie under the owner's uid and then the opponent's, so one game writes two of them,
    // each with the other player's name.
    const Json of_host = tree_get("opponents/" + host.uid() + "/" + friend_.uid());
    EXPECT_EQ(of_host["name"], "Bob");
    EXPECT_EQ(of_host["game"], game);
    EXPECT_EQ(of_host["category"], "1_4");
    EXPECT_EQ(tree_get("opponents/" + friend_.uid() + "/" + host.uid())["name"], "Ann");
    // Each reads only its own list.
    EXPECT_EQ(http().get(target("opponents/" + host.uid(), host.user.id_token)).status, 200);
    const TestResponse other = http().get(target("opponents/" + host.uid(), friend_.user.id_token));
    EXPECT_TRUE(other.status == 401 || other.status == 403) << other.status;

    // A new challenge addressed to the friend, who is offered it and joins it.
    const TestResponse again = create(friend_, "1_5", "1,2,3,4,5", host.uid());
    ASSERT_EQ(again.status, 200) << again.body;
    const std::string rematch = again.json().value("challenge", "");
    // The roles are swapped: Bob, who joined the first game, now addresses Ann, so it is her entry
    // that shows the offer.
    EXPECT_EQ(record(host, again.json().value("game", ""))["state"], "offered");
    EXPECT_EQ(join(host, rematch, "1_5", "0,0,0,0,0").status, 200);
}

TEST_F(ChallengeTest, AnUnjoinedChallengeExpiresOnceAndIsThenRefused) {
    const Device host = device("Ann");
    const Device friend_ = device("Bob");
    const std::string code = made(host);
    const std::string game = tree_get("challenges/" + code).value("game", "");
    m_clock.advance_ms(601 * 1000);
    challenges().run_sweep();
    const Json entry = record(host, game);
    EXPECT_EQ(entry["state"], "withdrawn");
    EXPECT_EQ(entry["challenge"], code);
    // Kept to compare with after the second sweep, which runs a second later and would leave a
    // later time if it withdrew the challenge again.
    const std::int64_t updated = entry["updated"];
    m_clock.advance_ms(1000);
    challenges().run_sweep();
    EXPECT_EQ(record(host, game)["updated"], updated) << "withdrawn once";
    // 410 and not 404: 602 s after it was made the withdrawn challenge is still on record, as
    // `keep_s` is seven days by default.
    EXPECT_EQ(look(friend_, code).status, 410);
    EXPECT_EQ(join(friend_, code, "1_4", "0,0,0,0").status, 410);
}

TEST_F(ChallengeTest, ARepeatedRequestUnderItsKeyMakesAndJoinsOnce) {
    const Device host = device("Ann");
    const Device friend_ = device("Bob");
    const TestResponse first = create(host, "1_4", "1,2,3,4", {}, "make-1");
    const TestResponse repeat = create(host, "1_4", "1,2,3,4", {}, "make-1");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.json(), first.json());
    EXPECT_EQ(tree_get("challenges").size(), 1u);
    // The same key with another match text is neither replayed nor made into a second challenge.
    EXPECT_EQ(create(host, "1_4", "4,3,2,1", {}, "make-1").status, 422);

    const std::string code = first.json().value("challenge", "");
    const TestResponse joined = join(friend_, code, "1_4", "0,0,0,0", "join-1");
    const TestResponse joined_again = join(friend_, code, "1_4", "0,0,0,0", "join-1");
    ASSERT_EQ(joined.status, 200) << joined.body;
    // Without the key this second join would get 409, as in the first test; with it the first
    // answer is given again.
    EXPECT_EQ(joined_again.status, 200) << joined_again.body;
    EXPECT_EQ(joined_again.json(), joined.json());
}

// The guarantee: of many players who hold the code and join at once, exactly one gets the
// game; nobody without the code gets in by guessing, past the hour's refusals.
TEST_F(ChallengeTest, OnlyOneJoinerWithTheCodeGetsIn) {
    const Device host = device("Ann");
    const std::string code = made(host);
    std::vector<Device> joiners;
    for (int i = 0; i < 12; ++i) joiners.push_back(device("J" + std::to_string(i)));
    // Sized before the threads start, so that each writes only its own element and no lock is
    // needed.
    std::vector<int> statuses(joiners.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < joiners.size(); ++i)
        threads.emplace_back(
            [&, i] { statuses[i] = join(joiners[i], code, "1_4", "0,0,0,0").status; });
    for (auto& t : threads) t.join();
    // Of the twelve joiners one gets 200 and the other eleven 409; another status, such as a
    // server error in the race, would break the second count.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409),
              static_cast<long>(joiners.size()) - 1);
    const Json games = tree_get("games/1_4");
    ASSERT_TRUE(games.is_object());
    // The refused joiners must not have left a game node behind.
    EXPECT_EQ(games.size(), 1u);

    // Guessing codes: refused codes count, and past the hour's bound even a real one is not
    // looked at.
    const Device guesser = device("Eve");
    // Ten codes that differ only in their last character, as many as the default `max_refusals`,
    // so the next request is the first one over the bound.
    for (int i = 0; i < 10; ++i) {
        std::string guess = "AAAAAA";
        guess[5] = protocol::k_challenge_alphabet[static_cast<std::size_t>(i)];
        if (guess == code) continue;
        EXPECT_EQ(look(guesser, guess).status, 404);
    }
    const TestResponse limited = join(guesser, code, "1_4", "0,0,0,0");
    // This code is already joined, so 409 here would mean that it had been looked up before the
    // bound was applied.
    EXPECT_EQ(limited.status, 429) << limited.body;
    EXPECT_FALSE(limited.header("retry-after").empty());
    // Passes the whole refusal window of 3600 s, which also outlasts the guesser's token.
    m_clock.advance_ms(3600 * 1000);
    // The hour over (with a fresh token), a real code works again.
    const std::string real = made(device("Fay"));
    // The copy keeps the uid and changes only the token, so the join below is still counted
    // against the account that was refused.
    Device again = guesser;
    const TestResponse refreshed =
        http().post(std::string(protocol::k_refresh_token) + "?key=k",
                    "grant_type=refresh_token&refresh_token=" + guesser.user.refresh_token,
                    {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    again.user.id_token = refreshed.json()["id_token"].get<std::string>();
    EXPECT_EQ(join(again, real, "1_4", "0,0,0,0").status, 200);
}

// Through a network that refuses, fails, drops answers and cuts them, every host sending its
// challenge again under its key until a whole answer comes makes one challenge and sees one
// answer, and every friend joining the same way gets one game.
TEST_F(ChallengeTest, ThroughAFailingNetworkEachChallengeIsMadeAndJoinedOnce) {
    fault_proxy::ProxyOptions o;
    o.target_port = port();
    o.share = 0.3;
    o.seed = 29;
    auto proxy = fault_proxy::FaultProxy::start(o);
    ASSERT_TRUE(proxy);
    constexpr int k_pairs = 8;
    // The players are set up without the proxy; only the client inside `until_answered` goes
    // through it.
    std::vector<Device> hosts, friends;
    for (int i = 0; i < k_pairs; ++i) {
        hosts.push_back(device("H" + std::to_string(i)));
        friends.push_back(device("F" + std::to_string(i)));
    }
    // Sends `body` to `path` under `key` until a whole answer has come (and once more after
    // every second one, to see it repeated); the distinct whole answers.
    int tries = 0;
    // Stops at a whole answer on an odd `attempt`. If attempts 0 and 1 both succeed, two answers
    // are compared; if the first whole one comes at 1, there is only one. The set's size tells the
    // outcome: 1 is right, 0 means none came in 40 tries, more means that answers differed.
    auto until_answered = [&](std::string_view path, const Json& body, const std::string& key) {
        std::set<std::string> seen;
        match::testing::TestClient client(proxy->port());
        client.timeout_ms = 3000;
        for (int attempt = 0; attempt < 40; ++attempt) {
            ++tries;
            const TestResponse r =
                client.post(std::string(path), body.dump(),
                            {{"Content-Type", "application/json"}, {"Idempotency-Key", key}});
            // An answer cut short can still carry status 200, so its body must also parse to an
            // object.
            const bool whole = r.status == 200 && r.json().is_object();
            if (whole) seen.insert(r.body);
            if (whole && attempt % 2 == 1) break;
        }
        return seen;
    };
    for (int i = 0; i < k_pairs; ++i) {
        const Device& h = hosts[static_cast<std::size_t>(i)];
        // Built once and sent unchanged on every try, because another body under the same key is
        // refused.
        Json make = signed_body(h);
        make["match"] = match_text("1_4", "1,2,3,4", 1000, h.uid());
        const auto made =
            until_answered(protocol::k_challenge_create_path, make, "make-" + h.uid());
        // Fatal, because the next line reads the first element of the set.
        ASSERT_EQ(made.size(), 1u) << h.name << ": every answer the same";
        const std::string code = Json::parse(*made.begin()).value("challenge", "");
        const Device& f = friends[static_cast<std::size_t>(i)];
        Json joining = signed_body(f);
        joining["code"] = code;
        joining["match"] = match_text("1_4", "0,0,0,0", 900, f.uid());
        EXPECT_EQ(
            until_answered(protocol::k_challenge_join_path, joining, "join-" + f.uid()).size(), 1u)
            << f.name << ": every answer the same";
    }
    const fault_proxy::ProxyCounts counts = proxy->counts();
    std::printf("through the proxy: %d tries, %s\n", tries, counts.json().c_str());
    // A lost answer to an applied request is the case the keys exist for; if none occurred, the
    // run would prove little.
    EXPECT_GT(counts.dropped_answers, 0u) << "no request was applied with its answer lost";
    EXPECT_EQ(tree_get("challenges").size(), static_cast<std::size_t>(k_pairs));
    EXPECT_EQ(tree_get("games/1_4").size(), static_cast<std::size_t>(k_pairs));
    for (int i = 0; i < k_pairs; ++i) {
        for (const Device* d :
             {&hosts[static_cast<std::size_t>(i)], &friends[static_cast<std::size_t>(i)]}) {
            const Json entries = tree_get("players/" + d->uid());
            // A request applied twice would show here as a second entry, even if all its answers
            // looked alike.
            ASSERT_EQ(entries.size(), 1u) << d->name << ": one game";
            EXPECT_EQ(entries.begin()->value("state", ""), "playing") << d->name;
        }
    }
    // Checks the whole tree at the end, when no request is under way, for records that contradict
    // each other.
    EXPECT_EQ(match::testing::record_disagreements(tree_get("")), "");
}

}  // namespace
}  // namespace tavrik::server::challenge
