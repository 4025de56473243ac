// The scanner of source_scan.h: a tokenizer, then one pass over the braces.
#include "tools/code_check/source_scan.h"

#include <cctype>
#include <cstddef>
#include <optional>

namespace tavrik::code_check {
namespace {

enum class Tok { word, number, text, punct };

struct Token {
    Tok kind = Tok::punct;
    std::string value;  // a word, a punctuator; empty for numbers and literals
    int line = 0;
};

bool word_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Splits the text into tokens, dropping comments and preprocessor lines (keeping the quoted
// includes) and, of each #if group, every branch after the first: the braces of one branch
// are then balanced as the compiler sees them.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : m_s(text) {}

    void run(std::vector<Token>& out, std::vector<Include>& includes) {
        bool line_start = true;
        while (m_i < m_s.size()) {
            const char c = m_s[m_i];
            if (c == '\n') {
                ++m_line;
                ++m_i;
                line_start = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_i;
                continue;
            }
            if (c == '/' && peek(1) == '/') {
                skip_line_comment();
                continue;
            }
            if (c == '/' && peek(1) == '*') {
                skip_block_comment();
                continue;
            }
            if (c == '#' && line_start) {
                directive(includes);
                continue;
            }
            line_start = false;
            if (m_skip_depth > 0) {
                skip_token();
                continue;
            }
            read_token(out);
        }
    }

private:
    char peek(std::size_t ahead) const {
        return m_i + ahead < m_s.size() ? m_s[m_i + ahead] : '\0';
    }

    void skip_line_comment() {
        while (m_i < m_s.size() && m_s[m_i] != '\n') ++m_i;
    }
    void skip_block_comment() {
        m_i += 2;
        while (m_i < m_s.size() && !(m_s[m_i] == '*' && peek(1) == '/')) {
            if (m_s[m_i] == '\n') ++m_line;
            ++m_i;
        }
        m_i += 2;
    }

    // One preprocessor line, continuations included.
    void directive(std::vector<Include>& includes) {
        const int line = m_line;
        std::string text;
        while (m_i < m_s.size() && m_s[m_i] != '\n') {
            if (m_s[m_i] == '\\' && peek(1) == '\n') {
                m_i += 2;
                ++m_line;
                continue;
            }
            if (m_s[m_i] == '/' && peek(1) == '*') {
                skip_block_comment();
                continue;
            }
            if (m_s[m_i] == '/' && peek(1) == '/') {
                skip_line_comment();
                break;
            }
            text += m_s[m_i++];
        }
        std::size_t p = 1;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        std::size_t q = p;
        while (q < text.size() && word_char(text[q])) ++q;
        const std::string name = text.substr(p, q - p);
        if (name == "if" || name == "ifdef" || name == "ifndef") {
            m_groups.push_back(false);
            if (m_skip_depth > 0) ++m_skip_depth;
        } else if (name == "elif" || name == "else") {
            if (!m_groups.empty() && !m_groups.back()) {
                m_groups.back() = true;  // the first branch ends: skip the others
                if (m_skip_depth == 0) m_skip_depth = 1;
            }
        } else if (name == "endif") {
            if (!m_groups.empty()) {
                if (m_groups.back() && m_skip_depth == 1) m_skip_depth = 0;
                m_groups.pop_back();
            }
            if (m_skip_depth > 1) --m_skip_depth;
        } else if (name == "include" && m_skip_depth == 0) {
            const auto open = text.find('"', q);
            const auto close = open == std::string::npos ? open : text.find('"', open + 1);
            if (close != std::string::npos)
                includes.push_back({text.substr(open + 1, close - open - 1), line});
        }
    }

    void skip_token() {
        std::vector<Token> ignored;
        read_token(ignored);
    }

    void read_token(std::vector<Token>& out) {
        const char c = m_s[m_i];
        const int line = m_line;
        if (word_start(c)) {
            std::size_t j = m_i;
            while (j < m_s.size() && word_char(m_s[j])) ++j;
            std::string word(m_s.substr(m_i, j - m_i));
            m_i = j;
            if (m_i < m_s.size() && m_s[m_i] == '"' &&
                (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
                raw_string();
                out.push_back({Tok::text, "", line});
                return;
            }
            if (m_i < m_s.size() && (m_s[m_i] == '"' || m_s[m_i] == '\'') &&
                (word == "u8" || word == "u" || word == "U" || word == "L"))
                return;  // a prefix: the literal follows
            out.push_back({Tok::word, std::move(word), line});
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
            number();
            out.push_back({Tok::number, "", line});
            return;
        }
        if (c == '"' || c == '\'') {
            quoted(c);
            out.push_back({Tok::text, "", line});
            return;
        }
        static constexpr std::string_view k_pairs[] = {
            "::", "->", "==", "!=", "<=", ">=", "&&", "||", "<<"};
        for (std::string_view pair : k_pairs) {
            if (m_s.substr(m_i, 2) == pair) {
                out.push_back({Tok::punct, std::string(pair), line});
                m_i += 2;
                return;
            }
        }
        out.push_back({Tok::punct, std::string(1, c), line});
        ++m_i;
    }

    void number() {
        while (m_i < m_s.size()) {
            const char c = m_s[m_i];
            if (word_char(c) || c == '.') {
                const char before = c;
                ++m_i;
                if ((before == 'e' || before == 'E' || before == 'p' || before == 'P') &&
                    m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-'))
                    ++m_i;
            } else if (c == '\'' && word_char(peek(1))) {
                m_i += 2;  // a digit separator
            } else {
                break;
            }
        }
    }

    void quoted(char quote) {
        ++m_i;
        while (m_i < m_s.size() && m_s[m_i] != quote && m_s[m_i] != '\n') {
            if (m_s[m_i] == '\\') ++m_i;
            ++m_i;
        }
        ++m_i;
    }

    void raw_string() {
        const std::size_t open = m_s.find('(', m_i);
        if (open == std::string_view::npos) {
            m_i = m_s.size();
            return;
        }
        const std::string end = ")" + std::string(m_s.substr(m_i + 1, open - m_i - 1)) + "\"";
        const std::size_t close = m_s.find(end, open);
        const std::size_t stop = close == std::string_view::npos ? m_s.size() : close + end.size();
        for (std::size_t k = m_i; k < stop; ++k)
            if (m_s[k] == '\n') ++m_line;
        m_i = stop;
    }

    std::string_view m_s;
    std::size_t m_i = 0;
    int m_line = 1;
    std::vector<bool> m_groups;  // per open #if: a branch after the first has begun
    int m_skip_depth = 0;        // > 0 while in a skipped branch (its #if nesting + 1)
};

bool is(const Token& t, std::string_view v) {
    return (t.kind == Tok::word || t.kind == Tok::punct) && t.value == v;
}

// What the tokens since the last ';', '{' or '}' at a namespace or class scope say the next
// '{' opens.
enum class Brace { scope, type, init, function, member_init };

struct Header {
    std::vector<Token> tokens;

    // Nesting of (), [] and <> among the tokens before index i; <> only outside () and [].
    struct Depth {
        int round = 0, angle = 0;
        bool top() const { return round == 0 && angle == 0; }
    };
    static void step(Depth& d, const std::vector<Token>& ts, std::size_t i) {
        const Token& t = ts[i];
        const bool after_operator = i > 0 && is(ts[i - 1], "operator");
        if (is(t, "(") || is(t, "[")) {
            if (!after_operator || is(t, "[")) ++d.round;
        } else if (is(t, ")") || is(t, "]")) {
            if (d.round > 0) --d.round;
        } else if (d.round == 0 && !after_operator) {
            if (is(t, "<"))
                ++d.angle;
            else if (is(t, ">") && d.angle > 0)
                --d.angle;
        }
    }

    Brace classify() const {
        const auto& ts = tokens;
        if (ts.empty()) return Brace::scope;
        if (is(ts.front(), "namespace") || is(ts.front(), "extern")) return Brace::scope;
        Depth d;
        bool paren = false, close_paren_seen = false, ctor_colon = false;
        for (std::size_t i = 0; i < ts.size(); ++i) {
            const Token& t = ts[i];
            const bool top = d.top();
            if (top) {
                const bool after_operator = i > 0 && is(ts[i - 1], "operator");
                if (is(t, "=") && !after_operator) return Brace::init;
                if (!paren &&
                    (is(t, "class") || is(t, "struct") || is(t, "union") || is(t, "enum"))) {
                    // `template <class T>` is inside <>; an elaborated return type is rare.
                    return is(t, "enum") ? Brace::init : Brace::type;
                }
                if (is(t, "(")) paren = true;
                if (is(t, ":") && close_paren_seen) ctor_colon = true;
            }
            step(d, ts, i);
            if (d.top() && is(t, ")")) close_paren_seen = true;
        }
        if (!paren) return Brace::init;
        if (ctor_colon) {
            const Token& last = ts.back();
            if (last.kind == Tok::word || is(last, ">")) return Brace::member_init;
        }
        return Brace::function;
    }

    // The name before the first parameter list at the top level: "Board::on_step",
    // "operator==", "TEST_F".
    std::string name() const {
        const auto& ts = tokens;
        Depth d;
        for (std::size_t i = 0; i < ts.size(); ++i) {
            if (d.top() && is(ts[i], "(") && i > 0) {
                std::size_t start = i - 1;
                std::string name;
                if (is(ts[start], "operator")) {
                    name = "operator()";
                } else if (start > 0 && is(ts[start - 1], "operator")) {
                    name = "operator" + ts[start].value;
                    --start;
                } else {
                    name = ts[start].value;
                }
                while (start >= 2 && is(ts[start - 1], "::") && ts[start - 2].kind == Tok::word) {
                    name = ts[start - 2].value + "::" + name;
                    start -= 2;
                }
                return name;
            }
            step(d, ts, i);
        }
        return "?";
    }
};

struct Open {
    Brace kind;
    int line;
    std::string name;  // functions only
};

}  // namespace

Scan scan_source(std::string_view text) {
    Scan scan;
    std::vector<Token> tokens;
    Tokenizer(text).run(tokens, scan.includes);

    std::vector<Open> stack;  // the braces open at namespace and class scope
    Header header;
    int inner = 0;  // braces open inside the function on top of `stack`
    auto in_function = [&] { return !stack.empty() && stack.back().kind == Brace::function; };
    // Initializer braces (and those of a constructor's member initializers) keep the header:
    // the declaration goes on after them.
    int init_depth = 0;

    for (const Token& t : tokens) {
        if (in_function()) {
            if (is(t, "{")) {
                ++inner;
            } else if (is(t, "}")) {
                if (inner > 0) {
                    --inner;
                } else {
                    const Open f = stack.back();
                    stack.pop_back();
                    scan.functions.push_back({f.name, f.line, t.line});
                    header.tokens.clear();
                }
            }
            continue;
        }
        if (init_depth > 0) {
            if (is(t, "{")) ++init_depth;
            if (is(t, "}")) --init_depth;
            header.tokens.push_back(t);
            continue;
        }
        if (is(t, "{")) {
            const Brace kind = header.classify();
            if (kind == Brace::init || kind == Brace::member_init) {
                init_depth = 1;
                header.tokens.push_back(t);
                continue;
            }
            stack.push_back({kind, t.line, kind == Brace::function ? header.name() : ""});
            header.tokens.clear();
            continue;
        }
        if (is(t, "}")) {
            if (!stack.empty()) stack.pop_back();
            header.tokens.clear();
            continue;
        }
        if (is(t, ";")) {
            header.tokens.clear();
            continue;
        }
        // Access labels end a class's header as a ';' would.
        if (is(t, ":") && header.tokens.size() == 1 &&
            (is(header.tokens[0], "public") || is(header.tokens[0], "private") ||
             is(header.tokens[0], "protected"))) {
            header.tokens.clear();
            continue;
        }
        header.tokens.push_back(t);
    }
    return scan;
}

}  // namespace tavrik::code_check
