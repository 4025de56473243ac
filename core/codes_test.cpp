// Tests of splitting, code and progress strings.
#include "core/codes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/test_util.h"

namespace tavrik::core {
namespace {

// Checks splitting, code parsing and progress parsing, mostly through tables whose rows pair a
// text with its expected outcome. Accepted codes and progress strings are also written back and
// must give the same text, which ties the readers to the writers. Rejected rows check that parsing
// fails, not which error kind comes back. The last tests cover what read_progress keeps when a
// text is too long or damaged part of the way through.
TEST(Split, SlotSemanticsTable) {
    struct Case {
        const char* text;
        std::array<const char*, 4> expected;  // slots start as "x"
        std::size_t pieces;
    };
    const Case cases[] = {
        {"3,0,5", {"3", "0", "5", "x"}, 3},
        {"12,345", {"12", "345", "x", "x"}, 2},
        {"", {"x", "x", "x", "x"}, 0},     // an empty text touches nothing
        {"3,", {"3", "x", "x", "x"}, 2},   // a trailing separator leaves the next slot
        {"3,,5", {"3", "", "5", "x"}, 3},  // two separators store an empty piece
        {",7", {"", "7", "x", "x"}, 2},
        {",", {"", "x", "x", "x"}, 2},
        {"1,2,3,4,5,6", {"1", "2", "3", "4"}, 6},  // pieces past the last slot are dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        // Fresh slots for each row. The "x" tells a slot that was never written from one that had
        // an empty piece stored in it.
        std::array<std::string, 4> slots = {"x", "x", "x", "x"};
        EXPECT_EQ(split(c.text, ',', slots), c.pieces);
        for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], c.expected[i]) << i;
    }
}

TEST(Split, LongPieceIsStoredWhole) {
    const std::string long_piece(200000, '7');  // one piece, no separator: stays linear
    std::array<std::string, 2> slots = {"x", "x"};
    // The joined text is a temporary that is gone after this statement; the slots can be checked
    // afterwards because they are strings holding their own copies.
    EXPECT_EQ(split(long_piece + ",1", ',', slots), 2u);
    EXPECT_EQ(slots[0], long_piece);
    EXPECT_EQ(slots[1], "1");
}

TEST(Split, RealStoresNumbersAndKeepsUntouchedSlots) {
    std::array<int, 5> slots = {9, 9, 9, 9, 9};
    // The trailing comma opens a fourth piece that is counted but not stored, so slot 3 keeps its
    // 9.
    EXPECT_EQ(split_real("3,0,15,", ',', slots), 4u);
    EXPECT_EQ(slots, (std::array<int, 5>{3, 0, 15, 9, 9}));
    slots = {9, 9, 9, 9, 9};
    split_real("2,,x,4.7", ',', slots);  // empty and garbage pieces read as 0, decimals truncate
    EXPECT_EQ(slots, (std::array<int, 5>{2, 0, 0, 4, 9}));
    std::array<int, 2> small = {1, 1};
    // The return value counts the pieces in the text, not those stored: four are reported though
    // only 5 and 6 fit.
    EXPECT_EQ(split_real("5:6:7:8", ':', small), 4u);
    EXPECT_EQ(small, (std::array<int, 2>{5, 6}));
}

TEST(Progress, CountsGuesses) {
    EXPECT_EQ(count_guesses(""), 0);
    EXPECT_EQ(count_guesses("0,1,2,3"), 1);  // no ":" but not empty: one guess
    EXPECT_EQ(count_guesses("0,1,2,3:3,3,1,0"), 2);
}

