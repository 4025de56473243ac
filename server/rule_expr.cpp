// The rules language's expressions: tokenizer, precedence-climbing parser and evaluator.
#include "server/rule_expr.h"

#include <cmath>
#include <cstdio>

#include "protocol/path.h"
#include "server/safe_regex.h"

namespace tavrik::server {

namespace {

// Parses a rule's text into a tree of nodes once, and walks that tree for each decision.
// RuleExpr::parse runs tokenize and then ExprParser, which also notes whether the rule names data,
// newData or root. allows hands the tree to Evaluator, which reads auth, time, captures and tree
// views from the scope. An evaluation error is an empty optional passed up from level to level,
// and it ends as a refusal. Text length and nesting are bounded while parsing, because parser and
// evaluator both recurse.
constexpr std::size_t k_max_expr_text = 8192;
// Counted in parse_expr and parse_unary. A chain such as a.b.c or 1+1+1 also deepens the tree by a
// level a step without being counted here; its bound is the text length.
constexpr int k_max_nesting = 64;

// A default-made token has the kind `end`, which is what tokenize puts after the last real one.
struct Token {
    enum Kind { end, ident, var, number, string, regex, punct } kind = end;
    std::string text;   // identifier, $name, string contents, regex pattern, punctuation
    std::string flags;  // regex flags
    double num = 0;
};

// The cast is needed because isalpha is undefined for negative values, and bytes above 127 are
// negative where char is signed.
bool ident_start(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The readers of one token each, from s[i] on; i ends after the token.

// A name, or a variable ($ and a name).
Status read_word(std::string_view s, std::size_t& i, Token& t) {
    const char c = s[i];
    // The first character needs no check, as tokenize chose this reader by it. A '$' stays in the
    // text, so the known captures must be listed with their '$' too.
    const std::size_t start = i++;
    while (i < s.size() && ident_char(s[i])) ++i;
    t.kind = c == '$' ? Token::var : Token::ident;
    t.text = std::string(s.substr(start, i - start));
    if (t.kind == Token::var && t.text.size() < 2) return make_error(ErrorKind::parse, "a lone $");
    return Ok{};
}

// Takes digits and dots greedily and lets strtod judge the whole: 1.5 passes, while 1.2.3 stops at
// its second dot and is refused. A minus sign is a unary operator, and .5 does not get here, since
// tokenize needs a digit first.
Status read_number(std::string_view s, std::size_t& i, Token& t) {
    const std::size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    t.kind = Token::number;
    t.text = std::string(s.substr(start, i - start));
    char* end = nullptr;
    t.num = std::strtod(t.text.c_str(), &end);
    if (!end || *end != '\0') return make_error(ErrorKind::parse, "bad number " + t.text);
    return Ok{};
}

// In single or double quotes, with \n, \r and \t, and \ before any other character for itself.
Status read_string(std::string_view s, std::size_t& i, Token& t) {
    const char quote = s[i++];
    t.kind = Token::string;
    for (;;) {
        if (i >= s.size()) return make_error(ErrorKind::parse, "unclosed string");
        char d = s[i++];
        if (d == quote) return Ok{};
        if (d == '\\') {
            // A backslash at the very end has nothing to escape, and reading on would pass the end
            // of the text.
            if (i >= s.size()) return make_error(ErrorKind::parse, "unclosed string");
            d = s[i++];
            if (d == 'n')
                d = '\n';
            else if (d == 'r')
                d = '\r';
            else if (d == 't')
                d = '\t';
        }
        t.text += d;
    }
}

// /pattern/flags: a '/' inside a character class or after '\' does not end the pattern.
Status read_regex(std::string_view s, std::size_t& i, Token& t) {
    ++i;
    t.kind = Token::regex;
    bool in_class = false;
    for (;;) {
        if (i >= s.size()) return make_error(ErrorKind::parse, "unclosed regular expression");
        const char d = s[i++];
        // Backslash and next character are kept together for SafeRegex and stepped over as a pair,
        // so neither \/ nor \] is taken for an end.
        if (d == '\\' && i < s.size()) {
            t.text += d;
            t.text += s[i++];
            continue;
        }
        if (d == '[') in_class = true;
        if (d == ']') in_class = false;
        if (d == '/' && !in_class) break;
        t.text += d;
    }
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) t.flags += s[i++];
    return Ok{};
}

// An operator or a bracket, the longest that fits.
Status read_punct(std::string_view s, std::size_t& i, Token& t) {
    static constexpr std::string_view k_ops[] = {"===", "!==", "==", "!=", "<=", ">=", "&&", "||",
                                                 "<",   ">",   "!",  "+",  "-",  "*",  "/",  "%",
                                                 "(",   ")",   "[",  "]",  ".",  ",",  "?",  ":"};
    // The first hit wins, so a longer operator must stand before its own beginnings: "===" before
    // "==", "<=" before "<". A single '&', '|' or '=' matches nothing and is an error.
    for (const std::string_view op : k_ops) {
        if (s.substr(i, op.size()) == op) {
            t.kind = Token::punct;
            t.text = std::string(op);
            i += op.size();
            return Ok{};
        }
    }
    return make_error(ErrorKind::parse, std::string("unexpected character '") + s[i] + "'");
}

Result<std::vector<Token>> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    // A '/' after an operand divides; anywhere else it starts a regular expression.
    auto operand_ended = [&] {
        if (out.empty()) return false;
        const Token& t = out.back();
        // After a name, literal or closing bracket a '/' divides, as in (a) / b. After "(" or ","
        // it opens a pattern, as in matches(/x/).
        if (t.kind == Token::punct) return t.text == ")" || t.text == "]";
        return true;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        Token t;
        // Each reader starts on the character that chose it and must move i past it or fail, or
        // this loop would not end.
        Status read = ident_start(c) || c == '$'                    ? read_word(s, i, t)
                      : std::isdigit(static_cast<unsigned char>(c)) ? read_number(s, i, t)
                      : c == '\'' || c == '"'                       ? read_string(s, i, t)
                      : c == '/' && !operand_ended()                ? read_regex(s, i, t)
                                                                    : read_punct(s, i, t);
        if (!read.ok()) return read.error();
        out.push_back(std::move(t));
    }
    // The parser peeks without a bounds check and relies on this token. It steps forward only
    // after matching some other kind, so it cannot pass the end.
    out.push_back(Token{});
    return out;
}

}  // namespace

