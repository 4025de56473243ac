// Line breaking for display text.
#include "engine/text_layout.h"

namespace tavrik::engine {

// Cuts the text at each "#" and, when `wrap` is positive, fills lines greedily, measuring the
// whole candidate line before each word is accepted. The result has at least one line, since even
// an empty text yields one empty line.
std::vector<std::string> layout_text(const std::string& text, float size, bool bold, float wrap,
                                     TextMeasure& measure) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t hash = text.find('#', start);
        const std::string para =
            text.substr(start, hash == std::string::npos ? std::string::npos : hash - start);
        if (wrap <= 0) {
            lines.push_back(para);
        } else {
            std::string line;
            std::size_t i = 0;
            bool any = false;
            // The test is <= so that an empty paragraph still makes one pass and leaves its blank
            // line.
            while (i <= para.size()) {
                std::size_t sp = para.find(' ', i);
                if (sp == std::string::npos) sp = para.size();
                const std::string word = para.substr(i, sp - i);
                const std::string candidate = line.empty() ? word : line + " " + word;
                // An empty line takes any word, however wide, so an overlong word never leaves a
                // blank line before it.
                if (!line.empty() && measure.width(candidate, size, bold) > wrap) {
                    lines.push_back(line);
                    line = word;
                } else {
                    line = candidate;
                }
                any = true;
                i = sp + 1;
            }
            if (any) lines.push_back(line);
        }
        if (hash == std::string::npos) break;
        start = hash + 1;
    }
    return lines;
}

}  // namespace tavrik::engine