TEST(ParseCode, AcceptsExactlyWellFormedCodes) {
    struct Case {
        const char* text;
        int length, colours;
        const char* expected;  // digits, or nullptr for a rejection
    };
    const Case cases[] = {
        {"3,0,5,5", 4, 6, "3055"},
        {"0,0,0,0", 4, 6, "0000"},
        {"8,7,6,5,4,3,2,1", 8, 9, "87654321"},
        {"1", 1, 2, "1"},
        {"3,0,5", 4, 6, nullptr},      // too short
        {"3,0,5,5,1", 4, 6, nullptr},  // too long
        {"3,0,6,5", 4, 6, nullptr},    // colour out of range
        {"3,0,9,5", 4, 9, nullptr},
        {"3,0,a,5", 4, 6, nullptr},   // not a digit
        {"3,0,-1,5", 4, 6, nullptr},  // an empty hole is not a colour
        {"3,,5,5", 4, 6, nullptr},    // empty piece
        {"3,0,5,5,", 4, 6, nullptr},  // trailing separator
        {",3,0,5,5", 4, 6, nullptr},
        {"3,0,55", 4, 6, nullptr},  // two digits in one position
        {"03,0,5,5", 4, 6, nullptr},
        {"3 ,0,5,5", 4, 6, nullptr},  // no spaces
        {"3;0;5;5", 4, 6, nullptr},
        {"3055", 4, 6, nullptr},
        {"", 4, 6, nullptr},
        {"1,2,3,4", 0, 6, nullptr},  // shape out of range
        {"1,2,3,4", 4, 10, nullptr},
        {"1,2,3,4,1,2,3,4,1", 9, 9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" as " + std::to_string(c.length) + " of " +
                     std::to_string(c.colours));
        Result<Pegs> r = parse_code(c.text, c.length, c.colours);
        if (c.expected) {
            // Must stop the test on failure, because the lines below take the value out of the
            // result.
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r.value(), pegs_of(c.expected));
            // An exact match is possible because each accepted code has a single spelling: leading
            // zeros, spaces and trailing commas are all rejected.
            EXPECT_EQ(code_to_string(r.value(), c.length), c.text);  // round trip
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_FALSE(r.error().message.empty());
        }
    }
}

TEST(ParseProgress, RoundTripsAndRejectsMalformedText) {
    struct Case {
        const char* text;
        int guesses;  // -1: rejected
    };
    const Case cases[] = {
        {"", 0},
        {"0,1,2,3", 1},
        {"0,1,2,3:3,3,1,0", 2},
        {"5,5,5,5:0,0,0,0:1,2,3,4", 3},
        {":", -1},
        {"0,1,2,3:", -1},
        {":0,1,2,3", -1},
        {"0,1,2,3::3,3,1,0", -1},
        {"0,1,2,3:3,3,1", -1},
        {"0,1,2,3:3,3,1,6", -1},
        {"0,1,2,3,3,3,1,0", -1},
        {"0,1,2,3;3,3,1,0", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Every row is read as 4 pegs of 6 colours, at most 12 guesses. So "0,1,2,3:3,3,1,6" fails
        // on colour 6, and eight digits joined only by commas fail as one code that is too long.
        Result<std::vector<Pegs>> r = parse_progress(c.text, 4, 6, 12);
        if (c.guesses < 0) {
            EXPECT_FALSE(r.ok());
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(static_cast<int>(r->size()), c.guesses);
        // Compared only for accepted rows, since count_guesses does not validate: it would report
        // 2 for the rejected ":".
        EXPECT_EQ(count_guesses(c.text), c.guesses);
        EXPECT_EQ(progress_to_string(r.value(), 4), c.text);
    }
}

TEST(ParseProgress, HugeProgressIsRejectedAndReadOnlyUpToTheLimit) {
    std::string text;
    for (int i = 0; i < 500; ++i) append_guess(text, pegs_of("1234"), 4);
    EXPECT_FALSE(parse_progress(text, 4, 6, 12).ok());

    const ProgressRead read = read_progress(text, 4, 6, 12);
    // Reading stops when the thirteenth guess comes up, with twelve kept. The message still names
    // 500 because the total is counted over the whole text.
    EXPECT_EQ(read.guesses.size(), 12u);
    ASSERT_TRUE(read.error.has_value());
    EXPECT_NE(read.error->message.find("500"), std::string::npos) << read.error->message;
}

TEST(ParseProgress, ReadKeepsTheGuessesBeforeTheFirstBadOne) {
    const ProgressRead read = read_progress("0,1,2,3:1,1,2,2:1,x,2,2:0,0,0,0", 4, 6, 12);
    // The third guess has an "x" in it and ends the reading, so the valid fourth one, "0,0,0,0",
    // is not picked up.
    ASSERT_EQ(read.guesses.size(), 2u);
    EXPECT_EQ(read.guesses[1], pegs_of("1122"));
    ASSERT_TRUE(read.error.has_value());
    EXPECT_NE(read.error->message.find("guess 3"), std::string::npos) << read.error->message;

    const ProgressRead clean = read_progress("0,1,2,3", 4, 6, 12);
    // An unset error is how a caller knows that the whole text was read.
    EXPECT_FALSE(clean.error.has_value());
    EXPECT_EQ(clean.guesses.size(), 1u);
}

}  // namespace
}  // namespace tavrik::core