// One struct for all kinds, where `kind` tells which fields count. The evaluator indexes `kids`
// unchecked and relies on the parser for their number: one for unary and member, two for binary,
// three for ternary, at least one for a call.
struct RuleExpr::Node {
    enum Kind {
        literal_null,
        literal_bool,
        literal_number,
        literal_string,
        literal_regex,
        list,
        var_auth,
        var_now,
        var_data,
        var_new_data,
        var_root,
        capture,
        member,
        call,
        unary,
        binary,
        ternary
    } kind = literal_null;
    bool b = false;
    double n = 0;
    std::string s;  // string literal, capture name, member or method name, operator
    std::unique_ptr<SafeRegex> re;
    std::vector<std::unique_ptr<Node>> kids;  // operands; for call: object then arguments
};

namespace {

using Node = RuleExpr::Node;

// Recursive descent over the tokens, one method for each level of the grammar. A null result means
// failure with the reason in `error`, and each caller must pass it up at once. Tokens and captures
// are held by reference and must outlive the parser.
struct ExprParser {
    const std::vector<Token>& t;
    const std::vector<std::string>& captures;
    std::size_t i = 0;
    int depth = 0;
    bool reads_tree = false;
    std::string error;

    const Token& peek() const { return t[i]; }
    bool is(std::string_view punct) const {
        return t[i].kind == Token::punct && t[i].text == punct;
    }
    // Keeps the first reason given, so a later failure on the way out cannot replace it.
    std::unique_ptr<Node> fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return nullptr;
    }
    static std::unique_ptr<Node> make(Node::Kind k) {
        auto n = std::make_unique<Node>();
        n->kind = k;
        return n;
    }

