// MapValue: the values a secure map file holds: texts, numbers, lists and maps.
#pragma once

#include <cassert>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavrik::files {

struct MapEntry;

// A text stays a text and a number stays a number through a save and a load: the stores
// rely on that to keep "1" and 1 apart. Numbers are finite doubles; whole numbers up to
// 2^53 in size are exact.
class MapValue {
public:
    enum class Kind { text, number, list, map };
    using List = std::vector<MapValue>;
    using Map = std::vector<MapEntry>;  // in insertion order; keys are unique

    // Defined below MapEntry: constructing the variant needs every alternative complete.
    MapValue();
    MapValue(std::string text);
    MapValue(const char* text);
    MapValue(double number);
    MapValue(int number);
    MapValue(long number);
    MapValue(long long number);
    MapValue(List list);
    MapValue(Map map);

    Kind kind() const { return static_cast<Kind>(m_v.index()); }
    bool is_text() const { return kind() == Kind::text; }
    bool is_number() const { return kind() == Kind::number; }
    bool is_list() const { return kind() == Kind::list; }
    bool is_map() const { return kind() == Kind::map; }

    const std::string& text() const {
        assert(is_text() && "MapValue::text() on another kind: test is_text() first");
        return std::get<std::string>(m_v);
    }
    double number() const {
        assert(is_number() && "MapValue::number() on another kind: test is_number() first");
        return std::get<double>(m_v);
    }
    const List& list() const;
    const Map& map() const;

    friend bool operator==(const MapValue& a, const MapValue& b);

private:
    std::variant<std::string, double, List, Map> m_v;
};

struct MapEntry {
    std::string key;
    MapValue value;
    friend bool operator==(const MapEntry&, const MapEntry&) = default;
};

inline MapValue::MapValue() : m_v(std::string()) {}
inline MapValue::MapValue(std::string text) : m_v(std::move(text)) {}
inline MapValue::MapValue(const char* text) : m_v(std::string(text)) {}
inline MapValue::MapValue(double number) : m_v(number) {
    assert(std::isfinite(number) && "MapValue numbers must be finite");
}
inline MapValue::MapValue(int number) : m_v(static_cast<double>(number)) {}
inline MapValue::MapValue(long number) : m_v(static_cast<double>(number)) {}
inline MapValue::MapValue(long long number) : m_v(static_cast<double>(number)) {}
inline MapValue::MapValue(List list) : m_v(std::move(list)) {}
inline MapValue::MapValue(Map map) : m_v(std::move(map)) {}

inline const MapValue::List& MapValue::list() const {
    assert(is_list() && "MapValue::list() on another kind: test is_list() first");
    return std::get<List>(m_v);
}

inline const MapValue::Map& MapValue::map() const {
    assert(is_map() && "MapValue::map() on another kind: test is_map() first");
    return std::get<Map>(m_v);
}

inline bool operator==(const MapValue& a, const MapValue& b) {
    return a.m_v == b.m_v;
}

// The value under `key`, or null when the map has none.
const MapValue* find(const MapValue::Map& map, std::string_view key);

// Sets `key` to `value`, replacing an existing entry in place or appending a new one.
void set(MapValue::Map& map, std::string_view key, MapValue value);

const char* to_string(MapValue::Kind kind);

}  // namespace tavrik::files
