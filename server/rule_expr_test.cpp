// The rules language on its own: expressions against fixed snapshots, the safe regular
// expressions, and refusal of bad rules files at start-up.
#include <gtest/gtest.h>

#include "server/rule_expr.h"
#include "server/rules.h"
#include "server/safe_regex.h"

namespace tavrik::server {
namespace {

// Adapts a Tree to the TreeView interface. The tree is filled in the constructor and not changed
// afterwards, which lets a pointer from find() stay good for as long as the view exists.
class JsonView final : public TreeView {
public:
    explicit JsonView(Json root) { m_tree.reset(std::move(root)); }
    const Json* find(const Path& path) const override { return m_tree.find(path); }

private:
    Tree m_tree;
};

// A false here means that the text parses but the rule denies. Text that must not parse belongs in
// BadExpressionsFailToParse, because the loop over these cases asserts that parsing succeeds.
struct ExprCase {
    const char* text;
    bool allows;
};

TEST(RuleExprTest, EvaluatesAgainstTheTreeAndTheCaller) {
    // The two snapshots differ only in p1's n, 3 before and 4 after. The case newData minus data
    // === 1 therefore fails if both names read the same view.
    const JsonView before(
        Json::parse(R"({"games":{"g1":{"p1":{"uid":"u1","n":3},"p2":{"uid":"u2"}}},"flag":true})"));
    const JsonView after(
        Json::parse(R"({"games":{"g1":{"p1":{"uid":"u1","n":4},"p2":{"uid":"u2"}}},"flag":true})"));
    const Json auth =
        Json::parse(R"({"uid":"u1","provider":"anonymous",)"
                    R"("token":{"exp":10,"firebase":{"sign_in_provider":"anonymous"}}})");
    // Three keys deep, so data.parent().parent().parent() lands exactly on the root, where flag is
    // found.
    const Path location{"games", "g1", "p1"};
    // Names keep their leading $, spelt as in the expressions and in the list given to parse().
    const std::vector<std::pair<std::string, std::string>> captures{{"$game", "g1"},
                                                                    {"$key", "p1"}};
    // The scope holds bare pointers to the locals above, so they must outlive each allows() call.
    RuleScope scope;
    scope.auth = &auth;
    // Puts now on the edge of the case "now > 999 && now <= 1000", so an off-by-one in either
    // comparison shows.
    scope.now = 1000;
    scope.before = &before;
    scope.after = &after;
    scope.location = &location;
    scope.captures = &captures;

    // Some pairs mark fine lines. A missing member of an existing object equals null
    // (auth.token.missing), while asking for a member of null is an error and denies. The é takes
    // two bytes in UTF-8, so a length of 2 for 'hé' rules out counting bytes.
    const ExprCase cases[] = {
        {"true", true},
        {"false", false},
        {"auth != null", true},
        {"auth.uid === 'u1'", true},
        {"auth.uid == \"u1\" && $key === 'p1'", true},
        {"auth.token.firebase.sign_in_provider === 'anonymous'", true},
        {"auth.token.missing === null", true},
        {"data.child('uid').val() === auth.uid", true},
        {"data.child('n').val() < newData.child('n').val()", true},
        {"newData.child('n').val() - data.child('n').val() === 1", true},
        {"data.parent().child('p2/uid').val() === 'u2'", true},
        {"data.parent().parent().parent().child('flag').val() === true", true},
        {"root.child('games/' + $game + '/p2').exists()", true},
        {"root.child('games').child('nope').exists()", false},
        {"data.hasChild('uid') && !data.hasChild('zz')", true},
        {"data.hasChildren(['uid', 'n'])", true},
        {"data.hasChildren(['uid', 'zz'])", false},
        {"data.hasChildren()", true},
        {"data.child('uid').isString() && data.child('n').isNumber() && "
         "!data.child('n').isBoolean()",
         true},
        {"root.child('flag').isBoolean()", true},
        {"'abc'.length === 3 && 'h\u00e9'.length === 2", true},
        // Escapes: a line feed, a carriage return and a tab are one character each.
        {"'a\\nb\\rc\\td'.length === 7 && !'ring'.contains('\\r')", true},
        {"auth.uid.contains('1') && auth.uid.beginsWith('u') && auth.uid.endsWith('1')", true},
        {"auth.uid.matches(/^u[0-9]+$/)", true},
        {"auth.uid.matches(/^U/i)", true},
        {"auth.uid.matches(/^x/)", false},
        {"now > 999 && now <= 1000", true},
        {"1 + 2 * 3 === 7 && (1 + 2) * 3 === 9 && 7 % 4 === 3", true},
        {"'a' + 1 === 'a1'", true},
        {"'b' > 'a' && 2 >= 2", true},
        {"$key === 'p1' ? true : false", true},
        {"!(auth == null) || false", true},
        // Errors deny: a member of null, a type mismatch, a non-boolean result.
        {"data.child('zz').val().length === 0", false},
        {"auth.uid > 5", false},
        {"auth.uid", false},
        {"1 / 0 === 1", false},
        {"data.child('a..b').exists()", false},
        {"root.parent().exists()", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both capture names are declared for every case, since parse() rejects a $name it was not
        // told about.
        auto expr = RuleExpr::parse(c.text, {"$game", "$key"});
        // Stops the whole test on a parse failure, so the next line never dereferences a failed
        // result.
        ASSERT_TRUE(expr.ok()) << expr.error().message;
        EXPECT_EQ(expr->allows(scope), c.allows);
    }

    // The copy shares every other pointer with scope, so only the caller differs. Reading auth.uid
    // is then a member of null and denies, while comparing auth itself with null still works.
    RuleScope signed_out = scope;
    signed_out.auth = nullptr;
    EXPECT_FALSE(RuleExpr::parse("auth.uid === 'u1'", {})->allows(signed_out));
    EXPECT_TRUE(RuleExpr::parse("auth === null", {})->allows(signed_out));
}

// $x is declared, so "($x" can fail only for its open parenthesis, while $nope fails for being
// unknown. The matches() cases show that a pattern is checked when the expression is parsed: an
// unclosed group, a back reference and a lookahead are all refused.
TEST(RuleExprTest, BadExpressionsFailToParse) {
    const char* bad[] = {"auth.uid ===",
                         "($x",
                         "unknown === 1",
                         "$nope === 'a'",
                         "'open",
                         "a.b(",
                         "1 +",
                         "auth.uid.matches(/(a/)",
                         "auth.uid.matches(/\\1/)",
                         "auth.uid.matches(/(?=a)/)",
                         "#"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(RuleExpr::parse(text, {"$x"}).ok());
    }
}

// Each text has one fault: an unfinished expression, a number as a rule, two $ siblings, an
// uncaptured name, no "rules" key, and a dot in a key.
TEST(RuleExprTest, BadRulesFilesFailAtStartUp) {
    const char* bad[] = {
        R"({"rules":{"a":{".read":"auth.uid ==="}}})",
        R"({"rules":{"a":{".read":5}}})",
        R"({"rules":{"$a":{},"$b":{}}})",
        R"({"rules":{"a":{".write":"$missing === 1"}}})",
        R"({"notrules":{}})",
        R"({"rules":{"bad.key":{}}})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Rules::parse_text(text).ok());
    }
    // The accepted counterpart, with a plain boolean rule and a single $ child. The J delimiter is
    // needed because exists()" contains the sequence that would end an ordinary raw string.
    EXPECT_TRUE(
        Rules::parse_text(
            R"J({"rules":{".read":true,"$a":{".indexOn":["x"],".validate":"newData.exists()"}}})J")
            .ok());
}

// match is the result of a search anywhere in text, so a pattern must carry ^ and $ to cover the
// whole of it.
struct RegexCase {
    const char* pattern;
    const char* flags;
    const char* text;
    bool match;
};

// The counted cases sit around {3,5}: "ab_1" has 4 characters and matches, "ab" with 2 and
// "abcdef" with 6 do not. "ababa" fails ^(ab)+$ because its last a has no partner.
TEST(SafeRegexTest, MatchesLikeJavaScriptTest) {
    const RegexCase cases[] = {
        {"abc", "", "xxabcxx", true},
        {"^abc$", "", "abc", true},
        {"^abc$", "", "abcd", false},
        {"^a.c$", "", "a-c", true},
        {"^[a-z0-9_]{3,5}$", "", "ab_1", true},
        {"^[a-z0-9_]{3,5}$", "", "ab", false},
        {"^[a-z0-9_]{3,5}$", "", "abcdef", false},
        {"^[^0-9]+$", "", "abc", true},
        {"^[^0-9]+$", "", "ab1", false},
        {"^\\d+\\.\\d*$", "", "12.5", true},
        {"^\\w+\\s\\w+$", "", "two words", true},
        {"^(-1|[012])_", "", "-1_uid", true},
        {"^(-1|[012])_", "", "3_uid", false},
        {"colou?r", "", "color", true},
        {"^(ab)+$", "", "ababab", true},
        {"^(ab)+$", "", "ababa", false},
        {"^A", "i", "apple", true},
        {"^[A-Z]+$", "i", "MiXeD", true},
        {"^.{2}$", "", "h\u00e9", true},  // code points, not bytes
        {"^$", "", "", true},
    };
    for (const auto& c : cases) {
        // Starting from a std::string makes each + join text; two char pointers could not be
        // added.
        SCOPED_TRACE(std::string("/") + c.pattern + "/" + c.flags + " on " + c.text);
        auto re = SafeRegex::compile(c.pattern, c.flags);
        ASSERT_TRUE(re.ok()) << re.error().message;
        EXPECT_EQ(re->search(c.text), c.match);
    }
}

// The long inputs make a slow matcher show up as a hanging test. The last pattern nests three
// counts, which written out would be 100 * 100 * 100 = 1,000,000 copies of a.
TEST(SafeRegexTest, PatternsThatBacktrackExponentiallyElsewhereRunInLinearTime) {
    // (a+)+$ against "aaaa…b" takes 2^n steps in a backtracking matcher.
    auto re = SafeRegex::compile("^(a+)+$");
    ASSERT_TRUE(re.ok());
    // The final b defeats the $ anchor, so a backtracking matcher would try every way of splitting
    // the a's before giving up.
    EXPECT_FALSE(re->search(std::string(20000, 'a') + "b"));
    auto nested = SafeRegex::compile("(x*)*(y*)*z");
    ASSERT_TRUE(nested.ok());
    // No z follows, so the search must fail from every start. The inner stars can also match
    // nothing, so an empty round of the outer star must not loop forever.
    EXPECT_FALSE(nested->search(std::string(20000, 'x')));
    // Texts past the input bound never match rather than cost.
    auto any = SafeRegex::compile("a");
    // The very first character would match, so only the length limit, exceeded by one, can make
    // this false.
    EXPECT_FALSE(any->search(std::string(SafeRegex::max_input() + 1, 'a')));
    // Repeats that would expand into a huge program are refused.
    EXPECT_FALSE(SafeRegex::compile("((a{100}){100}){100}").ok());
}

}  // namespace
}  // namespace tavrik::server
