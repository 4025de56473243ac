// Breaking display text into lines: "#" is a line break, and a positive width wraps words.
#pragma once

#include <string>
#include <vector>

#include "engine/services.h"

namespace tavrik::engine {

// Lines of `text` as drawn at `size`: split at every "#", then, when `wrap` is positive,
// words are moved to the next line so that no line is wider than `wrap` (a single word wider
// than that keeps a line of its own).
std::vector<std::string> layout_text(const std::string& text, float size, bool bold, float wrap,
                                     TextMeasure& measure);

// Height of one line at `size` view units.
inline float line_height(float size) {
    return size * 1.2f;
}

}  // namespace tavrik::engine
