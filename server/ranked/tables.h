// The ranked tables as pure functions: the UTC ISO week of a moment, a table row moved by one
// result, and the order of a table's rows with their places.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrik::server::ranked {

using Json = nlohmann::json;

// "2026-W05": the ISO week (weeks from Monday; week 1 holds the year's first Thursday) of the
// UTC day `ms` falls in.
std::string iso_week_key(std::int64_t ms);
// Whether `text` is such a key ("YYYY-Www", week 01 to 53).
bool is_week_key(std::string_view text);

// One row of a table, as ranked_tables keeps it (protocol/ranked.h).
struct TableRow {
    std::string uid;
    std::string name;
    std::string photo;
    std::int64_t points = 0;
    std::int64_t wins = 0;
    std::int64_t draws = 0;
    std::int64_t losses = 0;
    std::int64_t games = 0;
    std::int64_t rating = 0;
    bool operator==(const TableRow&) const = default;
};

TableRow row_of(const std::string& uid, const Json& stored);
// The stored form: without "uid" (its key) and "place".
Json stored_row(const TableRow& row);
// The row after one more result: `score` 1 a win, 0.5 a draw, 0 a loss; `rating` the rating
// after it, rounded.
TableRow with_result(TableRow row, double score, std::int64_t rating);

enum class TableKind { week, all };
// Best first: a week by points, then wins, then fewer games, then rating; all time by rating,
// then games; then uid.
void sort_rows(std::vector<TableRow>& rows, TableKind kind);
// The answer's row, with its place (from 1).
Json answer_row(const TableRow& row, std::size_t place);

}  // namespace tavrik::server::ranked
