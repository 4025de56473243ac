// The shape checks: the scanner finds the functions (and only them) through comments,
// literals, classes, initializers and #if branches; the layer table refuses an include that
// goes up or sideways and a table that points up; the length check names long functions,
// keeps the allowlisted ones and refuses allowlist lines that name nothing long.
#include <gtest/gtest.h>

#include "tools/code_check/code_check.h"
#include "tools/code_check/source_scan.h"

namespace tavrik::code_check {
namespace {

// Feeds small source texts and tables, written out as string literals, to the scanner, the table
// reader and the checks, so no file is opened. functions_of packs a scan into one string,
// "name@first-last " for each function, so a single comparison covers names, line ranges, order
// and any function too many. The layer tests share k_table, while the length tests build bodies
// whose size follows from k_max_function_lines.
std::string functions_of(std::string_view text) {
    std::string out;
    for (const Function& f : scan_source(text).functions)
        out +=
            f.name + "@" + std::to_string(f.first_line) + "-" + std::to_string(f.last_line) + " ";
    return out;
}

TEST(SourceScan, FindsTheFunctionsAndTheirLines) {
    struct Case {
        const char* what;
        const char* text;
        const char* functions;
    };
    const Case cases[] = {
        {"plain", "int f(int a) {\n  return a;\n}\n", "f@1-3 "},
        {"namespaces and a method",
         "namespace a {\nnamespace {\nvoid g() {}\n}\n"
         "void B::on_step() const {\n}\n}\n",
         "g@3-3 B::on_step@5-6 "},
        {"inline in a class, not the class",
         "class X : public Y<void(int)> {\npublic:\n"
         "  void f() override { if (a) { b(); } }\n"
         "  int m{0};\n};\n",
         "f@3-3 "},
        {"enum and initializers are no functions",
         "enum class K { a, b };\nconst Row k_rows[] = {\n  {1, 2},\n};\nTween m{};\n", ""},
        {"a constructor's member braces", "X::X(int a) : m_a{a}, m_b(a), m_c{} {\n  go();\n}\n",
         "X::X@1-3 "},
        {"braces in comments and literals",
         "void f() {\n  // }\n  /* } */ auto s = \"}\"; char c = '}';\n  auto r = R\"x(})\" "
         "})x\";\n}\n",
         "f@1-5 "},
        {"digit separators", "void f() {\n  int n = 3'600'000;\n  char c = '{';\n}\n", "f@1-4 "},
        {"lambdas belong to their function",
         "void f() {\n  auto g = [](int x) {\n    return x;\n  };\n}\nvoid h() {}\n",
         "f@1-5 h@6-6 "},
        {"templates and operators",
         "template <class T>\nT await(Start&& s) {\n}\nbool operator==(const A&, const "
         "B&) {\n}\nauto X::operator()(int) -> int {\n}\n",
         "await@2-3 operator==@4-5 X::operator()@6-7 "},
        {"test macros", "TEST_F(Suite, Case) {\n  EXPECT_TRUE(x);\n}\n", "TEST_F@1-3 "},
        {"only the first #if branch",
         "void f() {\n#if A\n  if (a) {\n#else\n  if (b) {\n#endif\n  }\n}\nvoid g() {}\n",
         "f@1-8 g@9-9 "},
        {"a continued macro", "#define M(x) \\\n  { x }\nvoid f() {}\n", "f@3-3 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(functions_of(c.text), c.functions) << c.text;
    }
}

TEST(SourceScan, ListsTheQuotedIncludes) {
    // Of the five include lines two are expected: the angled one, the commented one and the one in
    // the #else branch drop out.
    const Scan s = scan_source(
        "#include <vector>\n#include \"core/result.h\"\n// #include \"ui/x.h\"\n"
        "#if X\n#include \"a/b.h\"\n#else\n#include \"c/d.h\"\n#endif\n");
    // ASSERT rather than EXPECT, because the lines below index the list.
    ASSERT_EQ(s.includes.size(), 2u);
    EXPECT_EQ(s.includes[0].path, "core/result.h");
    EXPECT_EQ(s.includes[0].line, 2);
    EXPECT_EQ(s.includes[1].path, "a/b.h");
}

// net and platform/files do not list each other, which gives the sideways case. The app line names
// one file, so another file in app has no layer. The comments at the top and after the online line
// also test that '#' text is dropped.
constexpr const char* k_table = R"(# a small tree
layer base
layer core base
layer platform/files base
layer net core base
layer online net core base   # online may use net
layer app/main.cpp online core base
tests online platform/files
test-files *_test.cpp */testing/*
known online/push.cpp platform/files   FIXME: the second stage moves it
)";

TEST(Layers, AnIncludeUpOrSidewaysIsRefused) {
    std::vector<std::string> errors;
    const LayerTable t = read_layers(k_table, errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
    struct Case {
        const char* file;
        const char* include;
        bool allowed;
    };
    // "online/a_test.cpp" fits the first test pattern and "online/testing/f.h" the second, so both
    // may use the folder from the tests line. "online/push.cpp" fits neither and passes through
    // its known line.
    const Case cases[] = {
        {"online/a.cpp", "online/b.h", true},                // its own folder
        {"online/a.cpp", "core/result.h", true},             // down
        {"core/a.cpp", "net/b.h", false},                    // up
        {"net/a.cpp", "platform/files/io.h", false},         // sideways
        {"online/a_test.cpp", "platform/files/io.h", true},  // tests may
        {"online/testing/f.h", "platform/files/io.h", true},
        {"online/a.cpp", "platform/files/io.h", false},    // the library may not
        {"online/push.cpp", "platform/files/io.h", true},  // known
        {"core/a.cpp", "ui/x.h", false},                   // no such folder
        {"app/a.cpp", "core/x.h", false},                  // no layer line
        {"core/a.cpp", "result.h", true},                  // beside the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.include);
        const auto found = check_includes(t, c.file, {{c.include, 3}});
        // The message is built when the expectation fails, which includes a missing refusal;
        // front() on an empty list has to be avoided then.
        EXPECT_EQ(found.empty(), c.allowed) << (found.empty() ? "" : found.front());
    }
}

TEST(Layers, ATableThatPointsUpDoesNotRead) {
    // Each text breaks one rule: a layer used before it is listed, a layer using itself, a layer
    // listed twice, a tests line without a layer, and an unknown first word.
    for (const char* bad : {"layer core net\nlayer net core\n", "layer core core\n",
                            "layer core\nlayer core\n", "tests app core\n", "lyer core\n"}) {
        SCOPED_TRACE(bad);
        std::vector<std::string> errors;
        (void)read_layers(bad, errors);
        EXPECT_FALSE(errors.empty());
    }
}

TEST(Lengths, LongFunctionsNeedALineWithAReasonAndStaleLinesGo) {
    std::string long_body = "void long_one() {\n";
    // The opening line, 58 steps and the closing brace make 60 lines, the limit itself.
    for (int i = 0; i < k_max_function_lines - 2; ++i) long_body += "  step();\n";
    long_body += "}\n";  // exactly the limit
    // The first 18 characters are the opening line with its newline. A new opening and one more
    // step take their place, so this function has 61 lines.
    const std::string longer = "void longer() {\n  step();\n" + long_body.substr(18);
    const std::vector<std::pair<std::string, Scan>> files = {{"a.cpp", scan_source(long_body)},
                                                             {"b.cpp", scan_source(longer)}};
    EXPECT_TRUE(check_lengths({files[0]}, {}).empty()) << "the limit itself passes";
    const auto found = check_lengths(files, {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("b.cpp:1: longer runs over 61 lines"), std::string::npos) << found[0];
    EXPECT_TRUE(check_lengths(files, {{"b.cpp", "longer", "drawing data"}}).empty());
    // The entry for `longer` is in use, but long_one has just 60 lines, so its entry is the one
    // stale finding.
    const auto stale =
        check_lengths(files, {{"b.cpp", "longer", "data"}, {"a.cpp", "long_one", "x"}});
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_NE(stale[0].find("a.cpp long_one is not over"), std::string::npos) << stale[0];
}

TEST(Lengths, AFolderLineCoversTheFilesBelowItOnly) {
    std::string body = "int main() {\n";
    // With the first and last line this makes 62 lines, over the limit in both files.
    for (int i = 0; i < k_max_function_lines; ++i) body += "  step();\n";
    body += "}\n";
    const std::vector<std::pair<std::string, Scan>> files = {
        {"bench/a_bench.cpp", scan_source(body)}, {"benchmark.cpp", scan_source(body)}};
    // "benchmark.cpp" starts with "bench" but has no slash after it, so its main is still
    // reported. The single finding also shows that the folder line counted as used.
    const auto found = check_lengths(files, {{"bench", "*", "measuring programs"}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("benchmark.cpp:1: main"), std::string::npos) << found[0];
    const auto stale = check_lengths({}, {{"bench", "*", "measuring programs"}});
    EXPECT_EQ(stale.size(), 1u) << "a folder line with nothing long below it goes too";
}

}  // namespace
}  // namespace tavrik::code_check
