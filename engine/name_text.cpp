// Names in visual order and cut to a width.
#include "engine/name_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/runtime.h"

namespace tavrik::engine {

namespace {

struct CodePoint {
    char32_t value = 0;
    std::size_t at = 0, size = 0;  // its bytes in the text
};

// The code points of UTF-8 text; empty when the text is not well-formed UTF-8.
std::vector<CodePoint> decode(std::string_view s) {
    std::vector<CodePoint> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) return {};
        char32_t v = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c >> 6) != 0x2) return {};
            v = (v << 6) | (c & 0x3F);
        }
        out.push_back({v, i, static_cast<std::size_t>(n)});
        i += static_cast<std::size_t>(n);
    }
    return out;
}

bool in(char32_t c, char32_t lo, char32_t hi) {
    return c >= lo && c <= hi;
}

bool is_direction_control(char32_t c) {
    return c == 0x200E || c == 0x200F || c == 0x061C || in(c, 0x202A, 0x202E) ||
           in(c, 0x2066, 0x2069);
}

// Marks drawn on or joined to the character before them.
bool is_attached(char32_t c) {
    return in(c, 0x0300, 0x036F) || in(c, 0x0483, 0x0489) || in(c, 0x0591, 0x05BD) || c == 0x05BF ||
           in(c, 0x05C1, 0x05C2) || in(c, 0x05C4, 0x05C5) || c == 0x05C7 || in(c, 0x0610, 0x061A) ||
           in(c, 0x064B, 0x065F) || c == 0x0670 || in(c, 0x06D6, 0x06DC) || in(c, 0x06DF, 0x06E4) ||
           in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) || in(c, 0x20D0, 0x20FF) ||
           in(c, 0xFE00, 0xFE0F) || in(c, 0xFE20, 0xFE2F) || in(c, 0x1F3FB, 0x1F3FF) ||
           in(c, 0xE0100, 0xE01EF) || c == 0x200D;
}

enum class Kind : std::uint8_t { L, R, AL, EN, AN, N };

Kind kind_of(char32_t c) {
    if (in(c, '0', '9') || in(c, 0x06F0, 0x06F9)) return Kind::EN;
    if (in(c, 0x0660, 0x0669)) return Kind::AN;
    if (in(c, 0x0590, 0x05FF) || in(c, 0x07C0, 0x085F) || in(c, 0xFB1D, 0xFB4F) ||
        in(c, 0x10800, 0x10FFF))
        return Kind::R;
    if (in(c, 0x0600, 0x06FF) || in(c, 0x0750, 0x077F) || in(c, 0x08A0, 0x08FF) ||
        in(c, 0xFB50, 0xFDFF) || in(c, 0xFE70, 0xFEFF))
        return Kind::AL;
    if (c < 0x80) return (in(c, 'A', 'Z') || in(c, 'a', 'z')) ? Kind::L : Kind::N;
    // Punctuation, symbols and pictographs have no direction of their own.
    if (in(c, 0x00A0, 0x00BF) || c == 0x00D7 || c == 0x00F7 || in(c, 0x2000, 0x2BFF) ||
        in(c, 0x3000, 0x303F) || in(c, 0xFE10, 0xFE1F) || in(c, 0xFE30, 0xFE4F) ||
        in(c, 0x1F000, 0x1FAFF))
        return Kind::N;
    return Kind::L;
}

