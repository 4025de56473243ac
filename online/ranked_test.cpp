// Ranked games on the game's side: reading the cloud's answers to a guess, the game's sides,
// the tables and the record's ranked games.
#include "online/ranked.h"

#include <gtest/gtest.h>

namespace tavrik::online {
namespace {

// Both readable answers are parsed for a side of four pegs, the length that also bounds the
// refused ones further down.
TEST(RankedAnswers, AGuessAnswerIsReadOnlyWhenItFitsTheSide) {
    const auto playing =
        parse_ranked_guess(R"({"black":1,"white":2,"guesses":3,"status":1,"time":40})", 4);
    ASSERT_TRUE(playing);
    EXPECT_FALSE(playing->ended());
    EXPECT_TRUE(playing->code.empty());
    // Status 2 is one of the three that ended() accepts (2, 6 and 7), and the code comes with it.
    // The ratings sit in a nested "rating" object in the answer but are read into the flat
    // `before` and `after`.
    const auto decided = parse_ranked_guess(
        R"({"black":4,"white":0,"guesses":4,"status":2,"time":61,"code":"1,2,3,4",)"
        R"("winner":2,"rating":{"before":1500,"after":1662}})",
        4);
    ASSERT_TRUE(decided);
    EXPECT_TRUE(decided->ended());
    EXPECT_EQ(decided->code, "1,2,3,4");
    EXPECT_EQ(decided->winner, 2);
    EXPECT_EQ(decided->after, 1662);
    // Each text breaks one rule and has to give nullopt, not a half-filled guess. In the first, 3
    // black and 2 white make 5 keys on a side of 4 pegs. The last, "null", is valid JSON but no
    // object.
    for (const char* bad :
         {R"({"black":3,"white":2,"guesses":1,"status":1})",  // more keys than pegs
          R"({"black":1,"white":0,"guesses":1,"status":4})",  // no side state of a guess
          R"({"black":1,"white":0,"status":1})",              // no count
          R"({"error":"not yours"})", "null"})
        EXPECT_FALSE(parse_ranked_guess(bad, 4)) << bad;
}

// In the node's text a colon parts the rows and a comma parts black from white, so "1,0:2,2" is
// two rows, (1,0) and then (2,2). The times "0:14" follow the same rows.
TEST(RankedAnswers, TheGamesNodeGivesEachSidesKeysAndTimesButNoColours) {
    const auto node = parse_ranked_node(
        R"({"id":"g","expiry":9,"p1":{"uid":"a","name":"Ann","status":1,"guesses":2,)"
        R"("keys":"1,0:2,2","times":"0:14"},"p2":{"uid":"b","status":2,"keys":"4,0","times":"0"}})");
    ASSERT_TRUE(node);
    ASSERT_EQ(node->p1.keys.size(), 2u);
    EXPECT_EQ(node->p1.keys[1], std::make_pair(2, 2));
    EXPECT_EQ(node->p1.times, (std::vector<std::int64_t>{0, 14}));
    EXPECT_EQ(node->p2.status, 2);
    EXPECT_FALSE(parse_ranked_node(R"({"id":"g"})")) << "a node without its sides";
}

// The player's own row arrives apart from `rows` and is kept in `own`, even when the same place is
// listed among them.
TEST(RankedAnswers, ATableKeepsItsRowsAndTheOwnRow) {
    const auto t = parse_ranked_table(
        R"({"table":"week","week":"2027-W01","players":3,"rows":[)"
        R"({"place":1,"uid":"b","name":"Bea","points":2,"wins":1,"games":1,"rating":1662},)"
        R"({"place":2,"uid":"a","name":"Ann","points":0,"losses":1,"games":1,"rating":1338}],)"
        R"("own":{"place":2,"uid":"a","name":"Ann","points":0,"games":1,"rating":1338}})");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->week, "2027-W01");
    ASSERT_EQ(t->rows.size(), 2u);
    EXPECT_EQ(t->rows[0].points, 2);
    ASSERT_TRUE(t->own);
    EXPECT_EQ(t->own->place, 2);
    // The table's name is checked as well: "day" is refused although its list of rows is well
    // formed.
    EXPECT_FALSE(parse_ranked_table(R"({"table":"day","rows":[]})"));
}

// g3 has the newest change (40) but its category begins with 1, so it drops out. The other three
// come back by `updated`: 30, 20, 10.
TEST(RankedAnswers, TheRecordsRankedGamesComeNewestFirstAndNoOthers) {
    const auto games = parse_ranked_entries(R"({
        "g1":{"category":"3_4","state":"waiting","updated":10},
        "g2":{"category":"3_6","state":"ended","updated":30,"winner":1,
              "rating":{"before":1500,"after":1540}},
        "g3":{"category":"1_4","state":"playing","updated":40},
        "g4":{"category":"3_5","state":"playing","updated":20,"answer":{"oppName":"Bea"}}})");
    ASSERT_EQ(games.size(), 3u) << "a Common game of the record is not ranked";
    EXPECT_EQ(games[0].game, "g2");
    EXPECT_EQ(games[0].after, 1540);
    EXPECT_EQ(games[1].oppName, "Bea");
    EXPECT_EQ(games[2].state, "waiting");
}

// An absent node reads as "null", and then the rating passed in is used.
TEST(RankedAnswers, APlayerWithoutARatingHasTheInitialOne) {
    EXPECT_EQ(parse_ranked_stats("null", 1500).rating, 1500);
    const auto s = parse_ranked_stats(R"({"rating":1612.4,"rd":90,"games":7,"wins":4})", 1500);
    EXPECT_DOUBLE_EQ(s.rating, 1612.4);
    EXPECT_EQ(s.games, 7);
    EXPECT_EQ(s.wins, 4);
}

}  // namespace
}  // namespace tavrik::online
