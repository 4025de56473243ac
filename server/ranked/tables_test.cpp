// ISO week keys and the order of table rows.
#include "server/ranked/tables.h"

#include <gtest/gtest.h>

namespace tavrik::server::ranked {
namespace {

std::int64_t ms_of(int days_since_1970, int hour = 12) {
    return (static_cast<std::int64_t>(days_since_1970) * 24 + hour) * 3600 * 1000;
}

TEST(RankedTables, WeeksAreIsoWeeksOfTheUtcDay) {
    struct Case {
        int days;  // since 1970-01-01
        int hour;
        const char* week;
    };
    const Case cases[] = {
        {0, 12, "1970-W01"},      // Thursday 1970-01-01
        {3, 12, "1970-W01"},      // Sunday 1970-01-04
        {4, 0, "1970-W02"},       // Monday 1970-01-05, just after midnight
        {20450, 23, "2025-W52"},  // Sunday 2025-12-28, late
        {20451, 0, "2026-W01"},   // Monday 2025-12-29: the week of 2026's first Thursday
        {20454, 12, "2026-W01"},  // Thursday 2026-01-01
        {20481, 12, "2026-W05"},  // Wednesday 2026-01-28
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(iso_week_key(ms_of(c.days, c.hour)), c.week);
    }
    // 2020 had 53 weeks: Thursday 2020-12-31 is in 2020-W53, Sunday 2021-01-03 too.
    EXPECT_EQ(iso_week_key(ms_of(18627)), "2020-W53");
    EXPECT_EQ(iso_week_key(ms_of(18630)), "2020-W53");
    EXPECT_EQ(iso_week_key(ms_of(18631)), "2021-W01");

    for (const char* good : {"2026-W01", "2026-W53"}) EXPECT_TRUE(is_week_key(good)) << good;
    for (const char* bad : {"2026-W00", "2026-W54", "2026W01", "2026-w01", "2026-W1", "../x"})
        EXPECT_FALSE(is_week_key(bad)) << bad;
}

TEST(RankedTables, RowsAreOrderedAsEachTableSays) {
    std::vector<TableRow> rows = {
        with_result(with_result({"a"}, 1, 1520), 0, 1490),  // 2 points, 2 games
        with_result({"b"}, 1, 1530),                        // 2 points, 1 game
        with_result({"c"}, 0.5, 1500),                      // 1 point
        with_result(with_result({"d"}, 1, 1600), 1, 1650),  // 4 points
    };
    std::vector<TableRow> week = rows;
    sort_rows(week, TableKind::week);
    std::string order;
    for (const auto& r : week) order += r.uid;
    EXPECT_EQ(order, "dbac");  // b before a: one win each, fewer games
    std::vector<TableRow> all = rows;
    sort_rows(all, TableKind::all);
    order.clear();
    for (const auto& r : all) order += r.uid;
    EXPECT_EQ(order, "dbca");
    EXPECT_EQ(week[0].points, 4);
    EXPECT_EQ(week[2].losses, 1);
}

}  // namespace
}  // namespace tavrik::server::ranked
