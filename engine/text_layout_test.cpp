// Line breaking of display text.
#include "engine/text_layout.h"

#include <gtest/gtest.h>

namespace tavrik::engine {
namespace {

// Every character is 10 units wide at any size.
class FixedMeasure : public TextMeasure {
public:
    // Ignoring size and weight lets the expected breaks be worked out by counting characters.
    float width(const std::string& t, float, bool) override { return 10.0f * t.size(); }
};

// "one two" is 7 characters, 70 units, and stays whole at a wrap of 70 because only a wider line
// breaks. Two "#" in a row must keep the blank line between them.
TEST(TextLayout, HashBreaksAndWordsWrap) {
    FixedMeasure m;
    struct Case {
        std::string text;
        float wrap;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Loading... 80%", 0, {"Loading... 80%"}},
        {"Game has#ended", 0, {"Game has", "ended"}},
        {"a##b", 0, {"a", "", "b"}},
        {"one two three", 70, {"one two", "three"}},
        {"unbreakableword x", 50, {"unbreakableword", "x"}},
        {"first line#second one here", 100, {"first line", "second one", "here"}},
        {"", 100, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(layout_text(c.text, 20, false, c.wrap, m), c.lines);
    }
}

}  // namespace
}  // namespace tavrik::engine
