// Percent-decoding of targets, queries and form bodies: plain runs, escapes, "+" and broken
// escapes, wherever in the text they fall.
#include "server/request_parse.h"

#include <gtest/gtest.h>

namespace tavrik::server {
namespace {

// Runs percent_decode over a table of inputs, with "+" read as a space or kept as it is. Each case
// checks the returned flag, and the decoded text is compared only where decoding should succeed.
struct DecodeCase {
    std::string_view in;
    bool plus_is_space;
    bool ok;
    std::string_view out;  // when ok
};

TEST(PercentDecode, DecodesEscapesAndPlusesAnywhereAndRefusesBrokenEscapes) {
    // The %00 case states its length of 2, since a string_view made from the bare literal would
    // stop at the zero byte.
    const DecodeCase cases[] = {
        {"", true, true, ""},
        {"plain-token_123.abc", true, true, "plain-token_123.abc"},
        {"%41", false, true, "A"},
        {"a%20b", false, true, "a b"},
        {"%2f%2F", false, true, "//"},
        {"a+b", true, true, "a b"},
        {"a+b", false, true, "a+b"},
        {"+", true, true, " "},
        {"++%2B+", true, true, "  + "},
        {"x%41+%42y", true, true, "xA By"},
        {"%00z", false, true, std::string_view("\0z", 2)},
        {"ab%", false, false, ""},
        {"ab%4", false, false, ""},
        {"%4g", false, false, ""},
        {"ok+then%zz", true, false, ""},
        {"%%41", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "input \"" << c.in << "\", plus is space " << c.plus_is_space);
        // Starts with old text, so a decoder that appended without clearing would fail.
        std::string out = "left over";
        EXPECT_EQ(percent_decode(c.in, out, c.plus_is_space), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
}

}  // namespace
}  // namespace tavrik::server
