// Tests of the daily code through real HTTP: refused guesses, the day's limit, the rules that keep
// results the cloud's own, and results ranked as players read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/codes.h"
#include "protocol/cloud.h"
#include "protocol/daily.h"
#include "server/daily/daily_guess.h"
#include "server/daily/daily_service.h"
#include "server/match/testing/match_fixture.h"

namespace tavrik::server::daily {
namespace {

using match::testing::Device;
using match::testing::Json;
using match::testing::TestResponse;

// Plays the daily code over HTTP against a real server whose clock the tests move by hand. SetUp
// starts the service on the server's own tree and registers its endpoint; the tests then send
// guesses as players and look into the tree as administrator to see codes, counts and results. A
// day's code exists only after the first guess of that day, so a test sends one guess before it
// calls code_of_today. The final test needs no server and checks day_key alone.
class DailyTest : public match::testing::MatchFixture {
protected:
    void SetUp() override {
        MatchFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the lines below would go on with a server that may not be there.
        if (HasFatalFailure()) return;
        // The tests move the clock by minutes and expect the same UTC day: start them at noon,
        // so a run near midnight does not see the day change under it.
        constexpr std::int64_t k_day_ms = 24 * 3600 * 1000;
        // At 18:00 this is 18 h, so the clock moves 6 h to midnight and 12 h more to noon of the
        // next day. At midnight exactly, the outer modulo turns the 24 h into 0 and the clock
        // moves 12 h only.
        const std::int64_t into_day = m_clock.now_ms() % k_day_ms;
        m_clock.advance_ms((k_day_ms - into_day) % k_day_ms + k_day_ms / 2);
        m_verifier = match::make_local_verifier(server().identity());
        DailyBackend backend{&server().tree_access(), m_verifier.get(), &m_clock};
        // Called from the service's worker threads while a test may be in made_at, hence the lock.
        // An account without an entry gives nullopt, which leaves its result unmarked.
        backend.account_created = [this](const std::string& uid) -> std::optional<std::int64_t> {
            std::lock_guard lock(m_created_mutex);
            auto it = m_created.find(uid);
            return it != m_created.end() ? std::optional<std::int64_t>(it->second) : std::nullopt;
        };
        // A seed other than 0 replaces the system's entropy, so a given day draws the same code in
        // every run. The code still changes with the date, so the tests read it from the tree and
        // do not spell it out.
        m_daily = std::make_unique<DailyService>(backend, DailyOptions{.seed = 7});
        m_daily->start();
        server().set_handler(m_daily->path(), m_daily->endpoint());
    }

    // m_daily is null when SetUp returned early. The service stops before the base fixture is torn
    // down, because queued guesses are still answered during the stop and need the tree, the clock
    // and the verifier.
    void TearDown() override {
        if (m_daily) m_daily->stop();
        MatchFixture::TearDown();
    }

    // Takes the body as raw text so that a test can send one that is not JSON.
    TestResponse guess_raw(const std::string& body) {
        return http().post(std::string(protocol::k_daily_guess_path), body,
                           {{"Content-Type", "application/json"}});
    }
    // Sends no Idempotency-Key, so the same code sent twice counts as two guesses.
    TestResponse guess(const Device& d, const std::string& code) {
        return guess_raw(
            Json{{"uid", d.uid()}, {"token", d.user.id_token}, {"guess", code}}.dump());
    }

    // The day by the test's clock. After the clock is moved back this is not the day the service
    // is on.
    std::string today() const { return day_key(m_clock.now_ms()); }
    // The day's code as only the cloud may read it; drawn by the first guess of the day.
    std::string code_of_today() {
        const Json code = admin_get("daily/" + today() + "/code");
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(code.is_string()) << code.dump();
        return code.is_string() ? code.get<std::string>() : std::string();
    }
    // A code of the daily shape that is not `code` (the first peg changed).
    static std::string other_than(const std::string& code) {
        std::string other = code;
        // "3,1,2,0,4" becomes "0,1,2,0,4", and a code that starts with 0 gets a 1 there. The other
        // four pegs stay, so the result scores exactly four black.
        other[0] = other[0] == '0' ? '1' : '0';
        return other;
    }

