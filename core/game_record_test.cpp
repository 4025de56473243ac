// Tests of stored field values, lenient numbers and the record's keys.
#include "core/game_record.h"

#include <gtest/gtest.h>

#include <set>

#include "core/number.h"

namespace tavrik::core {
namespace {

// Pins down how stored text becomes integers and how a game record is reached by key and by id.
// The first test feeds parse_number from a table, and the second reads text and numbers through
// FieldValue. The third walks k_game_record_keys to compare set, field and field_at on one record,
// and the last searches a small table with find_game. The tests share no state, so their order
// does not matter.
TEST(Number, LenientReadTable) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    // "12.9" stops the integer pass at the dot, so the floating-point pass reads it and truncation
    // gives 12. "+-3" needs its own check in parse_number: the plus is stripped by hand, and the
    // "-3" left over would otherwise parse.
    const Case cases[] = {
        {"35", true, 35},
        {"-1", true, -1},
        {"1700000000000", true, 1700000000000},
        {"9007199254740993", true, 9007199254740993},  // past 2^53 stays exact
        {"12.9", true, 12},
        {"-12.9", true, -12},  // truncation, toward zero
        {"1e3", true, 1000},
        {"1.7e12", true, 1700000000000},
        {" 42 ", true, 42},
        {"+7", true, 7},
        {"99999999999999999999", true, INT64_MAX},  // clamped
        {"-99999999999999999999", true, INT64_MIN},
        {"1e400", true, INT64_MAX},
        {"1e-400", true, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
        {"1,2", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"+", false, 0},
        {"+-3", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        Result<std::int64_t> r = parse_number(c.text);
        // ASSERT leaves the test on a mismatch, so value() below is reached only when the result
        // really holds one.
        ASSERT_EQ(r.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.value(), c.value);
        }
    }
    EXPECT_EQ(clamp_to_int(INT64_MAX), INT32_MAX);
    EXPECT_EQ(clamp_to_int(-5), -5);
}

TEST(FieldValue, RemembersItsKindAndReadsEitherAsANumber) {
    const FieldValue text = FieldValue::int_text(1700000000000);
    // This value is below 2^53, so a double holds it exactly and the integer comparison below can
    // demand equality.
    const FieldValue number = FieldValue::from_number(1700000000000.0);
    EXPECT_TRUE(text.is_text());
    EXPECT_TRUE(number.is_number());
    EXPECT_NE(text, number);  // a store writes back the kind it read
    EXPECT_EQ(text.as_int(), number.as_int());
    EXPECT_EQ(text.to_text(), "1700000000000");
    EXPECT_EQ(number.to_text(), "1700000000000");
    EXPECT_EQ(FieldValue::from_number(1012.75).as_int(), 1012);
    EXPECT_EQ(FieldValue::from_number(1012.75).to_text(), "1012.75");
    EXPECT_EQ(FieldValue::from_number(-1).to_text(), "-1");

    const FieldValue garbage("twelve");
    EXPECT_FALSE(garbage.read_int().ok());
    EXPECT_EQ(garbage.as_int(), 0);
    // Infinity must be an error here, although truncate_number alone would clamp it to INT64_MAX.
    EXPECT_FALSE(FieldValue::from_number(std::numeric_limits<double>::infinity()).read_int().ok());
}

TEST(GameRecord, NineteenKeysReachEveryFieldOnce) {
    ASSERT_EQ(k_game_record_keys.size(), 19u);
    GameRecord record;
    std::set<const FieldValue*> fields;
    for (std::size_t i = 0; i < k_game_record_keys.size(); ++i) {
        const std::string_view key = k_game_record_keys[i];
        // Each field gets its own key plus "!", so a key wired to the wrong member shows up in the
        // text checks below.
        ASSERT_TRUE(record.set(key, FieldValue(std::string(key) + "!"))) << key;
        EXPECT_EQ(record.field(key), &field_at(record, i)) << key;
        // The set drops repeated addresses, so 19 entries at the end prove that no two keys share
        // a field.
        fields.insert(record.field(key));
    }
    EXPECT_EQ(fields.size(), 19u);
    EXPECT_EQ(record.id.text(), "id!");
    EXPECT_EQ(record.gameExpiry.text(), "gameExpiry!");
    EXPECT_EQ(record.oppTrophy.text(), "oppTrophy!");
    EXPECT_EQ(record.status2.text(), "status2!");

    EXPECT_EQ(record.field("status"), nullptr);
    const GameRecord before = record;
    // Keys are case-sensitive; the copy taken before shows that a refused set leaves the whole
    // record alone.
    EXPECT_FALSE(record.set("Id", "x"));
    EXPECT_EQ(record, before);
}

TEST(GameRecord, FindGameComparesWholeIds) {
    // The rematch stands before its original, so a search by prefix would wrongly return table[0]
    // for the shorter id.
    GameTable table(3);
    table[0].id = "u1700000000000_1";
    table[1].id = "u1700000000000";
    table[2].id = "u17";
    EXPECT_EQ(find_game(table, "u1700000000000"), &table[1]);
    EXPECT_EQ(find_game(table, "u1700000000000_1"), &table[0]);
    EXPECT_EQ(find_game(table, "u1700"), nullptr);
    EXPECT_EQ(find_game(table, ""), nullptr);
}

}  // namespace
}  // namespace tavrik::core
