// Reading the matchmaking request's body and match text.
#include "server/match/match_request.h"

#include <gtest/gtest.h>

namespace tavrik::server::match {
namespace {

// The refused rows mostly differ from a valid request in one field, so a failure points at one
// rule. The accepted ones also show that the fifth field may hold text.
TEST(MatchText, AcceptsOnlyWellFormedTwoPlayerRequests) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"1_4|0,1,2,3|1000|u1||0", true},
        {"2_8|8,8,0,1,2,3,4,5|0|u1||0", true},
        {"2_7|8,8,0,1,2,3,4|-20|u1|anything|3", true},
        {"1_5|0,1,2,3,6|1000|u1||0", true},
        {"1_5|0,1,2,3,7|1000|u1||0", false},  // 7 colours: 0..6
        {"1_4|0,1,2,3,4|1000|u1||0", false},  // one peg too many
        {"1_4|0,1,2,|1000|u1||0", false},
        {"1_4| 0,1,2,3|1000|u1||0", false},
        {"0_4|0,1,2,3|1000|u1||0", false},  // Classic is not matched
        {"3_4|0,1,2,3|1000|u1||0", false},
        {"1_3|0,1,2|1000|u1||0", false},
        {"1_4|0,1,2,3|1e3|u1||0", false},
        {"1_4|0,1,2,3|1234567890|u1||0", false},
        {"1_4|0,1,2,3||u1||0", false},
        {"1_4|0,1,2,3|1000|||0", false},
        {"1_4|0,1,2,3|1000|a/b||0", false},
        {"1_4|0,1,2,3|1000|a,b||0", false},
        {"1_4|0,1,2,3|1000|u1||", false},
        {"1_4|0,1,2,3|1000|u1|", false},
        {"1_4|0,1,2,3|1000|u1||0|", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // The trace adds the row's text to a failure, which would otherwise show just the shared
        // line of the loop.
        SCOPED_TRACE(c.text);
        auto read = parse_match_text(c.text);
        // The error is read only when the parse failed; an accepted text has none to show.
        EXPECT_EQ(read.ok(), c.ok) << (read.ok() ? std::string("accepted") : read.error().message);
    }
    // The table checks acceptance alone, so this one checks the values, with a negative trophy
    // count and colour 7 in a code of length 6.
    auto read = parse_match_text("2_6|7,0,1,2,3,4|-5|abc||0");
    // ASSERT leaves the test here on failure, before `read` is dereferenced below.
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->category, (core::Category{2, 6}));
    EXPECT_EQ(read->code, "7,0,1,2,3,4");
    EXPECT_EQ(read->trophy, -5);
    EXPECT_EQ(read->uid, "abc");
}

TEST(MatchBody, WantsThreeStrings) {
    EXPECT_TRUE(parse_match_body(R"({"uid":"u","match":"m","token":"","extra":1})").ok());
    // In order: a missing token, a token that is a number, an empty uid, a uid with a dot, an
    // array, no text at all and unfinished JSON.
    for (const char* bad : {R"({"uid":"u","match":"m"})", R"({"uid":"u","match":"m","token":5})",
                            R"({"uid":"","match":"m","token":""})",
                            R"({"uid":"a.b","match":"m","token":""})", "[]", "", "{"}) {
        EXPECT_FALSE(parse_match_body(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace tavrik::server::match
