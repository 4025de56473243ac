// Tree paths and the watch's node copy under sequences of put and patch events.
#include "net/tree_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrik::net {
namespace {

// Checks the path functions and the node copy against tables of inputs and expected outcomes. The
// path tests compare results with literal strings and probe the key length and depth limits from
// both sides. The copy tests replay put and patch events on a new NodeCopy for each row and
// compare its dump as text, so expected strings must be compact with their keys in sorted order.
// The last test sends bad events to a copy that already holds a node and expects that node to
// survive.
TEST(TreePath, PathsAreCheckedAndNormalised) {
    struct Case {
        std::string path;
        bool ok;
        std::string normal;
    };
    // Where a row is refused, its third field is not looked at. The 769 and 768 byte keys sit on
    // either side of the length limit, and the last row holds bytes that are not valid UTF-8.
    const std::vector<Case> table = {
        {"users/abc/profile", true, "users/abc/profile"},
        {"/users/abc/profile/", true, "users/abc/profile"},
        {"users//abc", true, "users/abc"},
        {"", true, ""},
        {"/", true, ""},
        {"games/2_6/id123/p1", true, "games/2_6/id123/p1"},
        {"users/a.b", false, ""},
        {"users/a$b", false, ""},
        {"users/a#b", false, ""},
        {"users/a[b", false, ""},
        {"users/a]b", false, ""},
        {"users/a\nb", false, ""},
        {"users/\x7f", false, ""},
        {"users/" + std::string(769, 'k'), false, ""},
        {"users/" + std::string(768, 'k'), true, "users/" + std::string(768, 'k')},
        {"users/\xff\xfe", false, ""},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.path);
        auto segments = split_path(c.path);
        // This has to be an ASSERT: going on after a mismatch could dereference a result that
        // holds no segments.
        ASSERT_EQ(segments.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(join_path(*segments), c.normal);
        }
    }
    std::string deep;
    // Each turn adds one key plus a slash that is ignored at the end, so deep has 31 keys and is
    // accepted; one more k makes 32, which is refused.
    for (int i = 0; i < 31; ++i) deep += "k/";
    EXPECT_TRUE(split_path(deep).ok());
    EXPECT_FALSE(split_path(deep + "k").ok());
}

TEST(TreePath, RestAddressesEncodeEveryKey) {
    EXPECT_EQ(rest_url("http://h:1", *split_path("users/abc")), "http://h:1/users/abc.json");
    // The root has no keys, so ".json" follows the slash directly.
    EXPECT_EQ(rest_url("http://h:1", *split_path("")), "http://h:1/.json");
    // Left raw, characters such as ?, & and % would change how the address is read. The slashes
    // between keys stay, because encoding is done per key after the split.
    EXPECT_EQ(rest_url("http://h:1", *split_path("a b/c?d&e=f/%")),
              "http://h:1/a%20b/c%3Fd%26e%3Df/%25.json");
}

struct Step {
    const char* type;  // "put" or "patch"
    std::string data;
};

struct CopyCase {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
};

TEST(NodeCopy, EventsKeepTheCopyEqualToTheNode) {
    // Steps in a row build on each other. In "patch with nested paths and deletes", p1/t becomes 9
    // while u stays, and deleting p2/t empties p2, which then disappears as well.
    const std::vector<CopyCase> table = {
        {"first put of a missing node", {{"put", R"({"path":"/","data":null})"}}, "null"},
        {"first put of a node",
         {{"put", R"({"path":"/","data":{"a":1,"b":{"c":2}}})"}},
         R"({"a":1,"b":{"c":2}})"},
        {"put below replaces the child",
         {{"put", R"({"path":"/","data":{"a":1,"b":{"c":2}}})"},
          {"put", R"({"path":"/b","data":{"d":3}})"}},
         R"({"a":1,"b":{"d":3}})"},
        {"put of null deletes and prunes empty parents",
         {{"put", R"({"path":"/","data":{"a":1,"b":{"c":{"d":2}}}})"},
          {"put", R"({"path":"/b/c/d","data":null})"}},
         R"({"a":1})"},
        {"deleting the last child makes the node missing",
         {{"put", R"({"path":"/","data":{"a":1}})"}, {"put", R"({"path":"/a","data":null})"}},
         "null"},
        {"put below a missing node creates it",
         {{"put", R"({"path":"/","data":null})"}, {"put", R"({"path":"/p1/name","data":"Ann"})"}},
         R"({"p1":{"name":"Ann"}})"},
        {"put below a leaf turns it into an object",
         {{"put", R"({"path":"/","data":{"a":5}})"}, {"put", R"({"path":"/a/b","data":1})"}},
         R"({"a":{"b":1}})"},
        {"patch replaces only named children",
         {{"put", R"({"path":"/","data":{"a":1,"b":2}})"},
          {"patch", R"({"path":"/","data":{"b":3,"c":4}})"}},
         R"({"a":1,"b":3,"c":4})"},
        {"patch with nested paths and deletes",
         {{"put", R"({"path":"/","data":{"p1":{"t":1,"u":2},"p2":{"t":5}}})"},
          {"patch", R"({"path":"/","data":{"p1/t":9,"p2/t":null}})"}},
         R"({"p1":{"t":9,"u":2}})"},
        {"patch below the root",
         {{"put", R"({"path":"/","data":{"x":{"y":1}}})"},
          {"patch", R"({"path":"/x","data":{"z":2}})"}},
         R"({"x":{"y":1,"z":2}})"},
        {"put with nulls inside stores none of them",
         {{"put", R"({"path":"/","data":{"a":null,"b":{"c":null}}})"}},
         "null"},
        {"put of the whole node replaces everything",
         {{"put", R"({"path":"/","data":{"a":1}})"}, {"put", R"({"path":"/","data":"text"})"}},
         R"("text")"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        NodeCopy copy;
        for (const auto& s : c.steps) {
            // Wrapped in std::string because comparing two char pointers would compare addresses.
            // Any type other than "put" runs as a patch.
            Status st =
                std::string(s.type) == "put" ? copy.apply_put(s.data) : copy.apply_patch(s.data);
            // A failed step ends the whole test, since the dump after it would say nothing useful
            // about the row.
            ASSERT_TRUE(st.ok()) << s.data;
        }
        EXPECT_EQ(copy.dump(), c.expected);
        // "null" is the text of a missing node, so exists() must be false for exactly those rows.
        EXPECT_EQ(copy.exists(), c.expected != "null");
    }
}

TEST(NodeCopy, BadEventsLeaveTheCopyAsItWas) {
    // The rows break one requirement each: JSON syntax, an object at the top, a path, valid keys
    // in it, and object data for a patch. The last one mixes a good child with a bad one, and
    // neither may reach the copy.
    const std::vector<Step> bad = {
        {"put", "not json"},
        {"put", R"(["path","/"])"},
        {"put", R"({"data":1})"},
        {"put", R"({"path":"/a.b","data":1})"},
        {"patch", R"({"path":"/","data":5})"},
        {"patch", R"({"path":"/","data":{"ok":1,"bad$key":2}})"},
    };
    for (const auto& s : bad) {
        SCOPED_TRACE(s.data);
        NodeCopy copy;
        // The copy starts with content so that a wipe or a partial change would show in the dump.
        ASSERT_TRUE(copy.apply_put(R"({"path":"/","data":{"a":1}})").ok());
        Status st =
            std::string(s.type) == "put" ? copy.apply_put(s.data) : copy.apply_patch(s.data);
        EXPECT_FALSE(st.ok());
        EXPECT_EQ(copy.dump(), R"({"a":1})");
    }
}

}  // namespace
}  // namespace tavrik::net
