// ISO weeks, table rows and their order.
#include "server/ranked/tables.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "protocol/ranked.h"

namespace tavrik::server::ranked {

namespace {

namespace p = protocol;

// Turns moments into ISO week keys, and moves ranking rows between stored JSON, memory and
// answers. A time in milliseconds becomes a day number, then the Thursday of its week, and that
// Thursday's civil year and distance from January 1 give the key. A row comes in through row_of,
// takes one game in with_result and goes back out through stored_row, on which answer_row builds.
// The functions work on their arguments alone and share no state.
constexpr std::int64_t k_day_ms = 86400000;

// Days since 1970-01-01 to the civil date (Howard Hinnant's algorithm).
void civil_of(std::int64_t days, int& year, int& month, int& day) {
    // Moves day 0 to 0000-03-01, so the leap day is the last day of a counted year and eras of
    // 146097 days (400 years) repeat exactly.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 0 (1970-01-01) gives doy 306 and mp 10, hence January, and
    // the year goes up by one because January closes the March-based year 1969.
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The inverse of civil_of, with the same March-based year: 1970-01-01 becomes year 1969, doy 306,
// and comes out as 0.
std::int64_t days_of(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Rounds down where plain division rounds toward zero, so -1 ms falls in day -1 and not in day 0.
// `b` must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

std::string iso_week_key(std::int64_t ms) {
    const std::int64_t days = floor_div(ms, k_day_ms);
    // 1970-01-01 was a Thursday: weekday 1 (Monday) to 7.
    const std::int64_t weekday = ((days + 3) % 7 + 7) % 7 + 1;
    // A week belongs to the year of its Thursday. Monday 20451 (2025-12-29) leads to Thursday
    // 20454 (2026-01-01), so its key says 2026.
    const std::int64_t thursday = days - weekday + 4;
    int year = 0, month = 0, day = 0;
    civil_of(thursday, year, month, day);
    // The first Thursday is at most 6 days after January 1, so the division gives 0 for it, and
    // week 1.
    const std::int64_t week = (thursday - days_of(year, 1, 1)) / 7 + 1;
    char text[16];
    std::snprintf(text, sizeof text, "%04d-W%02d", year, static_cast<int>(week));
    return text;
}

// Checks the length before it indexes. The year is not consulted, so W53 passes even for a year of
// 52 weeks.
bool is_week_key(std::string_view text) {
    if (text.size() != 8 || text[4] != '-' || text[5] != 'W') return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 6u, 7u})
        if (text[i] < '0' || text[i] > '9') return false;
    const int week = (text[6] - '0') * 10 + (text[7] - '0');
    return week >= 1 && week <= 53;
}

TableRow row_of(const std::string& uid, const Json& stored) {
    TableRow row;
    row.uid = uid;
    if (!stored.is_object()) return row;
    // A key that is absent or holds another type counts as 0, and a fraction is cut off.
    auto number = [&](std::string_view key) -> std::int64_t {
        auto it = stored.find(key);
        return it != stored.end() && it->is_number() ? it->get<std::int64_t>() : 0;
    };
    auto text = [&](std::string_view key) -> std::string {
        auto it = stored.find(key);
        return it != stored.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    row.name = text(p::k_row_name);
    row.photo = text(p::k_row_photo);
    row.points = number(p::k_row_points);
    row.wins = number(p::k_row_wins);
    row.draws = number(p::k_row_draws);
    row.losses = number(p::k_row_losses);
    row.games = number(p::k_row_games);
    row.rating = number(p::k_row_rating);
    return row;
}

Json stored_row(const TableRow& row) {
    return Json{{p::k_row_name, row.name},     {p::k_row_photo, row.photo},
                {p::k_row_points, row.points}, {p::k_row_wins, row.wins},
                {p::k_row_draws, row.draws},   {p::k_row_losses, row.losses},
                {p::k_row_games, row.games},   {p::k_row_rating, row.rating}};
}

TableRow with_result(TableRow row, double score, std::int64_t rating) {
    ++row.games;
    // The limits lie midway between the scores 0, 0.5 and 1, so no double is compared for
    // equality.
    if (score > 0.75) {
        ++row.wins;
        row.points += 2;
    } else if (score > 0.25) {
        ++row.draws;
        row.points += 1;
    } else {
        ++row.losses;
    }
    row.rating = rating;
    return row;
}

void sort_rows(std::vector<TableRow>& rows, TableKind kind) {
    // Negated fields sort high to low inside an ascending tuple. The uid comes last to settle
    // ties, as std::sort does not keep equal rows in their order.
    std::sort(rows.begin(), rows.end(), [kind](const TableRow& a, const TableRow& b) {
        if (kind == TableKind::week)
            return std::make_tuple(-a.points, -a.wins, a.games, -a.rating, a.uid) <
                   std::make_tuple(-b.points, -b.wins, b.games, -b.rating, b.uid);
        return std::make_tuple(-a.rating, -a.games, a.uid) <
               std::make_tuple(-b.rating, -b.games, b.uid);
    });
}

Json answer_row(const TableRow& row, std::size_t place) {
    Json out = stored_row(row);
    out[std::string(p::k_row_place)] = place;
    out[std::string(p::k_row_uid)] = row.uid;
    return out;
}

}  // namespace tavrik::server::ranked
