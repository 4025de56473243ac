// A small CBOR codec for the values of secure map files.
#include "platform/files/cbor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace tavrik::files {
namespace {

// std::bit_cast, which emscripten's libc++ does not have yet.
template <class To, class From>
To bits_as(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// Up to 2^53 a double holds whole numbers exactly; 2^53 + 1 would already round to 2^53, so larger
// integers could not survive a round trip.
constexpr std::uint64_t k_max_exact = std::uint64_t{1} << 53;
// The reader recurses once per nesting level, so this limit bounds the stack that input can use
// up.
constexpr int k_max_depth = 32;

// A CBOR item's kind, held in the top three bits of its first byte; the values are fixed by the
// format.
enum Major : std::uint8_t {
    k_unsigned = 0,
    k_negative = 1,
    k_bytes = 2,
    k_text = 3,
    k_array = 4,
    k_map = 5,
    k_tag = 6,
    k_simple = 7
};

// Writes an item's first byte and, from 24 up, its value in the fewest of 1, 2, 4 or 8 bytes,
// which the low five bits announce as 24 to 27. For example, the unsigned number 1000 becomes 19
// 03 e8.
void put_head(std::string& out, std::uint8_t major, std::uint64_t value) {
    auto first = static_cast<char>(major << 5);
    auto put_be = [&](int bytes) {
        // CBOR puts the most significant byte first, whatever the machine's own order.
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    if (value < 24) {
        out += static_cast<char>(first | static_cast<char>(value));
    } else if (value <= 0xff) {
        out += static_cast<char>(first | 24);
        put_be(1);
    } else if (value <= 0xffff) {
        out += static_cast<char>(first | 25);
        put_be(2);
    } else if (value <= 0xffffffff) {
        out += static_cast<char>(first | 26);
        put_be(4);
    } else {
        out += static_cast<char>(first | 27);
        put_be(8);
    }
}

void put_text(std::string& out, std::string_view text) {
    put_head(out, k_text, text.size());
    out += text;
}

void put_number(std::string& out, double x) {
    // NaN fails the first test and the infinities fail the second, so the integer casts below only
    // see values that fit.
    if (std::trunc(x) == x && std::fabs(x) <= static_cast<double>(k_max_exact)) {
        if (x >= 0) {
            put_head(out, k_unsigned, static_cast<std::uint64_t>(x));
        } else {
            // CBOR stores a negative number n as -1 - n: -1000 is stored as 999 and becomes 39 03
            // e7.
            put_head(out, k_negative, static_cast<std::uint64_t>(-x) - 1);
        }
        return;
    }
    // The raw IEEE 754 bits follow the head fb, so 1.5 becomes fb 3f f8 and six zero bytes.
    auto bits = bits_as<std::uint64_t>(x);
    out += static_cast<char>((k_simple << 5) | 27);
    for (int i = 7; i >= 0; --i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
}

void put_value(std::string& out, const MapValue& value);

// Entries are written in the order the map holds them, not sorted by key, so the same entries in
// another order give other bytes.
void put_map(std::string& out, const MapValue::Map& map) {
    put_head(out, k_map, map.size());
    for (const auto& entry : map) {
        put_text(out, entry.key);
        put_value(out, entry.value);
    }
}

void put_value(std::string& out, const MapValue& value) {
    switch (value.kind()) {
        case MapValue::Kind::text:
            put_text(out, value.text());
            break;
        case MapValue::Kind::number:
            put_number(out, value.number());
            break;
        case MapValue::Kind::list:
            put_head(out, k_array, value.list().size());
            for (const auto& item : value.list()) put_value(out, item);
            break;
        case MapValue::Kind::map:
            put_map(out, value.map());
            break;
    }
}

// A cursor over the input that moves forward only. Its read methods return false on failure, which
// callers pass straight up, leaving the reason in error(). The bytes are viewed, not copied, so
// they must outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    bool at_end() const { return m_pos == m_bytes.size(); }
    std::size_t remaining() const { return m_bytes.size() - m_pos; }
    const Error& error() const { return m_error; }

    // Keeps the first failure, with the position reached by then, and returns false so that a
    // caller can fail and return in one statement.
    bool fail(std::string message) {
        if (m_error.message.empty()) {
            m_error = make_error(ErrorKind::parse, message + " at byte " + std::to_string(m_pos));
        }
        return false;
    }

    // Splits the first byte into kind and low bits, then collects the value that follows. `info`
    // is handed back as well because the float widths can be told apart only by it. Longer heads
    // than needed are accepted: 18 05 reads as 5.
    bool read_head(std::uint8_t& major, std::uint8_t& info, std::uint64_t& value) {
        if (at_end()) return fail("unexpected end");
        auto first = static_cast<std::uint8_t>(m_bytes[m_pos++]);
        major = first >> 5;
        info = first & 31;
        if (info < 24) {
            value = info;
            return true;
        }
        if (info > 27) return fail(info == 31 ? "indefinite length" : "reserved head");
        // 24, 25, 26 and 27 give 1, 2, 4 and 8 bytes.
        int size = 1 << (info - 24);
        if (remaining() < static_cast<std::size_t>(size)) return fail("unexpected end");
        value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | static_cast<std::uint8_t>(m_bytes[m_pos++]);
        return true;
    }

    bool read_text_body(std::uint64_t size, std::string& text) {
        // Compared while still 64 bits wide; narrowing first could turn a huge length into a small
        // one where size_t is 32 bits.
        if (size > remaining()) return fail("text runs past the end");
        text.assign(m_bytes.substr(m_pos, static_cast<std::size_t>(size)));
        m_pos += static_cast<std::size_t>(size);
        return true;
    }

    // Expects the map's head to be consumed already, so the top-level map and nested ones can
    // share it. `depth` is the level of the map itself. On failure `map` may hold the entries read
    // so far, and both callers then drop it.
    bool read_map_body(std::uint64_t count, int depth, MapValue::Map& map) {
        // Every entry takes at least two bytes, which bounds what a lying count can reserve.
        if (count > remaining() / 2) return fail("map count runs past the end");
        map.reserve(static_cast<std::size_t>(count));
        std::unordered_set<std::string> seen;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint8_t major = 0, info = 0;
            std::uint64_t value = 0;
            if (!read_head(major, info, value)) return false;
            if (major != k_text) return fail("map key is not a text");
            MapEntry entry;
            if (!read_text_body(value, entry.key)) return false;
            if (!seen.insert(entry.key).second)
                return fail("repeated map key \"" + entry.key + "\"");
            if (!read_value(depth + 1, entry.value)) return false;
            map.push_back(std::move(entry));
        }
        return true;
    }

    bool read_value(int depth, MapValue& out) {
        // The top map is level 0 and its values are level 1, so a value at level 32 is still read
        // and one at level 33 is refused.
        if (depth > k_max_depth) return fail("nested too deep");
        std::uint8_t major = 0, info = 0;
        std::uint64_t value = 0;
        if (!read_head(major, info, value)) return false;
        switch (major) {
            case k_unsigned:
                if (value > k_max_exact) return fail("integer too large");
                out = MapValue(static_cast<double>(value));
                return true;
            case k_negative:
                // The limit is one tighter than for positive numbers because the stored value is
                // one less than the magnitude: 2^53 - 1 stands for -2^53, the lowest number
                // accepted.
                if (value >= k_max_exact) return fail("integer too large");
                out = MapValue(-static_cast<double>(value) - 1.0);
                return true;
            case k_text: {
                std::string text;
                if (!read_text_body(value, text)) return false;
                out = MapValue(std::move(text));
                return true;
            }
            case k_array: {
                // A list item takes at least one byte, so a count above the bytes left cannot be
                // true and is refused before memory is reserved for it.
                if (value > remaining()) return fail("list count runs past the end");
                MapValue::List list;
                list.reserve(static_cast<std::size_t>(value));
                for (std::uint64_t i = 0; i < value; ++i) {
                    MapValue item;
                    if (!read_value(depth + 1, item)) return false;
                    list.push_back(std::move(item));
                }
                out = MapValue(std::move(list));
                return true;
            }
            case k_map: {
                MapValue::Map map;
                if (!read_map_body(value, depth, map)) return false;
                out = MapValue(std::move(map));
                return true;
            }
            case k_simple: {
                double x = 0;
                // Here the head's value is the bit pattern of a float, not a count. Other widths,
                // such as half floats, and true, false and null end in the error below.
                if (info == 26) {
                    x = bits_as<float>(static_cast<std::uint32_t>(value));
                } else if (info == 27) {
                    x = bits_as<double>(value);
                } else {
                    return fail("unsupported simple value");
                }
                if (!std::isfinite(x)) return fail("number is not finite");
                out = MapValue(x);
                return true;
            }
            default:
                return fail(major == k_tag ? "tags are not supported"
                                           : "byte strings are not supported");
        }
    }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
    Error m_error{ErrorKind::parse, ""};
};

}  // namespace

std::string encode_cbor(const MapValue::Map& map) {
    std::string out;
    put_map(out, map);
    return out;
}

Result<MapValue::Map> decode_cbor(std::string_view bytes) {
    Reader reader(bytes);
    std::uint8_t major = 0, info = 0;
    std::uint64_t count = 0;
    if (!reader.read_head(major, info, count)) return reader.error();
    if (major != k_map) return make_error(ErrorKind::parse, "the top value is not a map");
    MapValue::Map map;
    if (!reader.read_map_body(count, 0, map)) return reader.error();
    // Without this check, a valid map followed by leftover bytes would pass as a good file.
    if (!reader.at_end()) return make_error(ErrorKind::parse, "trailing bytes after the map");
    return map;
}

}  // namespace tavrik::files
