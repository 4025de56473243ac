// Names as drawn: visual order of right-to-left names, direction characters kept from turning
// anything around, and cuts to a width that never split a character.
#include "engine/name_text.h"

#include <gtest/gtest.h>

namespace tavrik::engine {
namespace {

// One unit per code point, so a width is a count of characters.
struct CountingMeasure final : TextMeasure {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte É adds 1,
    // and so does an accent written as its own code point. Size and weight play no part.
    float width(const std::string& text, float, bool) override {
        float n = 0;
        for (unsigned char c : text) n += (c & 0xC0) != 0x80;
        return n;
    }
};

TEST(VisualName, RightToLeftNamesAreDrawnInReadingOrder) {
    struct Case {
        const char* what;
        const char* logical;
        const char* drawn;
    };
    // In the mixed cases only the right-to-left run is reversed within itself. Alef, bet, space,
    // 12 is drawn as 12, space, bet, alef: the first strong letter puts the beginning on the
    // right, while the digits keep their order.
    const Case cases[] = {
        {"Latin stays", "Anna 2", "Anna 2"},
        {"Hebrew reversed", "\u05D3\u05E0\u05D4", "\u05D4\u05E0\u05D3"},
        {"two Hebrew words", "\u05D0\u05D1 \u05D2\u05D3", "\u05D3\u05D2 \u05D1\u05D0"},
        {"digits inside Hebrew keep their order", "\u05D0\u05D1 12", "12 \u05D1\u05D0"},
        {"Hebrew inside a Latin name", "Dan \u05D0\u05D1", "Dan \u05D1\u05D0"},
        {"Latin inside a Hebrew name", "\u05D0\u05D1 Dan", "Dan \u05D1\u05D0"},
        {"Arabic reversed", "\u0633\u0627\u0631\u0629", "\u0629\u0631\u0627\u0633"},
        {"a mark stays after its letter", "\u05D0\u05B8\u05D1", "\u05D1\u05D0\u05B8"},
        {"an override is dropped, not obeyed", "\u202EAnna", "Anna"},
        {"an isolate left open is dropped", "Bob\u2067", "Bob"},
        {"accents", "\u00C9l\u00E9onore", "\u00C9l\u00E9onore"},
        {"not UTF-8 is drawn as it is", "\xC3(", "\xC3("},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visual_name(c.logical), c.drawn);
    }
}

TEST(FitName, CutsBetweenCharactersWithThreeDots) {
    CountingMeasure m;
    struct Case {
        const char* what;
        const char* text;
        float width;
        const char* fitted;
    };
    // The dots count toward the width: 8 units leave five letters of Alexandrina. The joined emoji
    // is three code points, so with one unit left after Jo it goes entirely. "Ann   Marie" has
    // four units before the dots, and the one that holds a space is dropped.
    const Case cases[] = {
        {"fits", "Anna", 4, "Anna"},
        {"cut", "Alexandrina", 8, "Alexa..."},
        {"two-byte letters are never split", "\u00C9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", 6,
         "\u00C9\u00E9\u00E9..."},
        {"an accent goes with its letter", "Ae\u0301e\u0301e\u0301e\u0301", 6, "Ae\u0301..."},
        {"a joined emoji is kept whole or cut whole", "Jo\U0001F469\u200D\U0001F52C\u00E9\u00E9", 6,
         "Jo..."},
        {"spaces before the dots go", "Ann   Marie", 7, "Ann..."},
        {"nothing fits but the dots", "Zoe", 2, "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = fit_name(c.text, 10, false, c.width, m);
        EXPECT_EQ(got, c.fitted);
        // The dots are 3 wide and come back even for a width of 2, so the bound never falls below
        // 3.
        EXPECT_LE(m.width(got, 10, false), std::max(c.width, 3.0f));
    }
}

// Cutting in logical order keeps the beginning of the name; turning it first would make the cut
// remove that beginning.
TEST(DrawnName, AnRightToLeftNameIsCutAtItsEndThenTurned) {
    CountingMeasure m;
    // Logical "אבגדה" cut to "אב..." then drawn with the dots on the left.
    EXPECT_EQ(drawn_name("\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5", 10, false, 5, m),
              "...\u05D1\u05D0");
}

}  // namespace
}  // namespace tavrik::engine