    std::unique_ptr<Node> parse_expr() {
        // Paths that return null from here may leave `depth` raised, which does not matter because
        // a failure ends the whole parse.
        if (++depth > k_max_nesting) return fail("expression nested too deeply");
        auto cond = parse_binary(0);
        if (cond && is("?")) {
            ++i;
            // Both branches are full expressions, so a ? b : c ? d : e groups as a ? b : (c ? d :
            // e), and each further step of such a chain takes one more level of depth.
            auto yes = parse_expr();
            if (!yes) return nullptr;
            if (!is(":")) return fail("expected ':'");
            ++i;
            auto no = parse_expr();
            if (!no) return nullptr;
            auto n = make(Node::ternary);
            n->kids.push_back(std::move(cond));
            n->kids.push_back(std::move(yes));
            n->kids.push_back(std::move(no));
            cond = std::move(n);
        }
        --depth;
        return cond;
    }

    // A higher number binds tighter. -1 marks a token that is no binary operator, such as ")" or
    // the end, and stops parse_binary.
    static int precedence(const Token& tok) {
        if (tok.kind != Token::punct) return -1;
        const std::string& o = tok.text;
        if (o == "||") return 1;
        if (o == "&&") return 2;
        if (o == "==" || o == "!=" || o == "===" || o == "!==") return 3;
        if (o == "<" || o == ">" || o == "<=" || o == ">=") return 4;
        if (o == "+" || o == "-") return 5;
        if (o == "*" || o == "/" || o == "%") return 6;
        return -1;
    }

    // Precedence climbing: reads one operand, then goes on taking operators that bind at least as
    // tightly as `min_prec`. In 1 + 2 * 3 the right side of '+' is read with 6 as its minimum, so
    // it takes the '*' along and gives 7.
    std::unique_ptr<Node> parse_binary(int min_prec) {
        auto left = parse_unary();
        while (left) {
            const int prec = precedence(peek());
            if (prec < 0 || prec < min_prec) break;
            std::string op = peek().text;
            ++i;
            // One more than its own precedence makes equal operators group to the left: 8 - 3 - 2
            // is (8 - 3) - 2 = 3.
            auto right = parse_binary(prec + 1);
            if (!right) return nullptr;
            auto n = make(Node::binary);
            n->s = std::move(op);
            n->kids.push_back(std::move(left));
            n->kids.push_back(std::move(right));
            left = std::move(n);
        }
        return left;
    }

    // The operand is another unary or a postfix chain, so !a.b() negates the result of the call,
    // and -a * b is (-a) * b.
    std::unique_ptr<Node> parse_unary() {
        if (is("!") || is("-")) {
            // A run such as !!!! recurses here without passing through parse_expr, so it needs its
            // own count.
            if (++depth > k_max_nesting) return fail("expression nested too deeply");
            std::string op = peek().text;
            ++i;
            auto operand = parse_unary();
            --depth;
            if (!operand) return nullptr;
            auto n = make(Node::unary);
            n->s = std::move(op);
            n->kids.push_back(std::move(operand));
            return n;
        }
        return parse_postfix();
    }

    // Each '.' or '[' wraps the node built so far. In a.b().c the root is the member c, its child
    // the call b, and a lies deepest.
    std::unique_ptr<Node> parse_postfix() {
        auto node = parse_primary();
        while (node) {
            if (is(".")) {
                ++i;
                if (peek().kind != Token::ident) return fail("expected a name after '.'");
                std::string name = peek().text;
                ++i;
                // Method names and argument counts are not checked while parsing. An unknown
                // method gives a valid tree that denies when it is evaluated.
                if (is("(")) {
                    ++i;
                    auto call = make(Node::call);
                    call->s = std::move(name);
                    call->kids.push_back(std::move(node));
                    if (!is(")")) {
                        for (;;) {
                            auto arg = parse_expr();
                            if (!arg) return nullptr;
                            call->kids.push_back(std::move(arg));
                            if (is(",")) {
                                ++i;
                                continue;
                            }
                            break;
                        }
                    }
                    if (!is(")")) return fail("expected ')'");
                    ++i;
                    node = std::move(call);
                } else {
                    auto m = make(Node::member);
                    m->s = std::move(name);
                    m->kids.push_back(std::move(node));
                    node = std::move(m);
                }
            } else if (is("[")) {
                ++i;
                // a['b'] builds the same member node as a.b, for keys that are not plain names.
                // Numbers and computed keys are refused.
                if (peek().kind != Token::string) return fail("only a string may stand in [ ]");
                auto m = make(Node::member);
                m->s = peek().text;
                ++i;
                if (!is("]")) return fail("expected ']'");
                ++i;
                m->kids.push_back(std::move(node));
                node = std::move(m);
            } else {
                break;
            }
        }
        return node;
    }

