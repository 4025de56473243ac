// Friend challenges on the game's side: what a refused code is told, and reading the look-up's
// answer, the open challenges, the offers and the recent opponents as the cloud keeps them.
#include "online/challenge.h"

#include <gtest/gtest.h>

namespace tavrik::online {
namespace {

// Runs one table through challenge_refusal_text for both values of `making`. A status that gains a
// text of its own needs a row here, and so does its other meaning if making and joining differ.
TEST(ChallengeAnswers, EveryRefusalIsToldForWhatItIs) {
    struct Case {
        int status;
        bool making;
        std::string_view text;
    };
    // 400, 409 and 429 appear with both values of `making`, which pins down that the flag, and not
    // the status alone, picks the text.
    const Case cases[] = {
        {400, false, k_msg_not_a_code},
        {403, false, k_msg_code_not_yours},
        {404, false, k_msg_code_unknown},
        {409, false, k_msg_code_taken},
        {410, false, k_msg_code_expired},
        {429, false, k_msg_code_too_many},
        // Refusals every request shares are told by the screen as it tells them elsewhere.
        {0, false, ""},
        {503, false, ""},
        {401, false, ""},
        {429, true, k_msg_open_games},
        {400, true, ""},
        {409, true, ""},
    };
    // All rows share one expectation, so the status and the kind of request are added to the
    // message to tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(challenge_refusal_text(c.status, c.making), c.text)
            << "status " << c.status << (c.making ? " making" : " joining");
}

TEST(ChallengeAnswers, ALookUpNamesItsCodeGameAndTwoPlayerCategory) {
    const auto look = parse_challenge_look(
        R"({"challenge":"abcdef","game":"u11700000000000","category":"2_6","expiry":99,)"
        R"("uid1":"u1","oppName":"Ann","photo":"3","trophy":"1200"})");
    // Has to be an ASSERT: the lines below dereference the optional, which must not happen when it
    // is empty.
    ASSERT_TRUE(look);
    // The answer carries the code in lower case, so this also checks that it is normalised and not
    // just copied.
    EXPECT_EQ(look->code, "ABCDEF");
    EXPECT_EQ(look->gameType, 2);
    EXPECT_EQ(look->colorNum, 6);
    EXPECT_EQ(look->hostName, "Ann");
    EXPECT_EQ(look->hostTrophy, 1200) << "push-style text numbers read too";
    // Each of the four objects breaks a single requirement and keeps the other two valid, so a
    // failure points to one check. "[]" parses but is no object, and "not json" does not parse at
    // all.
    for (const char* bad :
         {R"({"challenge":"ABCDE","game":"g1","category":"1_4"})",    // not a code
          R"({"challenge":"ABCDEF","game":"a/b","category":"1_4"})",  // no game id
          R"({"challenge":"ABCDEF","game":"g1","category":"0_4"})",   // Classic
          R"({"challenge":"ABCDEF","game":"g1","category":"3_4"})",   // ranked
          "[]", "not json"})
        EXPECT_FALSE(parse_challenge_look(bad)) << bad;
}

TEST(ChallengeAnswers, TheRecordGivesOpenChallengesAndLiveOffersNewestFirst) {
    // One record serves both parsers. The entries that must be left out (g3, g4, g6, g7) have
    // later update times than those that stay, so a missing filter would put them at the front of
    // a list.
    const std::string record = R"({
        "g1":{"category":"1_4","state":"waiting","updated":10,"expiry":500,"challenge":"AAAAAA"},
        "g2":{"category":"2_5","state":"waiting","updated":30,"expiry":500,"challenge":"BBBBBB","to":"u9"},
        "g3":{"category":"1_4","state":"waiting","updated":40,"expiry":500},
        "g4":{"category":"1_6","state":"withdrawn","updated":50,"challenge":"CCCCCC"},
        "g5":{"category":"1_7","state":"offered","updated":20,"expiry":500,"challenge":"DDDDDD",
              "uid":"u2","oppName":"Bea","photo":"7","trophy":900},
        "g6":{"category":"1_7","state":"offered","updated":60,"expiry":100,"challenge":"EEEEEE"},
        "g7":{"category":"1_7","state":"offered","updated":70,"expiry":500,"rematchOf":"g0"}})";
    const auto open = parse_open_challenges(record);
    ASSERT_EQ(open.size(), 2u) << "a waiting game without a code is matchmaking's";
    // g2 was updated at 30 and g1 at 10, so the result is the reverse of the record's order and
    // can't come out right without the sort.
    EXPECT_EQ(open[0].code, "BBBBBB");
    EXPECT_EQ(open[0].to, "u9");
    EXPECT_EQ(open[1].code, "AAAAAA");
    // The time 200 lies between the expiry of g6 (100) and that of g5 (500), so exactly one of the
    // two coded offers is still live.
    const auto offers = parse_challenge_offers(record, 200);
    ASSERT_EQ(offers.size(), 1u) << "an offer past its expiry and a rematch offer are not ours";
    EXPECT_EQ(offers[0].code, "DDDDDD");
    EXPECT_EQ(offers[0].name, "Bea");
    EXPECT_EQ(offers[0].trophy, 900);
}

TEST(ChallengeAnswers, RecentOpponentsComeLatestFirstWithTheirLastGame) {
    // u4 has the latest end time, 400, and would lead the list if its category were let through.
    // Of the others, u3 at 300 must come before u2 at 200, against the order of their keys.
    const auto list = parse_recent_opponents(R"({
        "u2":{"name":"Bea","photo":"7","trophy":900,"category":"1_5","game":"g2","ended":200},
        "u3":{"name":"Cat","photo":"5","trophy":1000,"category":"2_4","game":"g3","ended":300},
        "u4":{"name":"Dan","category":"0_4","game":"g4","ended":400}})");
    ASSERT_EQ(list.size(), 2u) << "a Classic category names no opponent";
    EXPECT_EQ(list[0].name, "Cat");
    EXPECT_EQ(list[0].gameType, 2);
    EXPECT_EQ(list[1].uid, "u2");
    EXPECT_EQ(list[1].colorNum, 5);
    // "null" is valid JSON but no object, so it must give an empty list and not an error.
    EXPECT_TRUE(parse_recent_opponents("null").empty());
}

}  // namespace
}  // namespace tavrik::online
