// GameRecord: one stored game of the game list with its 19 keys, and the value type of its fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"

namespace tavrik::core {

// One stored field. Stored games hold JSON strings, except that "gameExpiry" and "oppTrophy" are
// sometimes JSON numbers; the value remembers which kind it was so a store writes back what it
// read. Readers take the number value of either kind.
class FieldValue {
public:
    enum class Kind : std::uint8_t { text, number };

    FieldValue() = default;
    FieldValue(std::string text) : m_text(std::move(text)) {}
    FieldValue(const char* text) : m_text(text) {}
    // Numbers must say which stored kind they are: int_text() or from_number(). (Without this,
    // `record.gameOn = 0` would compile as a null text pointer.)
    template <class T>
    requires std::is_arithmetic_v<T> FieldValue(T)
    = delete;

    static FieldValue from_number(double number);
    // An integer written as its decimal text, the usual form of numeric fields.
    static FieldValue int_text(std::int64_t value);

    Kind kind() const { return m_kind; }
    bool is_number() const { return m_kind == Kind::number; }
    bool is_text() const { return m_kind == Kind::text; }

    // The text of a text value; "" for a number (use to_text() for either).
    const std::string& text() const { return m_text; }
    // The number of a number value; 0 for a text (use read_int() for either).
    double number() const { return m_number; }

    // Text as stored, or the number in decimal (integers without a fraction).
    std::string to_text() const;

    // The integer value of either kind: numbers are truncated, text is read by parse_number.
    // Garbage is a parse error.
    Result<std::int64_t> read_int() const;
    // read_int() with garbage read as 0.
    std::int64_t as_int() const { return read_int().value_or(0); }

    bool operator==(const FieldValue&) const = default;

private:
    Kind m_kind = Kind::text;
    std::string m_text;
    double m_number = 0;
};

// The stored form of one game. Members are named after the stored keys. Fields ending in 1 are
// always the local player's side, fields ending in 2 the opponent's.
struct GameRecord {
    FieldValue id;          // game id
    FieldValue type;        // "0" Classic, "1" Common, "2" X-Change
    FieldValue color;       // code length "4".."8"
    FieldValue gameExpiry;  // ms since 1970, "-1" for never; text or number
    FieldValue rematch;     // "0", or n for the n-th rematch
    FieldValue p1;          // local player's uid
    FieldValue puzzle1;     // code the local player must break; "" while not known
    FieldValue progress1;   // local player's progress string
    FieldValue time1;       // local player's seconds of play
    FieldValue status1;     // local player's state code
    FieldValue p2;          // opponent's uid; "" in Classic and while waiting
    FieldValue puzzle2;     // code the opponent must break
    FieldValue progress2;   // opponent's progress string
    FieldValue time2;       // opponent's seconds of play
    FieldValue status2;     // opponent's state code ("2" in Classic)
    FieldValue gameOn;      // "1" both players present, "0" waiting
    FieldValue oppPhoto;    // opponent's picture address
    FieldValue oppName;     // opponent's display name
    FieldValue oppTrophy;   // opponent's trophies; text or number

    // The field stored under `key`, or nullptr for a key that is not one of the 19.
    FieldValue* field(std::string_view key);
    const FieldValue* field(std::string_view key) const;
    // Sets the field under `key`; false (and no change) for an unknown key.
    bool set(std::string_view key, FieldValue value);

    bool operator==(const GameRecord&) const = default;
};

inline constexpr std::size_t k_game_record_key_count = 19;

// The 19 keys in their stored order, for walking a record generically.
inline constexpr std::array<std::string_view, k_game_record_key_count> k_game_record_keys = {
    "id",        "type",   "color",    "gameExpiry", "rematch",  "p1",        "puzzle1",
    "progress1", "time1",  "status1",  "p2",         "puzzle2",  "progress2", "time2",
    "status2",   "gameOn", "oppPhoto", "oppName",    "oppTrophy"};

// The field at position i of k_game_record_keys (i below 19).
FieldValue& field_at(GameRecord& record, std::size_t i);
const FieldValue& field_at(const GameRecord& record, std::size_t i);

// The in-memory game list.
using GameTable = std::vector<GameRecord>;

// The entry whose id equals `id` exactly (compared as text, so a game is never mistaken for its
// rematch, whose id it prefixes); nullptr when there is none.
const GameRecord* find_game(const GameTable& table, std::string_view id);
GameRecord* find_game(GameTable& table, std::string_view id);

}  // namespace tavrik::core