    // When the accounts were made, as the cloud's accounts say; unknown for the others.
    void made_at(const Device& d, std::int64_t ms) {
        std::lock_guard lock(m_created_mutex);
        m_created[d.uid()] = ms;
    }

private:
    // Declared before m_daily and so destroyed after it: the service holds only a raw pointer to
    // the verifier.
    std::unique_ptr<match::TokenVerifier> m_verifier;
    std::unique_ptr<DailyService> m_daily;
    std::mutex m_created_mutex;
    std::map<std::string, std::int64_t> m_created;
};

TEST_F(DailyTest, RefusesBadRequests) {
    const Device a = device("Ann");
    const Device b = device("Bob");
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    // The body's shape is judged before the token, so the malformed rows answer 400 although their
    // tokens are good. Bob's token verifies, but to Bob's uid, which is not the one in the body.
    // Colours run from 0 to 6, which makes 7 the first one refused.
    const Case cases[] = {
        {"a bad token", Json{{"uid", a.uid()}, {"token", "x.y.z"}, {"guess", "0,1,2,3,4"}}.dump(),
         401},
        {"another player's token",
         Json{{"uid", a.uid()}, {"token", b.user.id_token}, {"guess", "0,1,2,3,4"}}.dump(), 401},
        {"a guess too short",
         Json{{"uid", a.uid()}, {"token", a.user.id_token}, {"guess", "0,1,2,3"}}.dump(), 400},
        {"a guess too long",
         Json{{"uid", a.uid()}, {"token", a.user.id_token}, {"guess", "0,1,2,3,4,5"}}.dump(), 400},
        {"a colour past the seventh",
         Json{{"uid", a.uid()}, {"token", a.user.id_token}, {"guess", "0,1,2,3,7"}}.dump(), 400},
        {"no guess", Json{{"uid", a.uid()}, {"token", a.user.id_token}}.dump(), 400},
        {"not JSON", "{", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestResponse r = guess_raw(c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
    }
    EXPECT_EQ(http().get(std::string(protocol::k_daily_guess_path)).status, 405);
    // None of them counted: the first real guess is the first of the day.
    const TestResponse first = guess(a, "0,1,2,3,4");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json()["guesses"], 1);
}

TEST_F(DailyTest, AnExpiredTokenIsRefusedNotTakenForAnOutage) {
    const Device a = device("Ann");
    // One second past 3600 s. From noon this is 13:00:01, so the change of day plays no part.
    m_clock.advance_ms(3601 * 1000);  // past the token's hour, still the same day
    const TestResponse r = guess(a, "0,1,2,3,4");
    // The service answers 401 for a token that is refused or expired and 503 for other failures of
    // the verifier.
    EXPECT_EQ(r.status, 401) << r.body;
}

TEST_F(DailyTest, FourteenGuessesOrASolveEndTheDay) {
    const Device a = device("Ann");
    const Device b = device("Bob");
    // This guess makes the service draw the code and is also the first of Ann's fourteen.
    ASSERT_EQ(guess(a, "0,0,0,0,0").status, 200);
    const std::string code = code_of_today();
    const std::string wrong = other_than(code);
    // Starts at 2 because the guess above was the first; thirteen wrong ones bring the count to
    // 14.
    for (int n = 2; n <= protocol::k_daily_max_guesses; ++n) {
        const TestResponse r = guess(a, wrong);
        ASSERT_EQ(r.status, 200) << r.body;
        const Json answer = r.json();
        EXPECT_EQ(answer["guesses"], n);
        EXPECT_EQ(answer["solved"], false);
        EXPECT_EQ(answer["black"], 4);  // all but the changed first peg
    }
    // count_guess asks day_over before it counts or writes anything, so even a right guess leaves
    // no result, as the next line checks.
    EXPECT_EQ(guess(a, code).status, 409) << "the fifteenth guess is refused, even the code";
    EXPECT_TRUE(admin_get("daily/" + today() + "/results/" + a.uid()).is_null());

    // Bob plays the same code with a count of his own, untouched by Ann's used-up day.
    const TestResponse solved = guess(b, code);
    ASSERT_EQ(solved.status, 200) << solved.body;
    EXPECT_EQ(solved.json(), (Json{{"black", 5}, {"white", 0}, {"guesses", 1}, {"solved", true}}));
    EXPECT_EQ(guess(b, wrong).status, 409) << "a solve ends the day";

    // A new UTC day takes guesses again (with a fresh token a day later), against a code of its
    // own.
    m_clock.advance_ms(24 * 3600 * 1000);
    // Only the token is replaced. The uid stays the same, so a count of 1 below shows that the new
    // day begins afresh for the same player.
    Device again = a;
    const TestResponse refreshed =
        http().post(std::string(protocol::k_refresh_token) + "?key=k",
                    "grant_type=refresh_token&refresh_token=" + a.user.refresh_token,
                    {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    again.user.id_token = refreshed.json()["id_token"].get<std::string>();
    // Made from yesterday's code, so its score today is not known; only the status and the count
    // are checked.
    const TestResponse next_day = guess(again, wrong);
    ASSERT_EQ(next_day.status, 200) << next_day.body;
    EXPECT_EQ(next_day.json()["guesses"], 1);
}

TEST_F(DailyTest, AGuessRepeatedUnderItsKeyIsCountedOnce) {
    const Device a = device("Ann");
    auto keyed = [&](const std::string& code, const std::string& key) {
        return http().post(
            std::string(protocol::k_daily_guess_path),
            Json{{"uid", a.uid()}, {"token", a.user.id_token}, {"guess", code}}.dump(),
            {{"Content-Type", "application/json"}, {"Idempotency-Key", key}});
    };
    const TestResponse first = keyed("0,0,0,0,0", "guess-1");
    ASSERT_EQ(first.status, 200) << first.body;
    const TestResponse again = keyed("0,0,0,0,0", "guess-1");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, first.body);
    // The key is bound to the uid and the guess it first came with, so a different guess is
    // refused and does not get the kept answer.
    EXPECT_EQ(keyed("1,1,1,1,1", "guess-1").status, 422) << "another guess under the key";
    // The first keyed guess was number 1; neither the repeat nor the 422 moved the count, so this
    // one is number 2.
    EXPECT_EQ(guess(a, "1,1,1,1,1").json()["guesses"], 2) << "the repeat counted nothing";

    // The solve, its result and its kept answer are one write: a repeat changes none of them.
    const std::string code = code_of_today();
    const TestResponse solved = keyed(code, "guess-3");
    ASSERT_EQ(solved.status, 200) << solved.body;
    const Json result = admin_get("daily/" + today() + "/results/" + a.uid());
    EXPECT_EQ(result["guesses"], 3);
    // The time of a solve is measured by the clock, so a result written anew by the repeat would
    // be 60 s longer and fail the comparison below.
    m_clock.advance_ms(60000);
    EXPECT_EQ(keyed(code, "guess-3").body, solved.body);
    EXPECT_EQ(admin_get("daily/" + today() + "/results/" + a.uid()), result);
    // A refusal of the day's limit is kept too.
    const TestResponse over = keyed(code, "guess-4");
    EXPECT_EQ(over.status, 409);
    EXPECT_EQ(keyed(code, "guess-4").body, over.body);
}

TEST_F(DailyTest, AResultOfAnAccountMadeThatDayIsMarkedYoung) {
    const Device old = device("Old");
    const Device fresh = device("New");
    // Noon yesterday, so another UTC day. The mark compares day keys and not ages: an account made
    // at 23:59 the day before would be unmarked too.
    made_at(old, m_clock.now_ms() - 24 * 3600 * 1000);
    made_at(fresh, m_clock.now_ms() - 60000);
    ASSERT_EQ(guess(old, "0,0,0,0,0").status, 200);
    const std::string code = code_of_today();
    ASSERT_EQ(guess(old, code).status, 200);
    ASSERT_EQ(guess(fresh, code).status, 200);  // the shared answer: one guess, no time
    const Json results = admin_get("daily/" + today() + "/results");
    // The key is left out of an unmarked result, not written as false.
    EXPECT_FALSE(results[old.uid()].contains("young"));
    EXPECT_EQ(results[fresh.uid()]["young"], true);
    EXPECT_EQ(results[fresh.uid()]["guesses"], 1);
}

TEST_F(DailyTest, AClockMovedBackGivesNoDayAgain) {
    const Device a = device("Ann");
    ASSERT_EQ(guess(a, "0,0,0,0,0").status, 200);
    // Kept now, because today() follows the clock and will name the earlier day once it is moved
    // back.
    const std::string day = today();
    const std::string code = code_of_today();
    ASSERT_EQ(guess(a, code).status, 200);  // solved: the day is over
    // The cloud's clock goes back a day: the earlier date is no new day for anyone.
    m_clock.advance_ms(-24 * 3600 * 1000);
    // The service stays on the latest day it served, where Ann has already solved. A fresh earlier
    // day would have answered 200.
    EXPECT_EQ(guess(a, other_than(code)).status, 409);
    EXPECT_TRUE(admin_get("daily/" + today()).is_null()) << "no earlier day was opened";
    // A newcomer plays the day the cloud is on, not the clock's.
    const Device b = device("Bob");
    const TestResponse newcomer = guess(b, code);
    ASSERT_EQ(newcomer.status, 200) << newcomer.body;
    EXPECT_EQ(newcomer.json()["solved"], true);
    EXPECT_FALSE(admin_get("daily/" + day + "/results/" + b.uid()).is_null());
}

TEST_F(DailyTest, GuessesSentAtOnceCountOnceEach) {
    const Device a = device("Ann");
    ASSERT_EQ(guess(a, "0,0,0,0,0").status, 200);
    const std::string wrong = other_than(code_of_today());
    const std::string body =
        Json{{"uid", a.uid()}, {"token", a.user.id_token}, {"guess", wrong}}.dump();
    // Four devices of the same player send five guesses each: 13 of the 20 are left to take.
    std::vector<std::vector<int>> statuses(4);
    std::vector<std::thread> senders;
    for (auto& mine : statuses) {
        senders.emplace_back([&, this] {
            server::testing::TestClient client(port());
            for (int n = 0; n < 5; ++n) {
                mine.push_back(client
                                   .post(std::string(protocol::k_daily_guess_path), body,
                                         {{"Content-Type", "application/json"}})
                                   .status);
            }
        });
    }
    // The statuses may be read only after every sender has ended.
    for (std::thread& t : senders) t.join();
    int taken = 0, refused = 0;
    for (const auto& mine : statuses) {
        taken += static_cast<int>(std::count(mine.begin(), mine.end(), 200));
        refused += static_cast<int>(std::count(mine.begin(), mine.end(), 409));
    }
    // Of the 14 guesses one is gone, so 13 of the 20 are taken and 7 refused. A guess that loses
    // its conditional write to another is tried again, and the 13 that can win stay below the
    // service's 25 attempts.
    EXPECT_EQ(taken, protocol::k_daily_max_guesses - 1);
    // Also shows that no request got a third status, such as the 503 for too many guesses at once,
    // since that would be in neither sum.
    EXPECT_EQ(refused, 20 - taken);
    EXPECT_EQ(admin_get("daily/" + today() + "/players/" + a.uid())["guesses"],
              protocol::k_daily_max_guesses);
}

TEST_F(DailyTest, OnlyTheCloudWritesResultsAndNoPlayerReadsTheCode) {
    const Device a = device("Ann");
    ASSERT_EQ(guess(a, "0,1,2,3,4").status, 200);
    const std::string day = "daily/" + today();
    // A result that would rank near the top if a player could write it.
    const Json forged = {{"guesses", 1}, {"time", 1}, {"nickname", "Ann"}};
    struct Case {
        const char* name;
        const char* method;
        std::string path;
        std::string token;
        int status;
    };
    // The token itself is good, as the 200 for reading the results shows, so the other 401s given
    // to Ann come from the access rules.
    const Case cases[] = {
        {"a player writes its own result", "PUT", day + "/results/" + a.uid(), a.user.id_token,
         401},
        {"a player rewrites the day's results", "PATCH", day + "/results", a.user.id_token, 401},
        {"a player writes its own count", "PUT", day + "/players/" + a.uid(), a.user.id_token, 401},
        {"a player reads the day's code", "GET", day + "/code", a.user.id_token, 401},
        {"a player reads its own count", "GET", day + "/players/" + a.uid(), a.user.id_token, 401},
        {"a player reads the whole day", "GET", day, a.user.id_token, 401},
        {"a player reads the day's results", "GET", day + "/results", a.user.id_token, 200},
        {"signed out reads no results", "GET", day + "/results", "", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A PATCH of the results names the child to change, so the forged result goes under the
        // uid; a PUT sends the result itself and a GET sends nothing.
        const std::string body = std::string(c.method) == "PATCH"
                                     ? Json{{a.uid(), forged}}.dump()
                                     : (std::string(c.method) == "PUT" ? forged.dump() : "");
        const TestResponse r = http().request(c.method, target(c.path, c.token), body);
        EXPECT_EQ(r.status, c.status) << r.body;
        // Holds for every row, whatever its status: no answer may carry the code, not even in an
        // error text.
        EXPECT_EQ(r.body.find(code_of_today()), std::string::npos) << r.body;
    }
    EXPECT_TRUE(admin_get(day + "/results/" + a.uid()).is_null());
}

TEST_F(DailyTest, SolvesAreRankedByGuessesThenTime) {
    // Cat solves in one guess, Ann in two after 30 s, Bob in two after 90 s, Dan in three.
    const Device ann = device("Ann"), bob = device("Bob"), cat = device("Cat"), dan = device("Dan");
    // Ann, Bob and Dan all make their first guess at second 0, which starts their times. Cat first
    // guesses at second 30 and solves with it, so Cat's time is 0.
    ASSERT_EQ(guess(ann, "0,0,0,0,0").status, 200);
    const std::string code = code_of_today();
    const std::string wrong = other_than(code);
    ASSERT_EQ(guess(bob, wrong).status, 200);
    ASSERT_EQ(guess(dan, wrong).status, 200);
    m_clock.advance_ms(30000);
    ASSERT_EQ(guess(ann, code).status, 200);
    ASSERT_EQ(guess(cat, code).status, 200);
    ASSERT_EQ(guess(dan, wrong).status, 200);
    m_clock.advance_ms(60000);
    ASSERT_EQ(guess(bob, code).status, 200);
    ASSERT_EQ(guess(dan, code).status, 200);

    // What a player reads: every solve with its guesses, time and nickname ...
    const std::string results = "daily/" + today() + "/results";
    const TestResponse all = http().get(target(results, dan.user.id_token));
    ASSERT_EQ(all.status, 200) << all.body;
    const Json read = all.json();
    ASSERT_EQ(read.size(), 4u) << read.dump();
    // Whole objects are compared, so an extra key would fail. No made_at call was made, so the
    // accounts' ages are unknown and no result carries the "young" mark.
    EXPECT_EQ(read[ann.uid()], (Json{{"guesses", 2}, {"time", 30}, {"nickname", "Ann"}}));
    EXPECT_EQ(read[bob.uid()], (Json{{"guesses", 2}, {"time", 90}, {"nickname", "Bob"}}));
    EXPECT_EQ(read[cat.uid()], (Json{{"guesses", 1}, {"time", 0}, {"nickname", "Cat"}}));
    EXPECT_EQ(read[dan.uid()], (Json{{"guesses", 3}, {"time", 90}, {"nickname", "Dan"}}));

    // ... ranked by guesses, then time; the best come first from an ordered query too.
    std::vector<std::string> order;
    // The object is walked in the order of its keys, the uids, which says nothing of rank; the
    // sort below makes the ranking.
    for (const auto& [uid, r] : read.items()) order.push_back(uid);
    std::sort(order.begin(), order.end(), [&](const std::string& x, const std::string& y) {
        // Pairs compare by guesses first and by time on a tie: (1, 0) Cat, (2, 30) Ann, (2, 90)
        // Bob, (3, 90) Dan.
        return std::pair(read[x]["guesses"].get<int>(), read[x]["time"].get<int>()) <
               std::pair(read[y]["guesses"].get<int>(), read[y]["time"].get<int>());
    });
    EXPECT_EQ(order, (std::vector<std::string>{cat.uid(), ann.uid(), bob.uid(), dan.uid()}));
    // %22 is a quotation mark in a URL. The query orders by guesses alone, and Cat is the only one
    // with a single guess, so a tie cannot change who comes first.
    const TestResponse best =
        http().get(target(results, ann.user.id_token, "orderBy=%22guesses%22&limitToFirst=1"));
    ASSERT_EQ(best.status, 200) << best.body;
    EXPECT_EQ(best.json(), (Json{{cat.uid(), read[cat.uid()]}}));
}

TEST(DailyDay, UtcDayKeys) {
    // A day has 86'400'000 ms, so 86'399'999 is the last one of the first day and the next opens
    // the second. The later rows test both ends of a New Year's Eve and the turn of the year.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01"},
        {86'399'999, "1970-01-01"},
        {86'400'000, "1970-01-02"},
        {1'798'675'200'000, "2026-12-31"},
        {1'798'761'599'999, "2026-12-31"},
        {1'798'761'600'000, "2027-01-01"},
    };
    for (const auto& [ms, key] : cases) EXPECT_EQ(day_key(ms), key) << ms;
}

}  // namespace
}  // namespace tavrik::server::daily
