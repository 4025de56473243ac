// Lookups in a MapValue map.
#include "platform/files/map_value.h"

namespace tavrik::files {

// Looks up and sets entries in a map kept as a plain vector, by walking it from the front, so
// insertion order is kept and cost grows with size.
const MapValue* find(const MapValue::Map& map, std::string_view key) {
    for (const auto& entry : map) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

// Searching before appending is what keeps keys unique; a replaced entry keeps its place.
void set(MapValue::Map& map, std::string_view key, MapValue value) {
    for (auto& entry : map) {
        if (entry.key == key) {
            entry.value = std::move(value);
            return;
        }
    }
    map.push_back(MapEntry{std::string(key), std::move(value)});
}

const char* to_string(MapValue::Kind kind) {
    switch (kind) {
        case MapValue::Kind::text:
            return "text";
        case MapValue::Kind::number:
            return "number";
        case MapValue::Kind::list:
            return "list";
        case MapValue::Kind::map:
            return "map";
    }
    // Reached when kind holds none of the four named values.
    return "unknown";
}

}  // namespace tavrik::files
