// The daily code from the game's side: answers read strictly, results ranked, and against a
// real tavrik-cloud serving daily_guess_http, a guess scored, a bad token refused and a solve
// ranked among the day's results as a player reads them.
#include "online/daily.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "net/kinds.h"
#include "online/test_device.h"
#include "server/daily/daily_service.h"

namespace tavrik::online {
namespace {

TEST(DailyAnswer, OnlyACompleteAnswerWithinTheDailyShapeIsRead) {
    // The first two bodies are valid, the second at both limits: 5 black and 14 guesses. The
    // refused ones then break one rule at a time: a missing key, a count given as text, 4 + 2 pegs
    // over a length of 5, no guess at all, and a fifteenth guess.
    const std::pair<const char*, std::optional<DailyAnswer>> cases[] = {
        {R"({"black":2,"white":1,"guesses":3,"solved":false})", DailyAnswer{2, 1, 3, false}},
        {R"({"black":5,"white":0,"guesses":14,"solved":true})", DailyAnswer{5, 0, 14, true}},
        {R"({"black":2,"white":1,"guesses":3})", std::nullopt},
        {R"({"black":"2","white":1,"guesses":3,"solved":false})", std::nullopt},
        {R"({"black":4,"white":2,"guesses":3,"solved":false})", std::nullopt},
        {R"({"black":0,"white":0,"guesses":0,"solved":false})", std::nullopt},
        {R"({"black":0,"white":0,"guesses":15,"solved":false})", std::nullopt},
        {R"({"error":"bad token"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [body, want] : cases) EXPECT_EQ(parse_daily_answer(body), want) << body;
}

TEST(DailyRanking, FewerGuessesThenLessTimeAndTheBestTenOnly) {
    nlohmann::json results = nlohmann::json::object();
    // Guesses cycle through 2, 3 and 4 while the time falls as i grows, so within each group the
    // highest number is the fastest: u9 has 2 guesses in 91 s and comes before u6 with 94 s.
    for (int i = 0; i < 12; ++i)
        results["u" + std::to_string(i)] = {
            {"guesses", 2 + i % 3}, {"time", 100 - i}, {"nickname", "P" + std::to_string(i)}};
    results["bad"] = {{"guesses", "two"}, {"time", 5}};
    results["fast"] = {{"guesses", 1}, {"time", 40}, {"nickname", "Fast"}};
    const DailyBoard board = rank_daily(results.dump(), "u1");
    // Twelve generated entries and "fast" make 13. The count covers the whole day, although the
    // best list stops at ten.
    EXPECT_EQ(board.players, 13) << "the unreadable entry is left out";
    ASSERT_EQ(board.best.size(), 10u);
    EXPECT_EQ(board.best[0].nickname, "Fast");
    // Two guesses: u9 (91 s), u6, u3, u0 (100 s); then three guesses: u10 (90 s) ...
    EXPECT_EQ(board.best[1].uid, "u9");
    EXPECT_EQ(board.best[4].uid, "u0");
    EXPECT_EQ(board.best[5].uid, "u10");
    // Place 9 follows from Fast, the four entries with two guesses, and the three faster ones with
    // three guesses: 1 + 4 + 3 = 8 ahead.
    EXPECT_EQ(board.rank, 9) << "u1: three guesses in 99 s, after u10, u7 and u4";
    EXPECT_EQ(rank_daily(results.dump(), "nobody").rank, 0);
    EXPECT_TRUE(rank_daily("null", "u1").best.empty());
}

TEST(DailyRanking, AResultOfAnAccountMadeThatDayRanksBelowEveryOlderOne) {
    // By guesses and time alone "fresh" would win. "old" has no young key and "plain" has it set
    // to false; both must count as older accounts.
    const nlohmann::json results = {
        {"old", {{"guesses", 9}, {"time", 500}, {"nickname", "Old"}}},
        {"fresh", {{"guesses", 1}, {"time", 0}, {"nickname", "Fresh"}, {"young", true}}},
        {"fresh2", {{"guesses", 2}, {"time", 0}, {"nickname", "Two"}, {"young", true}}},
        {"plain", {{"guesses", 3}, {"time", 10}, {"nickname", "Plain"}, {"young", false}}}};
    const DailyBoard board = rank_daily(results.dump(), "fresh");
    ASSERT_EQ(board.best.size(), 4u);
    EXPECT_EQ(board.best[0].uid, "plain");
    EXPECT_EQ(board.best[1].uid, "old");
    // Among the young accounts the usual order still holds: one guess comes before the two of
    // "fresh2".
    EXPECT_EQ(board.best[2].uid, "fresh");
    EXPECT_TRUE(board.best[2].young);
    EXPECT_EQ(board.rank, 3);
}

// A device that sends daily guesses: its cloud address and a fresh ID token.
struct Player : testing::Device {
    // The Device base is signed in before this body runs, so the client can be asked for a token.
    // cloud_url must be set before guess(), since send_daily_guess builds its address from it.
    explicit Player(const testing::Cloud& cloud) : Device(cloud) {
        gs.cloud_url = cloud.url();
        token = wait(net::k_id_token, client->request_id_token()).data;
    }
    // An empty with_token stands for the player's own token, so this helper cannot be used to send
    // an empty one.
    engine::AsyncResult guess(const std::string& code, const std::string& with_token = "") {
        return wait(net::k_http,
                    send_daily_guess(gs, with_token.empty() ? token : with_token, code));
    }
    std::string token;
};

TEST(DailyCloud, AGuessIsScoredByTheCloudAndASolveIsRankedAmongTheDaysResults) {
    testing::Cloud cloud;
    // The service and the results path read the same clock, so both speak of the same UTC day.
    // Like the verifier, it is declared before the service that points to it and so outlives it.
    core::FakeClock clock(1'700'000'000'250);  // the devices' time
    auto verifier = server::match::make_local_verifier(cloud.server().identity());
    server::daily::DailyService daily({&cloud.server().tree_access(), verifier.get(), &clock},
                                      {.seed = 3});
    daily.start();
    cloud.server().set_handler(daily.path(), daily.endpoint());

    Player ann(cloud), bob(cloud);
    const auto refused = ann.guess("0,0,0,0,0", "not-a-token");
    EXPECT_EQ(refused.status, 401);
    EXPECT_FALSE(parse_daily_answer(refused.data));

    const auto first = ann.guess("0,0,0,0,0");
    ASSERT_EQ(first.status, 200) << first.data;
    const auto scored = parse_daily_answer(first.data);
    ASSERT_TRUE(scored) << first.data;
    // The count is 1 although Ann's refused guess came first: a guess with a bad token uses up
    // none of the day's.
    EXPECT_EQ(scored->guesses, 1);
    // The day's code is not fixed by the test, so the first guess might happen to be right. The
    // check therefore demands just that a solved answer has 5 black.
    EXPECT_FALSE(scored->solved && scored->black != 5);

    const std::string day = daily_results_path(clock.now_ms());
    // Swaps the last segment of the results path, turning daily/{day}/results into
    // daily/{day}/code, and reads it with admin rights.
    const auto code = cloud.admin_get(day.substr(0, day.rfind('/')) + "/code");
    ASSERT_TRUE(code.is_string()) << code.dump();
    const auto bob_solve = parse_daily_answer(bob.guess(code.get<std::string>()).data);
    ASSERT_TRUE(bob_solve);
    EXPECT_TRUE(bob_solve->solved);
    EXPECT_EQ(bob_solve->black, 5);
    // Puts 20 seconds between Ann's first guess and her solve, while Bob solved on his first.
    clock.advance_seconds(20);
    const auto ann_solve = parse_daily_answer(ann.guess(code.get<std::string>()).data);
    ASSERT_TRUE(ann_solve);
    // If the opening guess was already the solve, the count stays at 1; otherwise this is her
    // second.
    EXPECT_EQ(ann_solve->guesses, scored->solved ? 1 : 2);

    const auto read = ann.wait(net::k_db_read, read_daily_results(ann.gs, clock.now_ms()));
    ASSERT_TRUE(read.ok) << read.data;
    const DailyBoard board = rank_daily(read.data, ann.client->user_id());
    ASSERT_EQ(board.best.size(), 2u) << read.data;
    EXPECT_EQ(board.best[0].uid, bob.client->user_id()) << "one guess beats two";
    EXPECT_EQ(board.rank, 2);
    // Stopped while the server, verifier and clock it was given still exist.
    daily.stop();
}

}  // namespace
}  // namespace tavrik::online
