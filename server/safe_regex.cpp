// Compiles the rules language's regular expressions to a small program and runs it as a
// Pike VM: every input position is visited once per instruction, whatever the pattern.
#include "server/safe_regex.h"

#include <algorithm>

namespace tavrik::server {

namespace {

// Turns a pattern into a flat instruction list and tests texts against it. compile() runs in three
// stages: Parser builds a Node tree by recursive descent and fills the class table, Emitter
// flattens the tree into Inst entries whose jump targets are indexes, and literals are folded last
// when the "i" flag is set. search() then walks the text once, holding the set of instructions
// alive at each position instead of backtracking. Parser and Emitter write straight into the
// SafeRegex being built, and cls instructions refer to its class table by index, so both vectors
// must stay together.
constexpr std::size_t k_max_pattern = 512;
// Counted repeats are copied out in full, so a short pattern can grow large: `(a{64}){64}` is 11
// characters but asks for 4096 literals, which leaves no room for the final match instruction and
// is refused.
constexpr std::size_t k_max_program = 4096;
constexpr int k_max_repeat = 100;

// Decodes UTF-8 into code points; malformed bytes stand for themselves.
std::vector<std::uint32_t> code_points(std::string_view s, std::size_t limit) {
    std::vector<std::uint32_t> out;
    // One element beyond the limit is allowed on purpose: a result of limit + 1 entries tells the
    // caller that the text was too long.
    out.reserve(std::min(s.size(), limit + 1));
    for (std::size_t i = 0; i < s.size() && out.size() <= limit;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte alone gives the length. For the bytes C3 A9, C3 >> 5 is 6, so two bytes
        // are read: 3 shifted left by 6, combined with 29 hex, gives E9 hex.
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 1;
        // A sequence cut off by the end of the text is taken as a single byte, which keeps s[i +
        // k] below in bounds.
        if (i + len > s.size()) len = 1;
        std::uint32_t cp = len == 1   ? c
                           : len == 2 ? (c & 0x1F)
                           : len == 3 ? (c & 0x0F)
                                      : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Folds ASCII capitals only; other code points come back unchanged.
std::uint32_t fold(std::uint32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Syntax tree node that owns its children. A cat may have no children, which matches the empty
// string; an alt has exactly two and a repeat exactly one, and Emitter indexes them without
// checking.
struct Node {
    enum Kind { empty, ch, any, cls, bol, eol, cat, alt, repeat } kind = empty;
    std::uint32_t c = 0;
    bool negate = false;
    int cls_index = -1;
    int min = 0, max = 0;  // repeat; max -1 is unbounded
    std::vector<std::unique_ptr<Node>> kids;
};

using Range = SafeRegex::Range;

// Recursive descent, loosest binding first: parse_alt calls parse_cat, then parse_repeat, then
// parse_atom, which re-enters parse_alt for a group. A null node means failure with `error` set,
// and each caller must pass it up at once.
struct Parser {
    std::vector<std::uint32_t> p;
    std::size_t i = 0;
    std::vector<std::vector<Range>>& classes;
    std::string error;
    int depth = 0;

    bool at_end() const { return i >= p.size(); }
    std::uint32_t peek() const { return p[i]; }

    std::unique_ptr<Node> fail(const char* why) {
        if (error.empty()) error = why;
        return nullptr;
    }

    // Alternatives nest to the left, so `a|b|c` becomes alt(alt(a, b), c). The whole pattern
    // counts as depth 1, which leaves room for 31 nested groups. depth is not restored on failure,
    // since a failure ends the parse.
    std::unique_ptr<Node> parse_alt() {
        if (++depth > 32) return fail("pattern nested too deeply");
        auto left = parse_cat();
        if (!left) return nullptr;
        while (!at_end() && peek() == '|') {
            ++i;
            auto right = parse_cat();
            if (!right) return nullptr;
            auto n = std::make_unique<Node>();
            n->kind = Node::alt;
            n->kids.push_back(std::move(left));
            n->kids.push_back(std::move(right));
            left = std::move(n);
        }
        --depth;
        return left;
    }

    // Stops at `|` or `)` without consuming it; the caller decides whether that character is legal
    // there. An empty sequence is valid, so `a|` and `()` parse.
    std::unique_ptr<Node> parse_cat() {
        auto n = std::make_unique<Node>();
        n->kind = Node::cat;
        while (!at_end() && peek() != '|' && peek() != ')') {
            auto atom = parse_repeat();
            if (!atom) return nullptr;
            n->kids.push_back(std::move(atom));
        }
        return n;
    }

    bool parse_int(int& out) {
        if (at_end() || peek() < '0' || peek() > '9') return false;
        out = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            out = out * 10 + static_cast<int>(peek() - '0');
            // Checked after every digit, so `out` never gets past 1009 and cannot overflow however
            // many digits follow.
            if (out > k_max_repeat) return false;
            ++i;
        }
        return true;
    }

    // Each further quantifier wraps the node built so far, so `a{2}{3}` is a repeat of a repeat
    // and emits six copies of `a`.
    std::unique_ptr<Node> parse_repeat() {
        auto atom = parse_atom();
        if (!atom) return nullptr;
        while (!at_end()) {
            int min = 0, max = 0;
            const std::uint32_t q = peek();
            if (q == '*') {
                min = 0;
                max = -1;
                ++i;
            } else if (q == '+') {
                min = 1;
                max = -1;
                ++i;
            } else if (q == '?') {
                min = 0;
                max = 1;
                ++i;
            } else if (q == '{') {
                ++i;
                // The lower bound is required: `{,5}` is refused. `{2}` leaves max equal to min,
                // and `{2,}` sets max to -1.
                if (!parse_int(min)) return fail("bad {n,m} quantifier");
                max = min;
                if (!at_end() && peek() == ',') {
                    ++i;
                    if (!at_end() && peek() == '}')
                        max = -1;
                    else if (!parse_int(max) || max < min)
                        return fail("bad {n,m} quantifier");
                }
                if (at_end() || peek() != '}') return fail("bad {n,m} quantifier");
                ++i;
            } else {
                break;
            }
            if (!at_end() && peek() == '?') ++i;  // lazy and greedy match the same for test()
            // This looks only at a bare anchor. A group comes back as a cat or alt node, so `(^)*`
            // is accepted, and the visited marks in search() stop its empty loop from spinning.
            if (atom->kind == Node::bol || atom->kind == Node::eol)
                return fail("quantified anchor");
            auto n = std::make_unique<Node>();
            n->kind = Node::repeat;
            n->min = min;
            n->max = max;
            n->kids.push_back(std::move(atom));
            atom = std::move(n);
        }
        return atom;
    }

    // Adds the class of \d \w \s (negated forms by the caller) to `ranges`.
    static bool shorthand(std::uint32_t c, std::vector<Range>& ranges, bool& negate) {
        // Set even when c turns out not to be a shorthand, so callers may use it only after a true
        // return.
        negate = (c == 'D' || c == 'W' || c == 'S');
        switch (c) {
            case 'd':
            case 'D':
                ranges.push_back({'0', '9'});
                return true;
            case 'w':
            case 'W':
                ranges.push_back({'0', '9'});
                ranges.push_back({'A', 'Z'});
                ranges.push_back({'a', 'z'});
                ranges.push_back({'_', '_'});
                return true;
            case 's':
            case 'S':
                ranges.push_back({' ', ' '});
                ranges.push_back({'\t', '\r'});
                return true;
            default:
                return false;
        }
    }

    static bool escapable(std::uint32_t c) {
        // The range test must come before the cast to char: code point 15C hex would otherwise be
        // cut to 5C hex and pass for a backslash.
        return c < 0x80 && std::string_view("\\/.^$|?*+()[]{}-").find(static_cast<char>(c)) !=
                               std::string_view::npos;
    }

    bool escaped_char(std::uint32_t c, std::uint32_t& out) {
        if (c == 'n') {
            out = '\n';
            return true;
        }
        if (c == 't') {
            out = '\t';
            return true;
        }
        if (c == 'r') {
            out = '\r';
            return true;
        }
        if (escapable(c)) {
            out = c;
            return true;
        }
        return false;
    }

    std::unique_ptr<Node> class_node(std::vector<Range> ranges, bool negate) {
        auto n = std::make_unique<Node>();
        n->kind = Node::cls;
        n->negate = negate;
        // The index is taken before the push, so it names the slot the ranges are about to fill.
        // Repeated copies of the node share that slot.
        n->cls_index = static_cast<int>(classes.size());
        classes.push_back(std::move(ranges));
        return n;
    }

    // Entered with the opening bracket already consumed. A `]` in first place, also after `^`, is
    // a literal, so `[]a]` holds `]` and `a` and a class always has at least one range.
    std::unique_ptr<Node> parse_class() {
        std::vector<Range> ranges;
        bool negate = false;
        if (!at_end() && peek() == '^') {
            negate = true;
            ++i;
        }
        bool first = true;
        while (!at_end() && (peek() != ']' || first)) {
            first = false;
            std::uint32_t lo = peek();
            ++i;
            if (lo == '\\') {
                if (at_end()) return fail("pattern ends inside an escape");
                const std::uint32_t e = peek();
                ++i;
                bool neg = false;
                std::vector<Range> sub;
                if (shorthand(e, sub, neg)) {
                    // A class has a single negate flag covering its whole range list, so a negated
                    // part such as `\D` cannot be expressed inside it.
                    if (neg) return fail("negated shorthand inside a class");
                    ranges.insert(ranges.end(), sub.begin(), sub.end());
                    continue;
                }
                if (!escaped_char(e, lo)) return fail("unknown escape");
            }
            std::uint32_t hi = lo;
            // A `-` right before the closing bracket is a literal, as in `[a-]`. After a shorthand
            // the loop has already continued, so the `-` in `[\d-x]` is read as a literal too.
            if (i + 1 < p.size() && peek() == '-' && p[i + 1] != ']') {
                ++i;
                hi = peek();
                ++i;
                if (hi == '\\') {
                    if (at_end() || !escaped_char(peek(), hi)) return fail("unknown escape");
                    ++i;
                }
                if (hi < lo) return fail("class range out of order");
            }
            ranges.push_back({lo, hi});
        }
        if (at_end()) return fail("unclosed [");
        ++i;
        return class_node(std::move(ranges), negate);
    }

    // Needs at least one character left, because peek() does not check; parse_cat tests at_end()
    // before coming here.
    std::unique_ptr<Node> parse_atom() {
        const std::uint32_t c = peek();
        ++i;
        auto n = std::make_unique<Node>();
        switch (c) {
            case '(': {
                // Groups capture nothing, so `(` and `(?:` give the same tree. Other `(?` forms,
                // named groups included, get this error.
                if (!at_end() && peek() == '?') {
                    if (i + 1 < p.size() && p[i + 1] == ':')
                        i += 2;
                    else
                        return fail("look-around is not supported");
                }
                auto inner = parse_alt();
                if (!inner) return nullptr;
                if (at_end() || peek() != ')') return fail("unclosed (");
                ++i;
                return inner;
            }
            case ')':
                return fail("unbalanced )");
            case '[':
                return parse_class();
            case '.':
                n->kind = Node::any;
                return n;
            case '^':
                n->kind = Node::bol;
                return n;
            case '$':
                n->kind = Node::eol;
                return n;
            // A quantifier with no atom before it, as in `*a` or `a|+`. A literal `{` has to be
            // escaped, whereas a stray `}` or `]` falls through to the default case and stands for
            // itself.
            case '*':
            case '+':
            case '?':
            case '{':
                return fail("nothing to repeat");
            case '\\': {
                if (at_end()) return fail("pattern ends inside an escape");
                const std::uint32_t e = peek();
                ++i;
                std::vector<Range> ranges;
                bool negate = false;
                if (shorthand(e, ranges, negate)) return class_node(std::move(ranges), negate);
                if (e >= '1' && e <= '9') return fail("back-references are not supported");
                std::uint32_t lit = 0;
                if (!escaped_char(e, lit)) return fail("unknown escape");
                n->kind = Node::ch;
                n->c = lit;
                return n;
            }
            default:
                n->kind = Node::ch;
                n->c = c;
                return n;
        }
    }
};

using Inst = SafeRegex::Inst;

// Writes code in tree order and patches forward targets once they are known. Targets are kept as
// indexes because growing `prog` may move its elements.
struct Emitter {
    std::vector<Inst>& prog;
    bool overflow = false;

    int pc() const { return static_cast<int>(prog.size()); }
    int emit(Inst in) {
        if (prog.size() >= k_max_program) {
            overflow = true;
            // On overflow this is an index past the last instruction, so callers must test
            // `overflow` before patching through it.
            return pc();
        }
        prog.push_back(in);
        return pc() - 1;
    }

    void gen(const Node& n) {
        if (overflow) return;
        switch (n.kind) {
            case Node::empty:
                return;
            case Node::ch:
                emit({Inst::ch, false, n.c});
                return;
            case Node::any:
                emit({Inst::any});
                return;
            case Node::cls:
                emit({Inst::cls, n.negate, static_cast<std::uint32_t>(n.cls_index)});
                return;
            case Node::bol:
                emit({Inst::bol});
                return;
            case Node::eol:
                emit({Inst::eol});
                return;
            case Node::cat:
                for (const auto& k : n.kids) gen(*k);
                return;
            // For `a|b` the result is 0 split(1, 3), 1 ch a, 2 jmp 4, 3 ch b. The jump takes the
            // first branch past the second one.
            case Node::alt: {
                const int split = emit({Inst::split});
                gen(*n.kids[0]);
                const int jmp = emit({Inst::jmp});
                const int second = pc();
                gen(*n.kids[1]);
                if (overflow) return;
                prog[split].x = split + 1;
                prog[split].y = second;
                prog[jmp].x = pc();
                return;
            }
            case Node::repeat: {
                const Node& body = *n.kids[0];
                for (int k = 0; k < n.min; ++k) gen(body);
                // An unbounded tail loops back to its split: `a{2,}` gives 0 ch a, 1 ch a, 2
                // split(3, 5), 3 ch a, 4 jmp 2, and index 5 continues the pattern.
                if (n.max < 0) {
                    const int split = emit({Inst::split});
                    gen(body);
                    emit({Inst::jmp, false, 0, split});
                    if (overflow) return;
                    prog[split].x = split + 1;
                    prog[split].y = pc();
                    return;
                }
                // Each optional copy has its own split that can leave for the common end: `a{2,4}`
                // gives 0 ch a, 1 ch a, 2 split(3, 6), 3 ch a, 4 split(5, 6), 5 ch a.
                std::vector<int> splits;
                for (int k = n.min; k < n.max; ++k) {
                    splits.push_back(emit({Inst::split}));
                    gen(body);
                }
                if (overflow) return;
                for (int s : splits) {
                    prog[s].x = s + 1;
                    prog[s].y = pc();
                }
                return;
            }
        }
    }
};

}  // namespace

// The limit is in bytes and comes first; a code point takes at least one byte, so decoding cannot
// cut the pattern short. An empty pattern compiles to a lone match instruction and is found in any
// text within the input limit.
Result<SafeRegex> SafeRegex::compile(std::string_view pattern, std::string_view flags) {
    if (pattern.size() > k_max_pattern) {
        return make_error(ErrorKind::invalid, "regular expression longer than 512 bytes");
    }
    SafeRegex re;
    for (char f : flags) {
        if (f == 'i')
            re.m_fold = true;
        else
            return make_error(ErrorKind::invalid, std::string("unsupported regex flag ") + f);
    }
    Parser parser{code_points(pattern, k_max_pattern), 0, re.m_classes, {}, 0};
    auto root = parser.parse_alt();
    // At the top level parse_alt can stop early only at a `)` that no group opened.
    if (root && !parser.at_end()) root = parser.fail("unbalanced )");
    if (!root) return make_error(ErrorKind::invalid, "bad regular expression: " + parser.error);
    Emitter emitter{re.m_prog};
    emitter.gen(*root);
    // search() relies on this closing instruction: it steps to pc + 1 after a consuming
    // instruction or an anchor, and that index must exist.
    emitter.emit({Inst::match});
    if (emitter.overflow) {
        return make_error(ErrorKind::invalid, "regular expression too large once repeats expand");
    }
    if (re.m_fold) {
        // Literals are folded once here, and search() folds the input character. Classes keep
        // their ranges as written and are handled during matching.
        for (auto& in : re.m_prog) {
            if (in.op == Inst::ch) in.c = fold(in.c);
        }
    }
    return re;
}

bool SafeRegex::search(std::string_view text) const {
    const auto input = code_points(text, max_input());
    if (input.size() > max_input()) return false;
    const std::size_t n = m_prog.size();
    std::vector<int> current, next, stack;
    // Holds the last position at which each instruction was visited, so nothing needs clearing
    // between steps. The initial value cannot equal a real position, as those stop at max_input().
    std::vector<std::size_t> seen(n, static_cast<std::size_t>(-1));
    current.reserve(n);
    next.reserve(n);

    // Follows jumps, splits and anchors from `start` at position `pos`, collecting the
    // instructions that consume input into `list`. Returns true on reaching a match.
    auto add = [&](std::vector<int>& list, int start, std::size_t pos) {
        stack.clear();
        stack.push_back(start);
        while (!stack.empty()) {
            const int pc = stack.back();
            stack.pop_back();
            // Keeps an instruction from entering a list twice for one position and ends loops that
            // consume nothing, such as `(a*)*`.
            if (seen[static_cast<std::size_t>(pc)] == pos) continue;
            seen[static_cast<std::size_t>(pc)] = pos;
            const Inst& in = m_prog[static_cast<std::size_t>(pc)];
            switch (in.op) {
                case Inst::jmp:
                    stack.push_back(in.x);
                    break;
                case Inst::split:
                    stack.push_back(in.y);
                    stack.push_back(in.x);
                    break;
                case Inst::bol:
                    // There is no multi-line mode: `^` holds only at position 0 and `$` only at
                    // the very end, not before a trailing newline.
                    if (pos == 0) stack.push_back(pc + 1);
                    break;
                case Inst::eol:
                    if (pos == input.size()) stack.push_back(pc + 1);
                    break;
                case Inst::match:
                    return true;
                default:
                    list.push_back(pc);
                    break;
            }
        }
        return false;
    };

    auto accepts = [&](const Inst& in, std::uint32_t c) {
        if (m_fold) c = fold(c);
        switch (in.op) {
            case Inst::ch:
                return in.c == c;
            case Inst::any:
                return c != '\n';
            case Inst::cls: {
                bool hit = false;
                // With "i" set c is already lower case, so a range of capitals is compared folded:
                // for `[A-F]`, an input `C` arrives as 99 and falls within 97 to 102.
                for (const auto& r : m_classes[in.c]) {
                    if ((c >= r.lo && c <= r.hi) || (m_fold && fold(r.lo) <= c && c <= fold(r.hi) &&
                                                     r.lo >= 'A' && r.hi <= 'Z')) {
                        hit = true;
                        break;
                    }
                }
                return hit != in.negate;
            }
            default:
                return false;
        }
    };

    for (std::size_t pos = 0;; ++pos) {
        // A new attempt starts at every position: the search is unanchored.
        if (add(current, 0, pos)) return true;
        // Tested after add(), so that `$` and patterns matching the empty string still get their
        // chance at the end of the text.
        if (pos == input.size()) return false;
        next.clear();
        for (int pc : current) {
            const Inst& in = m_prog[static_cast<std::size_t>(pc)];
            // The successor is entered at pos + 1, the position it will be read at. The next
            // round's add() from instruction 0 shares those marks, so old and new attempts merge
            // without duplicates.
            if (accepts(in, input[pos]) && add(next, pc + 1, pos + 1)) return true;
        }
        std::swap(current, next);
    }
}

}  // namespace tavrik::server
