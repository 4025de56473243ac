// GameRecord field access by key and the text/number field value.
#include "core/game_record.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include "base/real_text.h"
#include "core/number.h"

namespace tavrik::core {
namespace {

using Member = FieldValue GameRecord::*;

// In the order of k_game_record_keys.
constexpr std::array<Member, k_game_record_key_count> k_members = {
    &GameRecord::id,        &GameRecord::type,    &GameRecord::color,    &GameRecord::gameExpiry,
    &GameRecord::rematch,   &GameRecord::p1,      &GameRecord::puzzle1,  &GameRecord::progress1,
    &GameRecord::time1,     &GameRecord::status1, &GameRecord::p2,       &GameRecord::puzzle2,
    &GameRecord::progress2, &GameRecord::time2,   &GameRecord::status2,  &GameRecord::gameOn,
    &GameRecord::oppPhoto,  &GameRecord::oppName, &GameRecord::oppTrophy};

// The position found here also indexes k_members, so the two tables must keep the same order; a
// swapped pair would silently read and write the wrong field.
int key_index(std::string_view key) {
    for (std::size_t i = 0; i < k_game_record_keys.size(); ++i) {
        if (k_game_record_keys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

FieldValue FieldValue::from_number(double number) {
    FieldValue v;
    v.m_kind = Kind::number;
    v.m_number = number;
    return v;
}

FieldValue FieldValue::int_text(std::int64_t value) {
    return FieldValue(std::to_string(value));
}

std::string FieldValue::to_text() const {
    if (m_kind == Kind::text) return m_text;
    // Whole numbers are written without a fraction or exponent, so 3.0 becomes "3". The bound
    // stays just below the largest 64-bit integer, about 9.22e18, because casting a larger double
    // would be undefined.
    if (std::isfinite(m_number) && m_number == std::trunc(m_number) &&
        std::fabs(m_number) < 9.2e18) {
        return std::to_string(static_cast<std::int64_t>(m_number));
    }
    char buffer[64];
    auto [end, ec] = real_to_chars(buffer, buffer + sizeof buffer, m_number);
    // A failed conversion yields an empty text, not an error.
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

Result<std::int64_t> FieldValue::read_int() const {
    if (m_kind == Kind::number) {
        // Infinity and NaN have no integer value, so they are refused before truncation.
        if (!std::isfinite(m_number)) return make_error(ErrorKind::parse, "number is not finite");
        return truncate_number(m_number);
    }
    return parse_number(m_text);
}

FieldValue* GameRecord::field(std::string_view key) {
    const int i = key_index(key);
    return i < 0 ? nullptr : &(this->*k_members[static_cast<std::size_t>(i)]);
}

const FieldValue* GameRecord::field(std::string_view key) const {
    const int i = key_index(key);
    return i < 0 ? nullptr : &(this->*k_members[static_cast<std::size_t>(i)]);
}

bool GameRecord::set(std::string_view key, FieldValue value) {
    FieldValue* f = field(key);
    // An unknown key leaves the record unchanged, and the false result is the only sign of it.
    if (!f) return false;
    *f = std::move(value);
    return true;
}

FieldValue& field_at(GameRecord& record, std::size_t i) {
    // The index is the same as in k_game_record_keys, so a loop over that table can pair each key
    // with its field. The assert is compiled out when NDEBUG is defined, so keeping the index in
    // range is the caller's duty.
    assert(i < k_members.size() && "field_at: the index must be below k_game_record_key_count");
    return record.*k_members[i];
}

const FieldValue& field_at(const GameRecord& record, std::size_t i) {
    assert(i < k_members.size() && "field_at: the index must be below k_game_record_key_count");
    return record.*k_members[i];
}

const GameRecord* find_game(const GameTable& table, std::string_view id) {
    for (const GameRecord& r : table) {
        // A text id is compared in place, without building a string; a numeric id is compared by
        // its written form, so the number 12 matches "12". With duplicate ids the first record
        // wins.
        if (r.id.is_text() ? r.id.text() == id : r.id.to_text() == id) return &r;
    }
    return nullptr;
}

GameRecord* find_game(GameTable& table, std::string_view id) {
    // Casting const away is sound because the table came in as non-const; the result points into
    // the table, so changes through it reach the stored record.
    return const_cast<GameRecord*>(find_game(static_cast<const GameTable&>(table), id));
}

}  // namespace tavrik::core
