// The portable real-number text against the standard library's own to_chars / from_chars:
// the web build writes and reads the numbers the desktop always has.
#include "base/real_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace tavrik {
namespace {

// Runs one number or one text through two implementations side by side and demands identical
// results. For writing, two small helpers turn a double into a string through each implementation,
// and the tests compare those strings over chosen edge values, powers of two and seeded random
// values. For reading, a template parses one text both ways and compares error code, stopping
// point and value, as double and as float. No expected outputs are written down for these
// comparisons, so the standard library the test is built with has to offer the floating-point
// overloads.
std::string standard_text(double v) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : "<error>";
}

// Calls the detail function directly, because real_to_chars forwards to std::to_chars on a desktop
// build and the comparison would then test the library against itself.
std::string portable_text(double v) {
    // Ample room: the shorter of the two forms is taken, and the longest exponent form is 24
    // characters, as in "-2.2250738585072014e-308".
    char buffer[64];
    auto [end, ec] = real_text_detail::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : "<error>";
}

TEST(RealText, WritesWhatTheStandardLibraryWritesForEdgeValues) {
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Several values sit on a decision in the writer. 0.000123 takes 8 characters in both forms,
    // and the tie goes to fixed. 1e23 is stored slightly below its name, so the one-digit cut is 9
    // and only the carry from 9 to 10 gives "1e+23". 5e-324 reads back from both 4e-324 and
    // 5e-324, and the nearer one must win. 123456789012345680000.0 is shorter in fixed form and is
    // written with its exact digits, 123456789012345683968.
    const std::vector<double> cases = {0.0,
                                       -0.0,
                                       1,
                                       -1,
                                       0.1,
                                       0.2,
                                       0.3,
                                       1.0 / 3,
                                       2.0 / 3,
                                       1e21,
                                       1e22,
                                       1e23,
                                       123456789012345680000.0,
                                       1e-5,
                                       1e-6,
                                       1e-7,
                                       1.5e-7,
                                       1234.5,
                                       100,
                                       1e15,
                                       1e16,
                                       1e17,
                                       9007199254740993.0,
                                       5e-324,
                                       tiny,
                                       max,
                                       -max,
                                       std::numeric_limits<double>::min(),
                                       1700000000000.0,
                                       0.000123,
                                       12.9,
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       9.5367431640625e-07,
                                       4.35e-05,
                                       2.5e+25};
    for (double v : cases) {
        SCOPED_TRACE(standard_text(v));
        // Comparing texts rather than numbers lets NaN match itself and keeps "-0" distinct from
        // "0".
        EXPECT_EQ(portable_text(v), standard_text(v));
    }
    // Powers of two, where the interval that reads back is lopsided.
    for (int e = -1074; e <= 1023; ++e) {
        // ldexp is exact over this whole range, from the smallest subnormal at -1074 to the top
        // binade at 1023.
        const double v = std::ldexp(1.0, e);
        ASSERT_EQ(portable_text(v), standard_text(v)) << "2^" << e;
    }
}

TEST(RealText, WritesWhatTheStandardLibraryWritesForRandomValues) {
    // The fixed seed makes the generator repeat the same bit patterns, so a failure can be
    // reproduced.
    std::mt19937_64 gen(20261225);
    std::uniform_real_distribution<double> scores(-1e6, 1e6);
    for (int i = 0; i < 100000; ++i) {
        // Any bit pattern (every exponent), and the everyday magnitudes the game stores.
        double v = std::bit_cast<double>(gen());
        // An exponent field of all ones means infinity or NaN, about one pattern in 2048; the
        // edge-value test handles those. The skip also drops this round's everyday value.
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(portable_text(v), standard_text(v)) << "bits " << std::bit_cast<std::uint64_t>(v);
        // Rounds to hundredths, so 1234.567 becomes 1234.57, the double nearest a short decimal.
        v = std::round(scores(gen) * 100) / 100;
        ASSERT_EQ(portable_text(v), standard_text(v));
    }
}

TEST(RealText, ReportsABufferTooSmall) {
    char buffer[3];
    // 0.125 needs five characters as "0.125", its shorter form, and the buffer holds three.
    auto [end, ec] = real_text_detail::to_chars(buffer, buffer + sizeof buffer, 0.125);
    EXPECT_EQ(ec, std::errc::value_too_large);
    // On overflow the returned pointer is the end of the buffer, not the place where writing
    // stopped.
    EXPECT_EQ(end, buffer + sizeof buffer);
}

// Real selects the overload, and so strtof or strtod inside the portable reader.
template <class Real>
void expect_same_reading(const std::string& text) {
    SCOPED_TRACE("\"" + text + "\"");
    const char* first = text.data();
    const char* last = first + text.size();
    // Both start from the same marker, so a reader that changes its output on an error shows up as
    // a mismatch in the final comparison.
    Real ours = 42, theirs = 42;
    const auto a = real_text_detail::from_chars(first, last, ours);
    const auto b = std::from_chars(first, last, theirs, std::chars_format::general);
    EXPECT_EQ(a.ec, b.ec);
    // Offsets print as readable numbers on a failure. They also pin how much was consumed: 0 for
    // invalid text, the full number's length when it is out of range.
    EXPECT_EQ(a.ptr - first, b.ptr - first);
    // NaN is unequal to itself, so it needs its own check.
    if (std::isnan(theirs)) {
        EXPECT_TRUE(std::isnan(ours));
    } else {
        EXPECT_EQ(ours, theirs);
    }
}

TEST(RealText, ReadsWhatTheStandardLibraryReads) {
    // Many entries test where reading stops: "1e+" ends after the 1 because the exponent has no
    // digits, "0x10" reads as 0 and stops at the x, "infinit" matches only "inf", and "nan("
    // leaves the unclosed parenthesis.
    const std::vector<std::string> cases = {"0",
                                            "-0",
                                            "1",
                                            "-1",
                                            "12.9",
                                            "1e3",
                                            "1E3",
                                            "1e+3",
                                            "1e-3",
                                            ".5",
                                            "5.",
                                            "-.5",
                                            ".",
                                            "-",
                                            "",
                                            "+1",
                                            " 1",
                                            "1 ",
                                            "abc",
                                            "1e",
                                            "1e+",
                                            "1e-x",
                                            "1.5e-07",
                                            "0x10",
                                            "inf",
                                            "-inf",
                                            "INF",
                                            "infinity",
                                            "infinit",
                                            "nan",
                                            "NaN",
                                            "nan(123)",
                                            "nan(",
                                            "1e400",
                                            "-1e400",
                                            "1e-400",
                                            "4.9e-324",
                                            "1e-310",
                                            "1700000000000",
                                            "123abc",
                                            "1.2.3",
                                            "9007199254740993",
                                            "0.1",
                                            "3.4028235e38",
                                            "3.5e38",
                                            "1e-46",
                                            "00012",
                                            "1_000"};
    for (const std::string& text : cases) {
        expect_same_reading<double>(text);
        // The narrower range changes some outcomes: "3.5e38" and "1e-46" are ordinary doubles but
        // out of range as floats.
        expect_same_reading<float>(text);
    }
}

}  // namespace
}  // namespace tavrik
