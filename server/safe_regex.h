// SafeRegex: the regular expressions of the rules language, matched in time linear in the
// input (a Pike VM over code points), so no pattern or input can stall the cloud.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavrik::server {

// Supports literals, ".", classes "[a-z_]" and "[^…]", \d \D \w \W \s \S and escaped
// punctuation, "^", "$", groups, "|", and the quantifiers * + ? {n} {n,} {n,m} (n, m up to
// 100). Flag "i" folds ASCII case. Back-references and look-around are refused.
class SafeRegex {
public:
    static Result<SafeRegex> compile(std::string_view pattern, std::string_view flags = {});

    // JavaScript `test` semantics: true when the pattern matches somewhere in `text`.
    // Texts longer than max_input() code points never match.
    bool search(std::string_view text) const;

    static constexpr std::size_t max_input() { return 1u << 16; }

    struct Inst {
        enum Op : std::uint8_t { ch, any, cls, split, jmp, match, bol, eol } op;
        bool negate = false;
        std::uint32_t c = 0;  // ch: the code point; cls: index into classes
        int x = 0, y = 0;     // split: both targets; jmp: x
    };
    struct Range {
        std::uint32_t lo, hi;
    };

private:
    std::vector<Inst> m_prog;
    std::vector<std::vector<Range>> m_classes;
    bool m_fold = false;
};

}  // namespace tavrik::server
