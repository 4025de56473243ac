// Ranked games through real HTTP: paired by rating, every guess scored by the cloud, the code
// shown to no player before its own side ends, nothing a player writes counted, and the end of
// a game moving both ratings and the tables in one.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "protocol/ranked.h"
#include "server/match/testing/match_fixture.h"
#include "server/ranked/glicko2.h"
#include "server/ranked/ranked_service.h"
#include "server/ranked/tables.h"
#include "tools/fault_proxy/fault_proxy.h"

namespace tavrik::server::ranked {
namespace {

using match::testing::Device;
using match::testing::Json;
using match::testing::TestResponse;

// Runs a RankedService inside the server that MatchFixture starts, on the fixture's clock, so its
// endpoints are reached over HTTP while the test decides how much time passes. The helpers act as
// a player with that device's own token, while code_of() reads the tree as administrator to learn
// what the cloud dealt.
class RankedTest : public match::testing::MatchFixture {
protected:
    // The base fixture comes first because the service borrows server()'s tree, push sender and
    // identity. A fatal assertion in the base SetUp leaves just that function, so the check here
    // prevents going on with a server that may not have started.
    void SetUp() override {
        MatchFixture::SetUp();
        if (HasFatalFailure()) return;
        m_verifier = match::make_local_verifier(server().identity());
        RankedOptions options;
        // With no background sweep, expiry is handled when a test calls run_sweep(), so no
        // decision can slip in between two assertions.
        options.background = false;
        // Must not be 0, which asks for system entropy; a fixed value makes the dealt codes and
        // ids repeatable.
        options.seed = 29;
        options.game_s = 1800;
        options.wait_s = 600;
        // The backend holds plain pointers: the verifier, server and clock stay owned by the
        // fixture and must outlive the service. options.glicko is left at its defaults, which the
        // expected ratings further down depend on.
        m_service = std::make_unique<RankedService>(
            RankedBackend{&server().tree_access(), m_verifier.get(), &server().push(), &m_clock},
            options);
        m_service->start();
        for (auto& [path, handler] : m_service->endpoints()) server().set_handler(path, handler);
    }

    // The service stops before the base teardown because it points into the server. The null check
    // covers a SetUp that returned before creating it.
    void TearDown() override {
        if (m_service) m_service->stop();
        MatchFixture::TearDown();
    }

    RankedService& ranked() { return *m_service; }

    // Takes the body by value and writes the device's uid and token into it, so callers give just
    // the request's own fields. Without a key no Idempotency-Key header is sent, and a repeated
    // call is then a new request.
    TestResponse post(std::string_view path, const Device& d, Json body,
                      const std::string& key = {}) {
        body["uid"] = d.uid();
        body["token"] = d.user.id_token;
        server::testing::HeaderList headers = {{"Content-Type", "application/json"}};
        if (!key.empty()) headers.emplace_back("Idempotency-Key", key);
        return http().post(std::string(path), body.dump(), headers);
    }
    TestResponse ask(const Device& d, const std::string& category = "3_4") {
        return post(protocol::k_ranked_match_path, d, Json{{"category", category}});
    }
    TestResponse guess(const Device& d, const std::string& game, const std::string& code,
                       const std::string& key = {}) {
        return post(protocol::k_ranked_guess_path, d,
                    Json{{"category", "3_4"}, {"game", game}, {"guess", code}}, key);
    }
    // Giving up goes through the guess endpoint, with "quit" in place of "guess".
    TestResponse quit(const Device& d, const std::string& game) {
        return post(protocol::k_ranked_guess_path, d,
                    Json{{"category", "3_4"}, {"game", game}, {"quit", true}});
    }
    // What the player reads of `path` in the tree, and the status.
    TestResponse player_read(const Device& d, const std::string& path) {
        // Sent with the player's own token, so the tree's access rules decide the answer, unlike
        // the administrator's reads.
        return http().get(target(path, d.user.id_token));
    }

