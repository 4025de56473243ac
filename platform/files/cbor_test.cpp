// The CBOR codec: values and kinds survive, the written bytes are the standard ones, and
// malformed input of every kind is refused without reading past the end.
#include "platform/files/cbor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tavrik::files {
namespace {

// Exercises the codec from both sides: values are encoded and decoded again, encodings are
// compared with fixed bytes, and broken input must come back as a parse error. Hex text keeps the
// expected and malformed bytes readable, with one helper for each direction. The sample map serves
// both as a realistic round trip and as the input that is cut short at successive lengths.
std::string hex(std::string_view bytes) {
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        out += k_hex[u >> 4];
        out += k_hex[u & 15];
    }
    return out;
}

// Bytes from hex digits; spaces in the text are for reading and skipped.
std::string unhex(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return out;
}

// Mixes a list of maps, an empty map, a negative number and a number too big for 32 bits, so that
// cutting its encoding hits many kinds of item.
MapValue::Map sample_map() {
    MapValue::Map record{{"id", "u1700000000000"},
                         {"type", "0"},
                         {"gameExpiry", 1700000000000.0},
                         {"oppTrophy", 1000}};
    return MapValue::Map{
        {"default", MapValue::List{record, record}}, {"empty", MapValue::Map{}}, {"n", -3}};
}

TEST(Cbor, ValuesAndTheirKindsSurviveARoundTrip) {
    const double k_2_53 = std::ldexp(1.0, 53);
    // The numbers sit on both sides of the points where the head grows: 23 and 24, 255 and 256,
    // 65535 and 65536, 2^32 - 1 and 2^32. Negative ones shift by one, since -24 is stored as 23
    // and -25 as 24. The long texts need lengths of two and four bytes.
    const MapValue cases[] = {
        "",
        "1",
        "text with \"quotes\" and \xc3\xa9",
        std::string(300, 'x'),
        std::string(70000, 'y'),
        0,
        1,
        23,
        24,
        255,
        256,
        65535,
        65536,
        4294967295.0,
        4294967296.0,
        k_2_53,
        -k_2_53,
        -1,
        -24,
        -25,
        -256,
        -257,
        1.5,
        -0.25,
        1e300,
        1e-300,
        0.1,
        MapValue::List{},
        MapValue::List{"a", 1, MapValue::List{2}},
        MapValue::Map{{"k", "v"}, {"n", 2}},
    };
    for (const auto& value : cases) {
        MapValue::Map map{{"v", value}};
        auto decoded = decode_cbor(encode_cbor(map));
        // Cut to 80 hex digits so that a failure on the 70000-character text stays readable.
        SCOPED_TRACE(hex(encode_cbor(map)).substr(0, 80));
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(*decoded, map);
        EXPECT_EQ(decoded->front().value.kind(), value.kind());
    }
    auto decoded = decode_cbor(encode_cbor(sample_map()));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, sample_map());
}

// A number in quotes must not come back as a number, nor the reverse.
TEST(Cbor, TextOneAndNumberOneStayApart) {
    auto decoded = decode_cbor(encode_cbor({{"a", "1"}, {"b", 1}}));
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(find(*decoded, "a")->is_text());
    EXPECT_TRUE(find(*decoded, "b")->is_number());
}

TEST(Cbor, WritesTheStandardShortestForms) {
    struct Case {
        MapValue value;
        const char* bytes;  // the encoding of {"v": value}
    };
    // The encodings share the start a1 61 76: a map of one entry, then the one-byte text "v". What
    // follows is the value alone, such as 19 03 e8 for 1000.
    const Case cases[] = {
        {0, "a1617600"},
        {23, "a1617617"},
        {24, "a161761818"},
        {1000,
         "a1617619"
         "03e8"},
        {1700000000000.0,
         "a161761b"
         "0000018bcfe56800"},
        {-1, "a1617620"},
        {-1000,
         "a1617639"
         "03e7"},
        {1.5,
         "a16176fb"
         "3ff8000000000000"},
        {"ab",
         "a161766261"
         "62"},
        {MapValue::List{1, "x"},
         "a161768201"
         "6178"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(encode_cbor({{"v", c.value}})), c.bytes);
    }
}

TEST(Cbor, RefusesMalformedInput) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Most cases start with a1 61 61, a map of one entry with key "a", so that the fault lies in
    // the value. In "text past the end", 65 promises five bytes and none follow. In "negative
    // beyond 2^53", the stored 2^53 stands for -2^53 - 1, just past the limit. The lying counts
    // and lengths claim 2^64 - 1 and must be refused before anything is reserved.
    const Case cases[] = {
        {"empty", ""},
        {"top value is a list", unhex("80")},
        {"top value is a text", unhex("6161")},
        {"indefinite map", unhex("bf6161 01ff")},
        {"text past the end", unhex("a1616165")},
        {"key past the end", unhex("a165616263")},
        {"repeated key", unhex("a2616101616102")},
        {"number key", unhex("a10101")},
        {"tag", unhex("a16161c101")},
        {"byte string", unhex("a161614101")},
        {"true", unhex("a16161f5")},
        {"null", unhex("a16161f6")},
        {"half float", unhex("a16161f93c00")},
        {"nan", unhex("a16161fb7ff8000000000000")},
        {"infinity", unhex("a16161fa7f800000")},
        {"integer beyond 2^53", unhex("a161611b0020000000000001")},
        {"negative beyond 2^53", unhex("a161613b0020000000000000")},
        {"reserved head", unhex("a161611c")},
        {"trailing byte", unhex("a1616101"
                                "00")},
        {"lying map count", unhex("bbffffffffffffffff")},
        {"lying list count", unhex("a161619bffffffffffffffff")},
        {"lying text length", unhex("a161617bffffffffffffffff")},
    };
    for (const auto& c : cases) {
        auto decoded = decode_cbor(c.bytes);
        EXPECT_FALSE(decoded.ok()) << c.what;
        // EXPECT_FALSE does not end the test, so the error is read only when there is one.
        if (!decoded.ok()) {
            EXPECT_EQ(decoded.error().kind, ErrorKind::parse) << c.what;
        }
    }
}

TEST(Cbor, RefusesNestingDeeperThanTheLimit) {
    MapValue deep = "leaf";
    // The outermost list is at level 1, so 40 lists pass the limit of 32, while the 20 below put
    // the leaf at level 21. Encoding has no depth limit, so the refusal comes from the decoder.
    for (int i = 0; i < 40; ++i) deep = MapValue::List{deep};
    EXPECT_FALSE(decode_cbor(encode_cbor({{"v", deep}})).ok());
    MapValue shallow = "leaf";
    for (int i = 0; i < 20; ++i) shallow = MapValue::List{shallow};
    EXPECT_TRUE(decode_cbor(encode_cbor({{"v", shallow}})).ok());
}

TEST(Cbor, EveryCutOfAValidEncodingIsRefused) {
    std::string bytes = encode_cbor(sample_map());
    // Stops one byte short of the full encoding. Counts and lengths are stated up front, so a
    // shorter prefix leaves one of them unfulfilled; size 0 is the empty input.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(decode_cbor(std::string_view(bytes).substr(0, size)).ok())
            << "cut at " << size;
    }
}

}  // namespace
}  // namespace tavrik::files