    std::unique_ptr<Node> parse_primary() {
        // Refers into the token list, which does not change while parsing, so `tok` stays valid
        // after ++i.
        const Token& tok = peek();
        switch (tok.kind) {
            case Token::end:
                return fail("unexpected end of expression");
            case Token::number: {
                auto n = make(Node::literal_number);
                n->n = tok.num;
                ++i;
                return n;
            }
            case Token::string: {
                auto n = make(Node::literal_string);
                n->s = tok.text;
                ++i;
                return n;
            }
            case Token::regex: {
                // Compiled here, so a bad pattern fails the parse and not a later decision. The
                // node owns the result, and evaluation only borrows it.
                auto re = SafeRegex::compile(tok.text, tok.flags);
                if (!re.ok()) return fail(re.error().message);
                auto n = make(Node::literal_regex);
                n->re = std::make_unique<SafeRegex>(std::move(re.value()));
                ++i;
                return n;
            }
            case Token::var: {
                bool known = false;
                // A misspelled variable is caught here. Evaluator looks the name up again in the
                // scope and denies if it is missing there.
                for (const auto& c : captures) known = known || c == tok.text;
                if (!known) return fail("unknown variable " + tok.text);
                auto n = make(Node::capture);
                n->s = tok.text;
                ++i;
                return n;
            }
            case Token::ident:
                return parse_name(tok.text);
            case Token::punct:
                if (tok.text == "(") return parse_group();
                if (tok.text == "[") return parse_list();
                return fail("unexpected '" + tok.text + "'");
        }
        return fail("unexpected token");
    }

    // A name the rules know: a literal or one of the variables.
    std::unique_ptr<Node> parse_name(const std::string& w) {
        struct Name {
            std::string_view name;
            Node::Kind kind;
            bool reads_tree;
        };
        static constexpr Name k_names[] = {
            {"true", Node::literal_bool, false},   {"false", Node::literal_bool, false},
            {"null", Node::literal_null, false},   {"auth", Node::var_auth, false},
            {"now", Node::var_now, false},         {"data", Node::var_data, true},
            {"newData", Node::var_new_data, true}, {"root", Node::var_root, true},
        };
        for (const Name& known : k_names) {
            if (known.name != w) continue;
            auto n = make(known.kind);
            // Only the word "true" sets this; "false" shares its kind and keeps false.
            n->b = w == "true";
            // Once set it stays set, even when the name stands in a branch that evaluation never
            // reaches.
            reads_tree = reads_tree || known.reads_tree;
            ++i;
            return n;
        }
        return fail("unknown name " + w);
    }

    // ( expression )
    std::unique_ptr<Node> parse_group() {
        // Parentheses leave no node of their own; the shape of the tree keeps the grouping.
        ++i;
        auto inner = parse_expr();
        if (!inner) return nullptr;
        if (!is(")")) return fail("expected ')'");
        ++i;
        return inner;
    }

    // [ expression, ... ]
    std::unique_ptr<Node> parse_list() {
        ++i;
        auto list = make(Node::list);
        // Accepts an empty list and a comma before the "]", as in ['a',]. The arguments of a call
        // allow no such last comma.
        while (!is("]")) {
            auto item = parse_expr();
            if (!item) return nullptr;
            list->kids.push_back(std::move(item));
            if (is(","))
                ++i;
            else if (!is("]"))
                return fail("expected ']'");
        }
        ++i;
        return list;
    }
};