    // Two players paired in 3_4; the game's id.
    std::string paired(const Device& a, const Device& b) {
        // The order matters: `a` asks first and waits, becoming p1, and `b` joins as p2, so a
        // winner of 1 means `a`. The checks are EXPECT because gtest's ASSERT needs a function
        // returning void.
        const TestResponse waiting = ask(a);
        EXPECT_EQ(waiting.status, 200) << waiting.body;
        EXPECT_EQ(waiting.json()["type"], "0");
        const TestResponse joined = ask(b);
        EXPECT_EQ(joined.status, 200) << joined.body;
        EXPECT_EQ(joined.json()["type"], "1");
        return joined.json().value("game", "");
    }
    std::string code_of(const std::string& game) {
        return admin_get("ranked_secret/" + game + "/code").get<std::string>();
    }
    // A code of 3_4 that is not `code`.
    static std::string other_than(const std::string& code) {
        // Changes just the first peg and stays within the six colours: "0,2,3,5" becomes
        // "1,2,3,5", and "4,2,3,5" becomes "0,2,3,5". The other three pegs still match and the
        // replaced one cannot match elsewhere, so this guess scores 3 black and 0 white whatever
        // the code.
        std::string other = code;
        other[0] = other[0] == '0' ? '1' : '0';
        return other;
    }

private:
    // Declared before m_service because members are destroyed in reverse order: the service, which
    // points to the verifier, goes first.
    std::unique_ptr<match::TokenVerifier> m_verifier;
    std::unique_ptr<RankedService> m_service;
};

// Follows one game from the queue to the tables. Ann waits first and is therefore p1; she breaks
// the code, Bob gives up, and the nodes left behind are compared with ratings worked out here.
TEST_F(RankedTest, APairedGameIsScoredByTheCloudAndMovesRatingsAndTables) {
    const Device ann = device("Ann");
    const Device bob = device("Bob");
    const TestResponse waiting = ask(ann);
    ASSERT_EQ(waiting.status, 200) << waiting.body;
    EXPECT_EQ(ask(ann).status, 409) << "waiting already";
    const TestResponse joined = ask(bob);
    ASSERT_EQ(joined.status, 200) << joined.body;
    const Json answer = joined.json();
    const std::string game = answer.value("game", "");
    EXPECT_EQ(answer["puzzle1"], "");
    EXPECT_EQ(answer["puzzle2"], "");
    EXPECT_EQ(answer["oppName"], "Ann");
    EXPECT_EQ(answer["rating"], 1500);
    // Ann's own request was answered while she was still waiting, so the push is how she learns
    // that the game has begun.
    EXPECT_EQ(next_push(ann).value("game", ""), game);
    EXPECT_EQ(tree_get("players/" + ann.uid() + "/" + game)["state"], "playing");
    EXPECT_TRUE(tree_get("games/3_4").is_null()) << "ranked games live apart from games/";

    const std::string code = code_of(game);
    const std::string wrong = other_than(code);
    // Ann: one wrong guess, then the code, a minute later.
    const TestResponse first = guess(ann, game, wrong);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json()["black"], 3);
    EXPECT_EQ(first.json()["guesses"], 1);
    EXPECT_EQ(first.json()["status"], 1);
    EXPECT_FALSE(first.json().contains("code"));
    // The 60000 ms added here come back as a time of 60, in seconds, and as the second entry of
    // "0:60".
    m_clock.advance_ms(60000);
    const TestResponse broke = guess(ann, game, code);
    ASSERT_EQ(broke.status, 200) << broke.body;
    EXPECT_EQ(broke.json()["status"], 2);
    EXPECT_EQ(broke.json()["time"], 60);
    EXPECT_EQ(broke.json()["code"], code) << "the answer that ends the side shows the code";
    // Bob's side is still open, so the answer that ends Ann's side must not name a winner yet.
    EXPECT_FALSE(broke.json().contains("winner"));
    EXPECT_EQ(guess(ann, game, code).status, 409) << "Ann's side is over";
    const Json side = tree_get("ranked/3_4/" + game + "/p1");
    // One entry per guess, joined by colons, each holding black then white: 3,0 for the wrong
    // guess and 4,0 for the code.
    EXPECT_EQ(side["keys"], "3,0:4,0");
    EXPECT_EQ(side["times"], "0:60");

