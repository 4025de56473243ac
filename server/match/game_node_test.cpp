// Judging game nodes: the winner rule on player nodes as stored, and the answer objects.
#include "server/match/game_node.h"

#include <gtest/gtest.h>

namespace tavrik::server::match {
namespace {

// Checks the judging of stored games and the building of answers with hand-made JSON and a fixed
// time, without a tree or server. The winner cases run from a table in which each node is built by
// one helper and judged at the same instant. The other tests cover the players' own winner text
// and the puzzles and value types in the answers.
constexpr core::Category k_four{core::k_type_xchange, 4};
// The case with numbers stored as text spells out 1700000060000, this value plus 60000, so
// changing one means changing the other.
constexpr std::int64_t k_now = 1'700'000'000'000;

// The host must break 0,1,2,3 and the client 3,3,2,1, so a progress ending in that code is a real
// break. By default the game has one more minute to run.
Json node_of(const char* p1_progress, int p1_status, int p1_time, const char* p2_progress,
             int p2_status, int p2_time, std::int64_t expiry = k_now + 60000) {
    return Json{{"expiry", expiry},
                {"p1",
                 {{"uid", "H"},
                  {"puzzle", "0,1,2,3"},
                  {"progress", p1_progress},
                  {"time", p1_time},
                  {"status", p1_status}}},
                {"p2",
                 {{"uid", "C"},
                  {"puzzle", "3,3,2,1"},
                  {"progress", p2_progress},
                  {"time", p2_time},
                  {"status", p2_status}}}};
}

TEST(DecideWinner, FollowsTheWinnerRuleOnThePlayerNodes) {
    struct Case {
        const char* name;
        Json game;
        int winner;
    };
    // In "fewer guesses win" the host needs two guesses and 10, the client one guess and 50; the
    // client wins, so guesses are compared before time. In the false-claim cases the host has time
    // 1 against 99 and would win if its claim were believed.
    const Case cases[] = {
        {"one side still playing", node_of("0,1,2,3", 2, 10, "0,0,0,0", 1, 5), -1},
        {"only the host broke it", node_of("0,1,2,3", 2, 10, "0,0,0,0", 6, 5), 1},
        {"only the client broke it", node_of("1,1,1,1", 7, 10, "3,3,2,1", 2, 50), 2},
        {"fewer guesses win", node_of("1,1,1,1:0,1,2,3", 2, 10, "3,3,2,1", 2, 50), 2},
        {"equal guesses, less time wins", node_of("0,1,2,3", 2, 10, "3,3,2,1", 2, 50), 1},
        {"equal guesses and time: draw", node_of("0,1,2,3", 2, 10, "3,3,2,1", 2, 10), 0},
        {"neither broke it", node_of("1,1,1,1", 7, 10, "0,0,0,0", 6, 5), 0},
        {"expired with the host done", node_of("0,1,2,3", 2, 10, "0,0,0,0", 1, 5, k_now - 1000), 1},
        {"expired with nobody done", node_of("", 0, 0, "", 0, 0, k_now - 1000), 0},
        {"a claimed break whose last guess is not the code",
         node_of("1,1,1,1", 2, 1, "3,3,2,1", 2, 99), 2},
        {"a claimed break with a broken progress", node_of("0,1,2,3:x", 2, 1, "3,3,2,1", 2, 99), 2},
        {"numbers stored as text", Json::parse(R"({"expiry":"1700000060000",
            "p1":{"uid":"H","puzzle":"0,1,2,3","progress":"0,1,2,3","time":"10","status":"2"},
            "p2":{"uid":"C","puzzle":"3,3,2,1","progress":"3,3,2,1","time":"9","status":"2"}})"),
         2},
        {"a side missing", Json{{"expiry", k_now + 1}, {"p1", {{"uid", "H"}, {"status", 2}}}}, -1},
        {"not an object", Json("text"), -1},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure, and EXPECT lets the remaining cases run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_winner(c.game, k_four, k_now), c.winner) << c.game.dump();
    }
}

TEST(ReportedWinner, ReadsTheOutcomeDigitOnly) {
    EXPECT_EQ(reported_winner(Json{{"winner", "2_abc"}}), 2);
    EXPECT_EQ(reported_winner(Json{{"winner", "0_x_y"}}), 0);
    // Undecided is not an outcome a player can report, so a leading -1 reads as nothing.
    EXPECT_EQ(reported_winner(Json{{"winner", "-1_abc"}}), std::nullopt);
    EXPECT_EQ(reported_winner(Json{{"winner", "7_abc"}}), std::nullopt);
    // The number 2 is refused where the text "2_abc" is accepted.
    EXPECT_EQ(reported_winner(Json{{"winner", 2}}), std::nullopt);
    EXPECT_EQ(reported_winner(Json::object()), std::nullopt);
}

TEST(Answers, CarryTheOtherSideAndPushValuesAsText) {
    PairedGame game;
    game.id = "H-1-abcd";
    game.category = k_four;
    game.expiry_ms = 99;
    game.host = Player{"H", "Hana", "3", 1000, "0,1,2,3"};
    game.client = Player{"C", "Cy", "8", 1200, "3,3,2,1"};
    // X-Change crosses the codes: each side gets the one the other set.
    deal_codes(game);
    EXPECT_EQ(game.host_puzzle, "3,3,2,1");
    EXPECT_EQ(game.client_puzzle, "0,1,2,3");

    const Json to_client = joined_answer(game, "C", false);
    EXPECT_EQ(to_client["oppName"], "Hana");
    // The trophy is the host's 1000, not the client's 1200, and stays a number because this answer
    // is not a push.
    EXPECT_EQ(to_client["trophy"], 1000);
    EXPECT_EQ(to_client["expiry"], 99);
    const Json to_host = joined_answer(game, "H", true);
    EXPECT_EQ(to_host["oppName"], "Cy");
    for (const auto& [key, value] : to_host.items()) EXPECT_TRUE(value.is_string()) << key;
    // Here the receiver is the host, so the client's 1200 appears, and as text.
    EXPECT_EQ(to_host["trophy"], "1200");

    // Dealing the same pairing again as Common replaces both puzzles with the host's code; the
    // client's code is not used.
    game.category.gameType = core::k_type_common;
    deal_codes(game);
    EXPECT_EQ(game.host_puzzle, "0,1,2,3");
    EXPECT_EQ(game.client_puzzle, "0,1,2,3");
}

}  // namespace
}  // namespace tavrik::server::match
