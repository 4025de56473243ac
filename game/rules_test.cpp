// Placement rules without a screen: empty holes skip claimed ones, only rows of real colours are
// complete, the release table picks its first matching line, and the clock's texts.
#include "game/rules.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "game/time_text.h"

namespace tavrik::game {
namespace {

// Puts the cells in row 3 and makes it the current row. The colour and attempt counts are derived
// from colorNum, so the default of 4 pegs gives a game of 6 colours.
core::Session session_with_row(const core::Pegs& row, int colorNum = 4) {
    core::Session s;
    s.colorNum = colorNum;
    s.totalColor = core::get_total_color(colorNum);
    s.maxGuess = core::get_max_guess(colorNum);
    s.own.rows = 3;
    s.own.guesses[3] = row;
    return s;
}

TEST(Rules, EmptyHoleAndCompleteRow) {
    struct Case {
        core::Pegs row;
        // The expected index of the first empty hole; 4, the row's length, means there is none.
        int empty;
        bool complete;
    };
    // The case 0,-2,3,-2 keeps the two questions apart: no hole is empty, since -2 is claimed, yet
    // the row is not complete because two pegs have not landed.
    const Case cases[] = {
        {{-1, -1, -1, -1}, 0, false}, {{-2, -2, -1, -1}, 2, false},  // claimed holes are not empty
        {{0, -2, 3, -2}, 4, false},  // nothing empty, yet not complete
        {{0, 1, -1, 5}, 2, false},    {{0, 1, 2, 5}, 4, true},
        {{0, 1, 2, 6}, 4, false},  // colour 6 does not exist with 6 colours
        {{0, 1, 2, -7}, 4, false},
    };
    for (const Case& c : cases) {
        core::Session s = session_with_row(c.row);
        SCOPED_TRACE(::testing::Message()
                     << c.row[0] << "," << c.row[1] << "," << c.row[2] << "," << c.row[3]);
        EXPECT_EQ(get_empty_hole_index(s, 3), c.empty);
        EXPECT_EQ(is_row_complete(s, 3), c.complete);
        // Preset to the opposite of the expected value, so check_holes has to write the flag in
        // both directions to pass.
        s.submitReady = 1 - c.complete;
        check_holes(s, 3);
        EXPECT_EQ(s.submitReady, c.complete ? 1 : 0);
    }
    core::Session s = session_with_row({-1, -1, -1, -1});
    // Rows -1 and 20 lie just outside the table, so the answer has to come before any lookup. It
    // is colorNum, the same as for a full row.
    EXPECT_EQ(get_empty_hole_index(s, -1), 4);
    EXPECT_EQ(get_empty_hole_index(s, 20), 4);
    EXPECT_FALSE(is_row_complete(s, 20));
}

TEST(Rules, ReleaseTableFirstMatchingLine) {
    using A = ReleaseAction;
    using H = HoleUnder;
    using O = OtherPeg;
    struct Case {
        PegRole peg;
        H hole;
        O other;
        bool tap;
        A want;
    };
    // `tap` is set in some lines where it must not matter: a tapped tray peg over nothing still
    // returns to the tray, and a tapped row peg over the tray is taken out. A tray peg over a
    // taken hole returns even with a row peg beside it, so it does not swap.
    const Case cases[] = {
        {PegRole::tray, H::tray, O::none, true, A::send_to_first_empty},
        {PegRole::tray, H::tray, O::none, false, A::return_to_tray},
        {PegRole::row, H::tray, O::none, true, A::take_out},
        {PegRole::row, H::row_empty, O::none, false, A::move_to_hole},
        {PegRole::tray, H::row_empty, O::none, false, A::place_in_hole},
        {PegRole::row, H::row_taken, O::row, false, A::swap},
        {PegRole::row, H::row_taken, O::tray, false, A::back_to_own_hole},
        {PegRole::row, H::row_taken, O::none, true, A::take_out},
        {PegRole::tray, H::row_taken, O::row, false, A::return_to_tray},
        {PegRole::row, H::none, O::none, false, A::take_out},
        {PegRole::tray, H::none, O::none, true, A::return_to_tray},
    };
    for (const Case& c : cases) {
        // The enums print as their positions: peg 0 is tray and 1 is row; hole 0 is none, 1 tray,
        // 2 row_empty and 3 row_taken.
        SCOPED_TRACE(::testing::Message()
                     << "peg " << static_cast<int>(c.peg) << " hole " << static_cast<int>(c.hole)
                     << " other " << static_cast<int>(c.other) << " tap " << c.tap);
        EXPECT_EQ(decide_release(c.peg, c.hole, c.other, c.tap), c.want);
    }
}

TEST(TimeText, FieldsAndClock) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    // 3725 is 1 x 3600 + 2 x 60 + 5. Hours are not wrapped at a day or cut to two digits, so
    // 360000 gives 100, and a negative time reads as zero.
    const Case cases[] = {{0, "00:00:00"},    {59, "00:00:59"},      {125, "00:02:05"},
                          {3725, "01:02:05"}, {360000, "100:00:00"}, {-5, "00:00:00"}};
    for (const Case& c : cases) EXPECT_EQ(clock_text(c.seconds), c.text) << c.seconds;
    core::Session s;
    s.own.time = 3725;
    s.opponent.time = 61;
    // The second argument picks the side: 1 reads own.time, 2 reads opponent.time.
    EXPECT_EQ(get_time_string(s, 1), (std::array<std::string, 3>{"01", "02", "05"}));
    EXPECT_EQ(get_time_string(s, 2), (std::array<std::string, 3>{"00", "01", "01"}));
    // Here the input is in minutes and the fields are hours and minutes: 1439 is 23 x 60 + 59.
    EXPECT_EQ(get_time_minute_string(1439), (std::array<std::string, 2>{"23", "59"}));
    EXPECT_EQ(get_time_minute_string(6000), (std::array<std::string, 2>{"100", "00"}));
    // Milliseconds become whole minutes: 28'333'334 x 60'000 is 1'700'000'040'000, and the 19'999
    // left over are dropped.
    EXPECT_EQ(get_time_minute(core::FakeClock(1'700'000'059'999)), 28'333'334);
    // Only a lowercase first letter changes; a capital, a digit and an empty string come back as
    // they were.
    EXPECT_EQ(uppercase_string("anna"), "Anna");
    EXPECT_EQ(uppercase_string("Bob"), "Bob");
    EXPECT_EQ(uppercase_string(""), "");
    EXPECT_EQ(uppercase_string("1st"), "1st");
}

}  // namespace
}  // namespace tavrik::game