    // Bob gives up: the game is decided, Ann won.
    const TestResponse gave_up = quit(bob, game);
    ASSERT_EQ(gave_up.status, 200) << gave_up.body;
    const Json last = gave_up.json();
    EXPECT_EQ(last["status"], 7);
    EXPECT_EQ(last["code"], code);
    EXPECT_EQ(last["winner"], 1);
    // Both sides are rated from their values before the game: Bob's loss is against Ann's 1500,
    // not her new rating. These figures and the 0.5 must agree with the service's default
    // parameters, or the comparisons to 1e-6 fail.
    const Rating fresh{1500, 350, 0.06};
    const Rating ann_after = rate(fresh, {GameResult{fresh, 1}}, 0.5);
    const Rating bob_after = rate(fresh, {GameResult{fresh, 0}}, 0.5);
    // Players are shown whole numbers, so the expected value is rounded here, while ratings/ keeps
    // the fraction and is compared with a tolerance.
    EXPECT_EQ(last["rating"], (Json{{"before", 1500}, {"after", std::llround(bob_after.rating)}}));

    // The live node and the secret must both be gone once the game is decided; the code then
    // remains in ended_games.
    EXPECT_TRUE(tree_get("ranked/3_4/" + game).is_null());
    EXPECT_TRUE(tree_get("ranked_secret/" + game).is_null());
    const Json ended = tree_get("ended_games/" + game);
    EXPECT_EQ(ended["winner"], 1);
    EXPECT_EQ(ended["code"], code);
    EXPECT_EQ(ended["p1"]["progress"], wrong + ":" + code);
    const Json ann_rating = tree_get("ratings/" + ann.uid());
    EXPECT_NEAR(ann_rating["rating"].get<double>(), ann_after.rating, 1e-6);
    EXPECT_NEAR(ann_rating["rd"].get<double>(), ann_after.rd, 1e-6);
    EXPECT_EQ(ann_rating["wins"], 1);
    EXPECT_EQ(tree_get("ratings/" + bob.uid())["losses"], 1);
    const Json ann_record = tree_get("players/" + ann.uid() + "/" + game);
    EXPECT_EQ(ann_record["state"], "ended");
    EXPECT_EQ(ann_record["rating"]["after"], std::llround(ann_after.rating));
    EXPECT_EQ(tree_get("opponents/" + bob.uid() + "/" + ann.uid())["name"], "Ann");
    EXPECT_EQ(next_push(bob).value("rankedGame", ""), game);