// A value during evaluation.
struct Value {
    // `kind` tells which fields below are set. The pointers are borrowed from the scope and from
    // the expression, so a value must not outlive the evaluation.
    enum Kind { null, boolean, number, string, snapshot, object, list, regex } kind = null;
    bool b = false;
    double n = 0;
    std::string s;
    const TreeView* view = nullptr;  // snapshot
    Path path;                       // snapshot
    const Json* obj = nullptr;       // object (auth, or an object val())
    std::vector<Value> items;        // list
    const SafeRegex* re = nullptr;   // regex

    static Value of_bool(bool v) {
        Value x;
        x.kind = boolean;
        x.b = v;
        return x;
    }
    static Value of_number(double v) {
        Value x;
        x.kind = number;
        x.n = v;
        return x;
    }
    static Value of_string(std::string v) {
        Value x;
        x.kind = string;
        x.s = std::move(v);
        return x;
    }
    // Stores only where to look. The place need not exist, so child() may lead to an empty spot
    // and exists() then gives false.
    static Value of_snapshot(const TreeView* view, Path p) {
        Value x;
        x.kind = snapshot;
        x.view = view;
        x.path = std::move(p);
        return x;
    }
    // Plain JSON (a member of auth, or a node's val()) as a value.
    static Value of_json(const Json* j) {
        // Nothing stored and JSON null become the same null, so data.val() == null holds where no
        // node exists.
        if (!j || j->is_null()) return Value{};
        if (j->is_boolean()) return of_bool(j->get<bool>());
        // Integers turn into doubles too, so those beyond 2^53 may lose their last digits.
        if (j->is_number()) return of_number(j->get<double>());
        if (j->is_string()) return of_string(j->get<std::string>());
        // What is left is an object or an array. Both are kept by pointer, and looking up a name
        // in an array finds nothing.
        Value x;
        x.kind = object;
        x.obj = j;
        return x;
    }
};

using Eval = std::optional<Value>;  // nullopt: an evaluation error, which denies

std::string number_text(double v) {
    // Whole numbers below 1e15 are exact in a double and print plainly, so 'a' + 5 gives "a5".
    // Others get 17 significant digits, and 0.1 reads 0.10000000000000001.
    if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Kinds are not converted: 1 == '1' is false and not an error. Objects compare by content.
// Snapshots, lists and patterns are unequal even to themselves, so data == data is false and rules
// must compare val().
bool equal(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Value::null:
            return true;
        case Value::boolean:
            return a.b == b.b;
        case Value::number:
            return a.n == b.n;
        case Value::string:
            return a.s == b.s;
        case Value::object:
            return *a.obj == *b.obj;
        default:
            return false;
    }
}

std::size_t utf8_length(const std::string& s) {
    std::size_t n = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx) and so counts code points: a two-byte letter
    // counts as one.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Splits a child() argument like "a/b" into keys; false when a key is not valid.
bool append_keys(Path& path, const std::string& text) {
    // Keys are gathered apart and `path` changes only after the checks pass, so it is unchanged on
    // false. Text that yields no key is refused too.
    std::vector<std::string> keys;
    if (!protocol::split_path(text, keys) || keys.empty()) return false;
    if (path.size() + keys.size() > protocol::k_max_depth) return false;
    path.insert(path.end(), keys.begin(), keys.end());
    return true;
}

// Walks the tree without changing it. A wrong type gives nullopt, and callers pass that up, so one
// bad operand denies the whole rule unless &&, || or ?: left it unevaluated.
struct Evaluator {
    const RuleScope& scope;

