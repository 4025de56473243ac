// Players' names as they are drawn: in visual order (right-to-left letters read right to
// left), each name its own isolated run whose direction characters cannot reorder or hide
// anything around it, and cut to a drawn width at character boundaries with "..." after it.
// The stored name is never changed; only what is drawn.
#pragma once

#include <string>
#include <string_view>

#include "engine/services.h"

namespace tavrik::engine {

class Runtime;

// The name in the order its characters are drawn left to right. The name is one paragraph
// whose direction is its first strong letter's (left to right when it has none); Hebrew and
// Arabic letters run right to left, digits left to right inside them, spaces and punctuation
// take the direction of the letters on both sides or else the name's. The explicit direction
// characters (marks, embeddings, overrides, isolates) are dropped from the drawn text, so a
// name holding one cannot turn the rest of a line, or the name itself, around. Text that is
// not UTF-8 is drawn as it is.
std::string visual_name(std::string_view logical);

// `text` (logical order) whole when it is no wider than `max_width` at `size`, else its longest
// beginning that, with "..." after it, is: cut between characters, never inside one, and a
// character with the marks that follow it (accents, variation selectors, a joiner and the
// character it joins) is kept or cut as one. Spaces before the "..." go.
std::string fit_name(std::string_view text, float size, bool bold, float max_width,
                     TextMeasure& measure);

// fit_name, then visual_name: the form every name is drawn in.
std::string drawn_name(std::string_view text, float size, bool bold, float max_width,
                       TextMeasure& measure);
// The same with the runtime's measure; without one (headless tests) the name is only turned
// to visual order.
std::string drawn_name(Runtime& rt, std::string_view text, float size, bool bold, float max_width);

}  // namespace tavrik::engine