    // The weekly table shows both, Ann first, with Bob's own place.
    const TestResponse week = post(protocol::k_ranked_table_path, bob, Json{{"table", "week"}});
    ASSERT_EQ(week.status, 200) << week.body;
    const Json table = week.json();
    // The expected key comes from the same clock the service uses, not from the machine's date.
    EXPECT_EQ(table["week"], iso_week_key(m_clock.now_ms()));
    EXPECT_EQ(table["players"], 2);
    ASSERT_EQ(table["rows"].size(), 2u);
    EXPECT_EQ(table["rows"][0]["uid"], ann.uid());
    EXPECT_EQ(table["rows"][0]["points"], 2);
    EXPECT_EQ(table["rows"][0]["name"], "Ann");
    // "own" describes whoever asks: Bob gets place 2 here, and Ann gets place 1 from the all-time
    // table below.
    EXPECT_EQ(table["own"]["place"], 2);
    EXPECT_EQ(table["own"]["losses"], 1);
    const TestResponse all = post(protocol::k_ranked_table_path, ann, Json{{"table", "all"}});
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(all.json()["own"]["place"], 1);
    EXPECT_EQ(all.json()["own"]["rating"], std::llround(ann_after.rating));
}

// The guarantee: no player reads the code of a ranked game before its own side is over, in
// any answer, push or node it may read, even once the other side broke it.
TEST_F(RankedTest, NoPlayerReadsTheCodeBeforeItsOwnSideEnds) {
    const Device ann = device("Ann");
    const Device bob = device("Bob");
    const TestResponse waiting = ask(ann);
    const TestResponse joined = ask(bob);
    const std::string game = joined.json().value("game", "");
    const std::string code = code_of(game);
    // Gathers what the players were sent while both sides were open, to be searched for the code
    // at the end.
    std::vector<std::string> seen = {waiting.body, joined.body, next_push(ann).dump()};
    // Bob must guess something other than the code: his guess is stored in his own rows, and the
    // search below would find it there.
    seen.push_back(guess(bob, game, other_than(code)).body);
    // Ann's answer is deliberately left out of `seen`: her side has just ended, so it rightly
    // carries the code.
    const TestResponse broke = guess(ann, game, code);
    ASSERT_EQ(broke.status, 200) << broke.body;

    // Bob plays on: everything he may read, and every path he might try.
    const std::vector<std::string> paths = {
        "ranked/3_4/" + game,
        "ranked_rows/3_4/" + game + "/p2",
        "ranked_rows/3_4/" + game + "/p1",
        "ranked_rows/3_4/" + game,
        "ranked_rows",
        "ranked_secret/" + game,
        "ranked_secret",
        "ranked",
        "ended_games/" + game,
        "players/" + bob.uid(),
        "ranked_queue",
        "",
    };
    // A path may be readable or refused, but a readable one has its body searched. A status other
    // than 200, 401 or 403 fails, so a server error cannot pass for a refusal.
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const TestResponse read = player_read(bob, path);
        if (read.status == 200) {
            seen.push_back(read.body);
        } else {
            EXPECT_TRUE(read.status == 401 || read.status == 403) << read.status;
        }
    }
    // Bob's own rows and the game node he reads: he does read them.
    EXPECT_EQ(player_read(bob, "ranked/3_4/" + game).status, 200);
    // Without these two checks, rules that refused Bob everything would pass the loop above with
    // nothing searched.
    EXPECT_EQ(player_read(bob, "ranked_rows/3_4/" + game + "/p2").status, 200);
    for (const std::string& body : seen) EXPECT_EQ(body.find(code), std::string::npos) << body;

    // Once his side is over he may read Ann's rows.
    EXPECT_EQ(quit(bob, game).status, 200);
    EXPECT_EQ(player_read(bob, "ended_games/" + game).status, 200);
}