    Eval eval(const Node& n) {
        switch (n.kind) {
            case Node::literal_null:
                return Value{};
            case Node::literal_bool:
                return Value::of_bool(n.b);
            case Node::literal_number:
                return Value::of_number(n.n);
            case Node::literal_string:
                return Value::of_string(n.s);
            case Node::literal_regex: {
                Value v;
                v.kind = Value::regex;
                v.re = n.re.get();
                return v;
            }
            case Node::list: {
                Value v;
                v.kind = Value::list;
                for (const auto& k : n.kids) {
                    auto item = eval(*k);
                    if (!item) return std::nullopt;
                    v.items.push_back(std::move(*item));
                }
                return v;
            }
            case Node::var_auth:
                return Value::of_json(scope.auth);
            case Node::var_now:
                return Value::of_number(static_cast<double>(scope.now));
            case Node::var_data:
                // data and root look at the `before` view, newData at `after`. A rule that needs
                // another place in the `after` view climbs there with newData.parent().
                return Value::of_snapshot(scope.before, *scope.location);
            case Node::var_new_data:
                return Value::of_snapshot(scope.after, *scope.location);
            case Node::var_root:
                return Value::of_snapshot(scope.before, Path{});
            case Node::capture:
                for (const auto& [name, key] : *scope.captures) {
                    if (name == n.s) return Value::of_string(key);
                }
                return std::nullopt;
            case Node::member:
                return member(n);
            case Node::call:
                return call(n);
            case Node::unary: {
                auto v = eval(*n.kids[0]);
                if (!v) return std::nullopt;
                // There is no truthiness: ! wants a boolean and - a number. !null is an error and
                // denies.
                if (n.s == "!" && v->kind == Value::boolean) return Value::of_bool(!v->b);
                if (n.s == "-" && v->kind == Value::number) return Value::of_number(-v->n);
                return std::nullopt;
            }
            case Node::binary:
                return binary(n);
            case Node::ternary: {
                auto c = eval(*n.kids[0]);
                if (!c || c->kind != Value::boolean) return std::nullopt;
                // Only the chosen branch runs, so an error in the other one has no effect.
                return eval(*n.kids[c->b ? 1 : 2]);
            }
        }
        return std::nullopt;
    }

    Eval member(const Node& n) {
        auto obj = eval(*n.kids[0]);
        if (!obj) return std::nullopt;
        if (obj->kind == Value::string && n.s == "length") {
            return Value::of_number(static_cast<double>(utf8_length(obj->s)));
        }
        if (obj->kind == Value::object) {
            // A missing member of an object is null and can be tested. A member of null is an
            // error, so auth.uid without an auth denies by itself.
            auto it = obj->obj->find(n.s);
            return it == obj->obj->end() ? Value{} : Value::of_json(&*it);
        }
        return std::nullopt;
    }

    Eval call(const Node& n) {
        auto self = eval(*n.kids[0]);
        if (!self) return std::nullopt;
        std::vector<Value> args;
        // kids[0] is the receiver. Arguments are evaluated before the method is looked at, and an
        // error in one ends the call.
        for (std::size_t k = 1; k < n.kids.size(); ++k) {
            auto a = eval(*n.kids[k]);
            if (!a) return std::nullopt;
            args.push_back(std::move(*a));
        }
        const std::string& m = n.s;
        if (self->kind == Value::snapshot) return snapshot_method(*self, m, args);
        if (self->kind == Value::string) return string_method(self->s, m, args);
        return std::nullopt;
    }

    Eval snapshot_method(const Value& snap, const std::string& m, const std::vector<Value>& args) {
        // Null when nothing is stored at the path, which exists, val and the type tests below rely
        // on. Methods that move to another path do their own lookup.
        const Json* node = snap.view->find(snap.path);
        if (m == "child" && args.size() == 1 && args[0].kind == Value::string) {
            Path p = snap.path;
            if (!append_keys(p, args[0].s)) return std::nullopt;
            return Value::of_snapshot(snap.view, std::move(p));
        }
        if (m == "parent" && args.empty()) {
            // The root has no parent, so climbing past it is an error and denies.
            if (snap.path.empty()) return std::nullopt;
            Path p = snap.path;
            p.pop_back();
            return Value::of_snapshot(snap.view, std::move(p));
        }
        if (m == "exists" && args.empty()) return Value::of_bool(node != nullptr);
        if (m == "val" && args.empty()) return Value::of_json(node);
        if (m == "isString" && args.empty()) return Value::of_bool(node && node->is_string());
        if (m == "isNumber" && args.empty()) return Value::of_bool(node && node->is_number());
        if (m == "isBoolean" && args.empty()) return Value::of_bool(node && node->is_boolean());
        // Null for each node, whether it exists or not; nothing is read from the tree for it.
        if (m == "getPriority" && args.empty()) return Value{};
        if (m == "hasChild" && args.size() == 1 && args[0].kind == Value::string) {
            Path p = snap.path;
            // A key that append_keys refuses is an error and not a plain false, so negating the
            // test denies as well.
            if (!append_keys(p, args[0].s)) return std::nullopt;
            return Value::of_bool(snap.view->find(p) != nullptr);
        }
        if (m == "hasChildren") {
            // Without arguments at least one child is required; an array or a plain value does not
            // count.
            if (args.empty()) return Value::of_bool(node && node->is_object() && !node->empty());
            if (args.size() != 1 || args[0].kind != Value::list) return std::nullopt;
            // Each listed child must exist, and further children do no harm. The first missing one
            // settles the answer before later items are looked at. An empty list gives true, even
            // where there is no node.
            for (const auto& item : args[0].items) {
                if (item.kind != Value::string) return std::nullopt;
                Path p = snap.path;
                if (!append_keys(p, item.s)) return std::nullopt;
                if (!snap.view->find(p)) return Value::of_bool(false);
            }
            return Value::of_bool(true);
        }
        return std::nullopt;
    }

