// Tests of derived numbers, categories, host keys and epoch time.
#include "core/game_types.h"

#include <gtest/gtest.h>

namespace tavrik::core {
namespace {

// Checks the numbers and names derived from a game's type and length, the host rule on game ids,
// and the time functions. Category text is tested in both directions, built by category and read
// back by parse_category. The epoch tests move a FakeClock by hand, so the rounding cases are
// exact, and one last check uses the real clock.
TEST(GameTypes, LengthTable) {
    struct Case {
        int length, colours, attempts;
    };
    // Lengths 3 and 9 sit just outside the valid range and must give 0 for both numbers.
    const Case cases[] = {{4, 6, 12}, {5, 7, 14}, {6, 8, 16}, {7, 9, 18},
                          {8, 9, 20}, {3, 0, 0},  {9, 0, 0},  {-4, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(get_total_color(c.length), c.colours) << c.length;
        EXPECT_EQ(get_max_guess(c.length), c.attempts) << c.length;
    }
}

TEST(GameTypes, CategoryAndIndex) {
    EXPECT_EQ(category(k_type_xchange, 6), "2_6");
    EXPECT_EQ(category_index(k_type_classic, 4), 0);
    EXPECT_EQ(category_index(k_type_common, 5), 6);
    // The highest index: 2 * 5 + (8 - 4) = 14, the last of 15 categories.
    EXPECT_EQ(category_index(k_type_xchange, 8), 14);
    EXPECT_EQ(category_index(3, 4), -1);  // never an index past the tables
    EXPECT_EQ(category_index(1, 9), -1);

    Result<Category> c = parse_category("1_7");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value(), (Category{k_type_common, 7}));
    // These fail for different reasons: "1_77" and "11_7" are too long, "17" too short, "a_b" has
    // no digits, while "3_4", "1_9" and "1_3" are well formed but out of range.
    for (const char* bad : {"", "1_", "_7", "17", "3_4", "1_9", "1_3", "1_77", "11_7", "a_b"}) {
        EXPECT_FALSE(parse_category(bad).ok()) << bad;
    }
}

TEST(GameTypes, Names) {
    EXPECT_EQ(game_list_label(k_type_classic, 4), "4-Color Classic");
    EXPECT_EQ(game_list_label(k_type_xchange, 8), "8-Color X-Change");
    EXPECT_EQ(type_title(k_type_xchange), "2-Player X-change");
    EXPECT_EQ(type_title(k_type_common), "2-Player Common");
}

TEST(GameTypes, HostIsASubstringTest) {
    const std::string game = "hostUid1700000000000";
    EXPECT_EQ(is_p1_host(game, "hostUid"), 1);
    EXPECT_EQ(is_p1_host(game, "clientUid"), 0);
    // The host of a game hosts every rematch of it, whoever asked for the rematch.
    const std::string rematch = make_rematch_game_id(make_rematch_game_id(game, 1), 2);
    // Each rematch adds its suffix to the previous id, so the host's uid stays in it and the keys
    // below do not change.
    EXPECT_EQ(rematch, "hostUid1700000000000_1_2");
    EXPECT_EQ(get_player_key(rematch, "hostUid"), "p1");
    EXPECT_EQ(get_player_key(rematch, "clientUid"), "p2");
    EXPECT_EQ(get_opponent_key(rematch, "hostUid"), "p1");
    EXPECT_EQ(get_opponent_key(rematch, "clientUid"), "p2");
    EXPECT_EQ(make_classic_game_id("u", 1700000000000), "u1700000000000");
}

TEST(EpochTime, WholeSecondsAndTheSameWithinOneSecond) {
    FakeClock clock(1'700'000'000'999);
    EXPECT_EQ(get_epoch_time(clock, 0), 1'700'000'000'000);
    clock.set_ms(1'700'000'000'000);
    EXPECT_EQ(get_epoch_time(clock, 0), 1'700'000'000'000);
    clock.set_ms(1'700'000'000'500);
    EXPECT_EQ(get_epoch_time(clock, 0), 1'700'000'000'000);
    // The clock's 500 ms are cut before the day of 86,400 seconds is added, so the result still
    // ends on a whole second.
    EXPECT_EQ(get_epoch_time(clock, 86400), 1'700'086'400'000);
    // 500 ms more reaches exactly the next second, where the result must step forward by 1000.
    clock.advance_ms(500);
    EXPECT_EQ(get_epoch_time(clock, 0), 1'700'000'001'000);
    clock.set_ms(-1500);  // floor, not toward zero
    EXPECT_EQ(get_epoch_time(clock, 0), -2000);

    SystemClock system;
    const std::int64_t t = get_epoch_time(system, 0);
    // The real time is unknown here, so only its properties are checked; the lower bound would
    // catch a clock counting in seconds.
    EXPECT_EQ(t % 1000, 0);
    EXPECT_GT(t, 1'600'000'000'000);
}

TEST(Expiry, NeverAndStrictlyEarlier) {
    // -1 is less than 5000, so without its special case a game that never expires would count as
    // expired.
    EXPECT_FALSE(has_expired(k_never_expires, 5000));
    EXPECT_TRUE(has_expired(4000, 5000));
    // An expiry equal to the current time has not passed yet.
    EXPECT_FALSE(has_expired(5000, 5000));
    EXPECT_FALSE(has_expired(6000, 5000));
}

}  // namespace
}  // namespace tavrik::core