TEST_F(RankedTest, WhatAPlayerWritesIsNeverCounted) {
    const Device ann = device("Ann");
    const Device bob = device("Bob");
    const std::string game = paired(ann, bob);
    struct Case {
        const char* name;
        std::string path;
        std::string json;
    };
    // Ann is p1, so the side, rows, rating and record tried here are her own: the refusal cannot
    // come merely from touching another player's node.
    const Case cases[] = {
        {"a forged row", "ranked_rows/3_4/" + game + "/p1", "\"" + code_of(game) + "\""},
        {"a forged side", "ranked/3_4/" + game + "/p1",
         R"({"uid":")" + ann.uid() + R"(","status":2,"guesses":1,"time":0})"},
        {"a forged result", "ended_games/" + game, R"({"winner":1})"},
        {"a direct rating write", "ratings/" + ann.uid(), R"({"rating":3000,"rd":30})"},
        {"a table row", "ranked_tables/all/" + ann.uid(), R"({"points":999,"rating":3000})"},
        {"a record", "players/" + ann.uid() + "/" + game, R"({"state":"ended","winner":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestResponse r = http().put(target(c.path, ann.user.id_token), c.json);
        EXPECT_TRUE(r.status == 401 || r.status == 403) << r.status << " " << r.body;
    }
    // No ranked game has ended yet, so a rating node could exist only if the forged write had
    // landed. Likewise p1's status must still be 0, as before a first guess.
    EXPECT_TRUE(tree_get("ratings/" + ann.uid()).is_null());
    EXPECT_EQ(tree_get("ranked/3_4/" + game + "/p1")["status"], 0);
}

TEST_F(RankedTest, RequestsOutsideTheGameAreRefused) {
    const Device ann = device("Ann");
    const Device bob = device("Bob");
    const Device eve = device("Eve");
    const std::string game = paired(ann, bob);
    struct Case {
        const char* name;
        const Device* who;
        Json body;
        int status;
    };
    // Malformed requests get 400 and games the caller is not part of get 404. Eve, signed in but
    // not playing, gets the same status as for a game that does not exist.
    const Case cases[] = {
        {"not a ranked category", &ann,
         Json{{"category", "1_4"}, {"game", game}, {"guess", "0,0,0,0"}}, 400},
        {"a guess of another length", &ann,
         Json{{"category", "3_4"}, {"game", game}, {"guess", "0,0,0,0,0"}}, 400},
        {"a colour past the sixth", &ann,
         Json{{"category", "3_4"}, {"game", game}, {"guess", "0,0,0,6"}}, 400},
        {"neither guess nor quit", &ann, Json{{"category", "3_4"}, {"game", game}}, 400},
        {"someone else's game", &eve,
         Json{{"category", "3_4"}, {"game", game}, {"guess", "0,0,0,0"}}, 404},
        {"no such game", &ann, Json{{"category", "3_4"}, {"game", "x"}, {"guess", "0,0,0,0"}}, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestResponse r = post(protocol::k_ranked_guess_path, *c.who, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
    }
    EXPECT_EQ(ask(ann, "3_9").status, 400);
    EXPECT_EQ(post(protocol::k_ranked_table_path, ann, Json{{"table", "day"}}).status, 400);
    // A week that is not a week key, here one shaped like a path, must be refused rather than
    // looked up.
    EXPECT_EQ(
        post(protocol::k_ranked_table_path, ann, Json{{"table", "week"}, {"week", "../x"}}).status,
        400);
    // A guess repeated under its key is counted once.
    const TestResponse once = guess(ann, game, "0,0,0,0", "g-1");
    const TestResponse again = guess(ann, game, "0,0,0,0", "g-1");
    ASSERT_EQ(once.status, 200) << once.body;
    EXPECT_EQ(again.json(), once.json());
    // One guess in total: the repeat added nothing, and neither did the refused requests above.
    EXPECT_EQ(tree_get("ranked/3_4/" + game + "/p1")["guesses"], 1);
}

TEST_F(RankedTest, AnExpiredGameIsDecidedByTheSweepAndAnUnjoinedWaitWithdrawn) {
    const Device ann = device("Ann");
    const Device bob = device("Bob");
    const std::string game = paired(ann, bob);
    const std::string code = code_of(game);
    // Bob's side ends here but Ann's does not, so the game stays undecided until its time runs
    // out.
    ASSERT_EQ(guess(bob, game, code).status, 200);
    const Device cid = device("Cid");
    // Cid asks in another category and stays unpaired; the answer to a waiting player already
    // holds a game id, under which the player's record is kept.
    const std::string waiting = ask(cid, "3_5").json().value("game", "");
    // 1801 s is one second past the game's 1800 and well past the 600 a player waits, so a single
    // sweep has both to handle.
    m_clock.advance_ms(1801 * 1000);
    // Tried before the sweep on purpose: the game is still in the tree, so the refusal must come
    // from the guess checking the time itself, even for the right code.
    EXPECT_EQ(guess(ann, game, code).status, 409) << "the game has expired";
    ranked().run_sweep();
    EXPECT_EQ(tree_get("ended_games/" + game)["winner"], 2) << "only Bob broke it";
    EXPECT_EQ(tree_get("players/" + cid.uid() + "/" + waiting)["state"], "withdrawn");
    EXPECT_TRUE(tree_get("ranked_queue/3_5").is_null());
}

// Through a network that refuses, fails, drops answers and cuts them, guesses sent again under
// their keys until answered count once each, and the game ends, and rates, once.
TEST_F(RankedTest, ThroughAFailingNetworkEachGuessCountsOnce) {
    const Device ann = device("Ann");
    const Device bob = device("Bob");
    const std::string game = paired(ann, bob);
    const std::string code = code_of(game);
    fault_proxy::ProxyOptions o;
    o.target_port = port();
    o.share = 0.3;
    o.seed = 29;
    auto proxy = fault_proxy::FaultProxy::start(o);
    ASSERT_TRUE(proxy);
    // Guesses go through the proxy, while the fixture's own reads still go straight to the server,
    // so the final checks are not disturbed.
    match::testing::TestClient client(proxy->port());
    client.timeout_ms = 3000;
    int n = 0;
    // The distinct whole answers to one guess sent until answered (and again after every
    // second whole one).
    auto send = [&](const Device& d, Json body) {
        body["uid"] = d.uid();
        body["token"] = d.user.id_token;
        body["category"] = "3_4";
        body["game"] = game;
        // One key per call, shared by its attempts. The counter is captured by reference, so Ann
        // and Bob never use the same key, and sending the same colours in a later call is a new
        // guess.
        const std::string key = "g" + std::to_string(++n);
        std::set<std::string> seen;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const TestResponse r =
                client.post(std::string(protocol::k_ranked_guess_path), body.dump(),
                            {{"Content-Type", "application/json"}, {"Idempotency-Key", key}});
            // A 200 is not enough, since an answer can be cut after its status line; the body must
            // also parse as an object.
            const bool whole = r.status == 200 && r.json().is_object();
            if (whole) seen.insert(r.body);
            // A whole answer on an even attempt is followed by another send; on an odd one the
            // loop ends. If attempts 0 and 1 both succeed, for example, the second is a replay
            // whose body must match the first.
            if (whole && attempt % 2 == 1) break;
        }
        // Two entries would mean a repeat was answered differently, perhaps by being counted
        // again; none means 40 attempts brought no whole answer.
        EXPECT_EQ(seen.size(), 1u) << body.dump();
        return seen.empty() ? Json() : Json::parse(*seen.begin());
    };
    for (int i = 0; i < 4; ++i) {
        // The same wrong code is sent four times, and the count must read 1, 2, 3, 4: a guess
        // applied twice would push the next number too high.
        EXPECT_EQ(send(ann, Json{{"guess", other_than(code)}})["guesses"], i + 1);
        EXPECT_EQ(send(bob, Json{{"guess", other_than(code)}})["guesses"], i + 1);
    }
    EXPECT_EQ(send(ann, Json{{"guess", code}})["status"], 2);
    EXPECT_EQ(send(bob, Json{{"quit", true}})["winner"], 1);
    const fault_proxy::ProxyCounts counts = proxy->counts();
    std::printf("through the proxy: %s\n", counts.json().c_str());
    // Guards the test itself: the case that matters is a guess whose answer was lost after
    // reaching the server, so the proxy must have dropped at least one.
    EXPECT_GT(counts.dropped_answers, 0u) << "no guess was applied with its answer lost";
    // Four wrong guesses and the code make 5, however often they were sent. One game in the rating
    // and in the table shows that the ending was applied once too.
    EXPECT_EQ(tree_get("ended_games/" + game)["p1"]["guesses"], 5);
    EXPECT_EQ(tree_get("ratings/" + ann.uid())["games"], 1);
    EXPECT_EQ(tree_get("ranked_tables/all/" + bob.uid())["games"], 1);
}

}  // namespace
}  // namespace tavrik::server::ranked