    static Eval string_method(const std::string& s, const std::string& m,
                              const std::vector<Value>& args) {
        auto one_string = [&] { return args.size() == 1 && args[0].kind == Value::string; };
        if (m == "contains" && one_string())
            return Value::of_bool(s.find(args[0].s) != std::string::npos);
        // Searching backwards from position 0 can match only at the start, so the rest of the
        // string is not scanned.
        if (m == "beginsWith" && one_string()) return Value::of_bool(s.rfind(args[0].s, 0) == 0);
        if (m == "endsWith" && one_string()) {
            const std::string& x = args[0].s;
            // The size test must come first: with a longer `x` the unsigned subtraction would wrap
            // around.
            return Value::of_bool(s.size() >= x.size() &&
                                  s.compare(s.size() - x.size(), x.size(), x) == 0);
        }
        if (m == "matches" && args.size() == 1 && args[0].kind == Value::regex) {
            return Value::of_bool(args[0].re->search(s));
        }
        if ((m == "toLowerCase" || m == "toUpperCase") && args.empty()) {
            std::string out = s;
            // Changes single bytes, so in the default C locale only ASCII letters change and
            // longer UTF-8 sequences stay as they are.
            for (auto& c : out) {
                c = static_cast<char>(m == "toLowerCase"
                                          ? std::tolower(static_cast<unsigned char>(c))
                                          : std::toupper(static_cast<unsigned char>(c)));
            }
            return Value::of_string(std::move(out));
        }
        return std::nullopt;
    }

    // The text '+' uses when one side is a string. 'a' + null gives "anull", while snapshots,
    // objects, lists and patterns have no text and make the sum an error.
    static std::optional<std::string> as_text(const Value& v) {
        switch (v.kind) {
            case Value::string:
                return v.s;
            case Value::number:
                return number_text(v.n);
            case Value::boolean:
                return std::string(v.b ? "true" : "false");
            case Value::null:
                return std::string("null");
            default:
                return std::nullopt;
        }
    }

