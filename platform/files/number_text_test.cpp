// Decimal text of stored numbers: what reads as a number, and how numbers are written.
#include "platform/files/number_text.h"

#include <gtest/gtest.h>

namespace tavrik::files {
namespace {

// Two table-driven tests cover both directions between text and double: parse_decimal against
// accepted and refused spellings, then format_number against its expected text and a read back
// through parse_decimal.
TEST(NumberText, ParsesDecimalTextOnly) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // Rows with {} expect an empty optional, meaning a refusal. "12abc" and "1 2" show that a
    // valid number at the start is not enough.
    const Case cases[] = {
        {"0", 0},         {"12", 12},    {"-1", -1},    {"+7", 7},
        {" 3.5 ", 3.5},   {"1e3", 1000}, {".5", 0.5},   {"1700000000000", 1700000000000.0},
        {"\t42\r\n", 42}, {"", {}},      {" ", {}},     {"-", {}},
        {"abc", {}},      {"12abc", {}}, {"0x10", {}},  {"inf", {}},
        {"-inf", {}},     {"nan", {}},   {"1e999", {}}, {"1 2", {}},
        {"--1", {}},      {"+-1", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_decimal(c.text), c.expected) << "\"" << c.text << "\"";
    }
}

TEST(NumberText, WritesWholeNumbersPlainAndOthersExactly) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},     {1500, "1500"},  {-1, "-1"},  {1700000000000.0, "1700000000000"},
        {0.5, "0.5"}, {1e20, "1e+20"}, {0.1, "0.1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(format_number(c.value), c.text);
        // Compared exactly, with no tolerance: the text must give back the very same double, 0.1
        // included.
        EXPECT_EQ(parse_decimal(format_number(c.value)), c.value);
    }
}

}  // namespace
}  // namespace tavrik::files