// Resolves every character's kind to L, R, EN or AN (digits) as the paragraph of `kind`
// reads; returns the paragraph's direction (0 left to right, 1 right to left).
int resolve_kinds(std::vector<Kind>& kind) {
    const std::size_t n = kind.size();
    // The paragraph's direction: its first strong letter's.
    int base = 0;
    for (Kind k : kind) {
        if (k == Kind::L) break;
        if (k == Kind::R || k == Kind::AL) {
            base = 1;
            break;
        }
    }
    // Digits after Arabic letters are Arabic digits, after Latin ones Latin letters; Arabic
    // letters are right-to-left letters.
    Kind strong = base ? Kind::R : Kind::L;
    for (std::size_t i = 0; i < n; ++i) {
        if (kind[i] == Kind::L || kind[i] == Kind::R || kind[i] == Kind::AL) strong = kind[i];
        if (kind[i] == Kind::EN && strong == Kind::AL) kind[i] = Kind::AN;
        if (kind[i] == Kind::EN && strong == Kind::L) kind[i] = Kind::L;
    }
    for (Kind& k : kind)
        if (k == Kind::AL) k = Kind::R;
    // Neutrals between two runs of one direction take it (numbers count as right to left),
    // the others the paragraph's.
    const auto dir = [](Kind k) { return k == Kind::L ? 0 : 1; };
    for (std::size_t i = 0; i < n;) {
        if (kind[i] != Kind::N) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && kind[j] == Kind::N) ++j;
        const int before = i == 0 ? base : dir(kind[i - 1]);
        const int after = j == n ? base : dir(kind[j]);
        const Kind fill =
            before == after ? (before ? Kind::R : Kind::L) : (base ? Kind::R : Kind::L);
        for (std::size_t k = i; k < j; ++k) kind[k] = fill;
        i = j;
    }
    return base;
}

// The logical positions in drawing order for the characters' levels: from the highest level
// down to the lowest odd one, every run at that level or above is reversed.
std::vector<std::size_t> visual_order(const std::vector<int>& level) {
    const std::size_t n = level.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    const int top = n ? *std::max_element(level.begin(), level.end()) : 0;
    for (int l = top; l >= 1; --l) {
        for (std::size_t i = 0; i < n;) {
            if (level[order[i]] < l) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < n && level[order[j]] >= l) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

}  // namespace

std::string visual_name(std::string_view logical) {
    std::vector<CodePoint> cps = decode(logical);
    if (cps.empty()) return std::string(logical);
    std::erase_if(cps, [](const CodePoint& c) { return is_direction_control(c.value); });
    const std::size_t n = cps.size();
    std::vector<Kind> kind(n);
    for (std::size_t i = 0; i < n; ++i)
        kind[i] = is_attached(cps[i].value) && i > 0 ? kind[i - 1] : kind_of(cps[i].value);
    const int base = resolve_kinds(kind);
    std::vector<int> level(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (base == 0)
            level[i] = kind[i] == Kind::L ? 0 : kind[i] == Kind::R ? 1 : 2;
        else
            level[i] = kind[i] == Kind::R ? 1 : 2;
    }
    const std::vector<std::size_t> order = visual_order(level);
    // A character and its marks stay in their logical order: a reversed run put the marks
    // first, so each cluster is turned back around.
    std::string out;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && is_attached(cps[order[j - 1]].value) && order[j] + 1 == order[j - 1]) ++j;
        for (std::size_t k = j; k-- > i;) {
            const CodePoint& c = cps[order[k]];
            out.append(logical.substr(c.at, c.size));
        }
        i = j;
    }
    return out;
}

std::string fit_name(std::string_view text, float size, bool bold, float max_width,
                     TextMeasure& measure) {
    const std::string whole(text);
    if (measure.width(whole, size, bold) <= max_width) return whole;
    const std::vector<CodePoint> cps = decode(text);
    // The places where a cut may fall: before a character that is not attached to the one
    // before it (nor follows a joiner).
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < cps.size(); ++i)
        if (!is_attached(cps[i].value) && cps[i - 1].value != 0x200D) cuts.push_back(cps[i].at);
    if (cps.empty()) {  // not UTF-8: whole bytes, as it is drawn
        for (std::size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
    }
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        std::string head(text.substr(0, *it));
        while (!head.empty() && head.back() == ' ') head.pop_back();
        if (head.empty()) continue;
        head += "...";
        if (measure.width(head, size, bold) <= max_width) return head;
    }
    return "...";
}

std::string drawn_name(std::string_view text, float size, bool bold, float max_width,
                       TextMeasure& measure) {
    return visual_name(fit_name(text, size, bold, max_width, measure));
}

std::string drawn_name(Runtime& rt, std::string_view text, float size, bool bold, float max_width) {
    TextMeasure* measure = rt.services().text;
    return measure ? drawn_name(text, size, bold, max_width, *measure) : visual_name(text);
}

}  // namespace tavrik::engine