    Eval binary(const Node& n) {
        const std::string& op = n.s;
        auto a = eval(*n.kids[0]);
        if (!a) return std::nullopt;
        // Decided before the right side is evaluated, so auth != null && auth.uid == $uid gives
        // false without auth and never reads a member of null. An error on the left still denies,
        // even before || true.
        if (op == "&&" || op == "||") {
            if (a->kind != Value::boolean) return std::nullopt;
            if (op == "&&" && !a->b) return Value::of_bool(false);
            if (op == "||" && a->b) return Value::of_bool(true);
            auto b = eval(*n.kids[1]);
            if (!b || b->kind != Value::boolean) return std::nullopt;
            return Value::of_bool(b->b);
        }
        auto b = eval(*n.kids[1]);
        if (!b) return std::nullopt;
        if (op == "==" || op == "===") return Value::of_bool(equal(*a, *b));
        if (op == "!=" || op == "!==") return Value::of_bool(!equal(*a, *b));
        if (op == "+") {
            // Two numbers add and one string is enough to join: 1 + 2 is 3, '1' + 2 is "12". Other
            // pairs, such as true + 1, are errors.
            if (a->kind == Value::number && b->kind == Value::number)
                return Value::of_number(a->n + b->n);
            if (a->kind == Value::string || b->kind == Value::string) {
                auto x = as_text(*a), y = as_text(*b);
                if (!x || !y) return std::nullopt;
                return Value::of_string(*x + *y);
            }
            return std::nullopt;
        }
        if (op == "<" || op == ">" || op == "<=" || op == ">=") {
            int c;
            if (a->kind == Value::number && b->kind == Value::number) {
                c = a->n < b->n ? -1 : (a->n > b->n ? 1 : 0);
            } else if (a->kind == Value::string && b->kind == Value::string) {
                // Strings are ordered by their bytes, so '10' < '9' is true. A string against a
                // number is an error.
                c = a->s.compare(b->s);
            } else {
                return std::nullopt;
            }
            if (op == "<") return Value::of_bool(c < 0);
            if (op == ">") return Value::of_bool(c > 0);
            if (op == "<=") return Value::of_bool(c <= 0);
            return Value::of_bool(c >= 0);
        }
        if (a->kind != Value::number || b->kind != Value::number) return std::nullopt;
        if (op == "-") return Value::of_number(a->n - b->n);
        if (op == "*") return Value::of_number(a->n * b->n);
        // A zero divisor is an error here and in '%', so no infinity can satisfy a comparison. '%'
        // keeps the sign of the left side: -7 % 3 is -1.
        if (op == "/") return b->n == 0 ? std::nullopt : Eval(Value::of_number(a->n / b->n));
        if (op == "%")
            return b->n == 0 ? std::nullopt : Eval(Value::of_number(std::fmod(a->n, b->n)));
        return std::nullopt;
    }
};

}  // namespace

// Defined where Node is a complete type, which destroying or moving a smart pointer to it
// requires.
RuleExpr::RuleExpr() = default;
RuleExpr::~RuleExpr() = default;
RuleExpr::RuleExpr(RuleExpr&&) noexcept = default;
RuleExpr& RuleExpr::operator=(RuleExpr&&) noexcept = default;

Result<RuleExpr> RuleExpr::parse(std::string_view text,
                                 const std::vector<std::string>& known_captures) {
    // Tested before tokenizing, so the work and the depth of operator chains stay bounded.
    if (text.size() > k_max_expr_text) {
        return make_error(ErrorKind::invalid, "rule expression longer than 8192 bytes");
    }
    auto tokens = tokenize(text);
    if (!tokens.ok())
        return make_error(ErrorKind::parse, tokens.error().message + " in: " + std::string(text));
    // The parser refers to `tokens`, which must therefore live until parsing ends. Nodes copy
    // their text, so the tree does not depend on it.
    ExprParser parser{tokens.value(), known_captures};
    auto root = parser.parse_expr();
    // parse_expr stops at the first token it cannot use. Without this test "true false" would be
    // accepted as true and its rest ignored.
    if (root && parser.peek().kind != Token::end)
        root = parser.fail("unexpected '" + parser.peek().text + "'");
    if (!root) return make_error(ErrorKind::parse, parser.error + " in: " + std::string(text));
    RuleExpr expr;
    expr.m_root = std::move(root);
    expr.m_reads_tree = parser.reads_tree;
    expr.m_text = std::string(text);
    return expr;
}

// Builds a single node without tokenizer or parser, so it cannot fail the way parse can and needs
// no Result.
RuleExpr RuleExpr::constant(bool value) {
    RuleExpr expr;
    expr.m_root = std::make_unique<Node>();
    expr.m_root->kind = Node::literal_bool;
    expr.m_root->b = value;
    expr.m_text = value ? "true" : "false";
    return expr;
}

bool RuleExpr::allows(const RuleScope& scope) const {
    // A default-made or moved-from expression has no tree, and denies.
    if (!m_root) return false;
    Evaluator ev{scope};
    auto v = ev.eval(*m_root);
    // Only a boolean true allows. An error, null, 1 or a non-empty string all deny.
    return v && v->kind == Value::boolean && v->b;
}

}  // namespace tavrik::server
