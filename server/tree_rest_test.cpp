// The tree's REST shapes through HTTP: reads, writes, queries, conditions and error codes.
#include <gtest/gtest.h>

#include "server/testing/cloud_fixture.h"

namespace tavrik::server::testing {
namespace {

// The administrator may do anything, so these cases test the REST semantics alone.
class TreeRestTest : public CloudFixture {
protected:
    // The query is the part of the request after the path, yet it is passed after the body, so a
    // call with headers but no query must still give an empty string for it. The query text goes
    // into the target as it stands and must already be percent-encoded.
    TestResponse as_admin(const std::string& method, const std::string& path,
                          const std::string& body = {}, const std::string& query = {},
                          const HeaderList& headers = {}) {
        return http().request(method, target(path, admin(), query), body, headers);
    }
};

// One row of the table below: a single request and what must come back. The path may lie below "t"
// while `after` still describes the whole of "t", so a row can also show that the siblings of the
// written node were left alone.
struct RestCase {
    const char* name;
    const char* method;
    const char* path;
    // Already percent-encoded: %22 is a double quote, so orderBy=%22s%22 sends the JSON string
    // "s".
    const char* query;
    const char* body;
    int status;
    const char* answer;  // expected JSON answer; nullptr: not checked
    const char* after;   // expected content of "t" afterwards; nullptr: not checked
};

TEST_F(TreeRestTest, WritesReadsAndTheirAnswers) {
    // Each case starts from this node at "t".
    const char* start =
        R"({"a":{"x":1,"y":2},"b":"text","n":5,"list":{"k1":{"s":3},"k2":{"s":1},"k3":{"s":2}}})";
    // The ordering rows follow from the `s` values k1=3, k2=1, k3=2, which sort as k2, k3, k1: the
    // first two are k2 and k3, the last one is k1. The array [10,null,30] is keyed by index and
    // its null dropped, which leaves "0" and "2". In the overlapping PATCH the path a is a prefix
    // of a/x, so neither change is applied.
    const RestCase cases[] = {
        {"GET reads a node", "GET", "t/a", "", "", 200, R"({"x":1,"y":2})", nullptr},
        {"GET of a missing node is null", "GET", "t/zz", "", "", 200, "null", nullptr},
        {"PUT replaces and echoes", "PUT", "t/a", "", R"({"z":3})", 200, R"({"z":3})",
         R"({"a":{"z":3},"b":"text","n":5,"list":{"k1":{"s":3},"k2":{"s":1},"k3":{"s":2}}})"},
        {"PUT of null deletes and prunes", "PUT", "t/a/x", "", "null", 200, "null", nullptr},
        {"PUT of {} deletes", "PUT", "t/b", "", "{}", 200, "null", nullptr},
        {"PUT drops nulls inside", "PUT", "t/c", "", R"({"p":null,"q":1})", 200, R"({"q":1})",
         nullptr},
        {"PUT turns arrays into keyed objects", "PUT", "t/c", "", R"([10,null,30])", 200,
         R"({"0":10,"2":30})", nullptr},
        {"PUT below a plain value replaces it", "PUT", "t/b/deep", "", "1", 200, "1", nullptr},
        {"PATCH merges children", "PATCH", "t/a", "", R"({"y":20,"w":4})", 200, R"({"y":20,"w":4})",
         nullptr},
        {"PATCH takes paths and null deletes", "PATCH", "t", "", R"({"a/x":null,"list/k1/s":9})",
         200, R"({"a/x":null,"list/k1/s":9})",
         R"({"a":{"y":2},"b":"text","n":5,"list":{"k1":{"s":9},"k2":{"s":1},"k3":{"s":2}}})"},
        {"PATCH with overlapping paths is refused", "PATCH", "t", "", R"({"a":1,"a/x":2})", 400,
         nullptr, nullptr},
        {"PATCH of a non-object is refused", "PATCH", "t", "", "5", 400, nullptr, nullptr},
        {"DELETE answers null", "DELETE", "t/list", "", "", 200, "null", nullptr},
        {"print=silent answers 204", "PUT", "t/n", "print=silent", "6", 204, nullptr, nullptr},
        {"shallow lists the keys", "GET", "t", "shallow=true", "", 200,
         R"({"a":true,"b":true,"n":true,"list":true})", nullptr},
        {"shallow of a value is the value", "GET", "t/n", "shallow=true", "", 200, "5", nullptr},
        {"shallow with orderBy is refused", "GET", "t", "shallow=true&orderBy=%22$key%22", "", 400,
         nullptr, nullptr},
        {"orderBy a child with limitToFirst", "GET", "t/list", "orderBy=%22s%22&limitToFirst=2", "",
         200, R"({"k2":{"s":1},"k3":{"s":2}})", nullptr},
        {"orderBy a child with limitToLast", "GET", "t/list", "orderBy=%22s%22&limitToLast=1", "",
         200, R"({"k1":{"s":3}})", nullptr},
        {"orderBy a child with equalTo", "GET", "t/list", "orderBy=%22s%22&equalTo=2", "", 200,
         R"({"k3":{"s":2}})", nullptr},
        {"orderBy $key with startAt", "GET", "t/list", "orderBy=%22$key%22&startAt=%22k2%22", "",
         200, R"({"k2":{"s":1},"k3":{"s":2}})", nullptr},
        {"orderBy $key wants string bounds", "GET", "t/list", "orderBy=%22$key%22&startAt=2", "",
         400, nullptr, nullptr},
        {"a filter without orderBy is refused", "GET", "t/list", "limitToFirst=1", "", 400, nullptr,
         nullptr},
        {"a bad limit is refused", "GET", "t/list", "orderBy=%22s%22&limitToFirst=-1", "", 400,
         nullptr, nullptr},
        {"a key with a dot is refused", "PUT", "t/a", "", R"({"x.y":1})", 400, nullptr, nullptr},
        {"a key with a slash in data is refused", "PUT", "t/a", "", R"({"x/y":1})", 400, nullptr,
         nullptr},
        {"a path key with $ is refused", "GET", "t/%24bad", "", "", 400, nullptr, nullptr},
        {"a path key with a control character is refused", "GET", "t/a%01", "", "", 400, nullptr,
         nullptr},
        {"a broken escape is refused", "GET", "t/%zz", "", "", 400, nullptr, nullptr},
        {"a body that is not JSON is refused", "PUT", "t/a", "", "{nope", 400, nullptr, nullptr},
        {"an unknown server value is refused", "PUT", "t/a", "", R"({".sv":"later"})", 400, nullptr,
         nullptr},
        {"an unknown method is refused", "OPTIONS", "t", "", "", 405, nullptr, nullptr},
        {"a path outside the tree is 404", "GET", "nothing-here", "", "", 404, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacing the whole of "t" removes what the previous row left, such as t/c, so the rows
        // do not depend on their order.
        admin_put("t", start);
        // The tree answers only paths ending in ".json", so the 404 row sends its path bare. The
        // std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        std::string t = std::string(c.path) == "nothing-here" ? "/nothing-here"
                                                              : target(c.path, admin(), c.query);
        auto r = http().request(c.method, t, c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        // A refusal has to carry a JSON object with an error, even in rows that give no answer to
        // compare.
        if (c.status >= 400) {
            EXPECT_TRUE(r.json().contains("error")) << r.body;
        }
        // The text "null" is a real expectation, a JSON null, unlike nullptr. Both sides are
        // parsed, so key order and spacing do not matter.
        if (c.answer) {
            EXPECT_EQ(r.json(), Json::parse(c.answer)) << r.body;
        }
        if (c.after) {
            EXPECT_EQ(admin_get("t"), Json::parse(c.after));
        }
    }
}

// Keys made within one millisecond share their 8 time characters, and the 12 random ones count up
// from the last key, so the order holds however quickly the requests follow each other.
TEST_F(TreeRestTest, PostAddsChildrenWithTimeOrderedKeys) {
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        auto r = as_admin("POST", "log", R"({"i":)" + std::to_string(i) + "}");
        ASSERT_EQ(r.status, 200) << r.body;
        names.push_back(r.json()["name"].get<std::string>());
        // 8 characters of time and 12 random ones.
        EXPECT_EQ(names.back().size(), 20u);
    }
    // is_sorted also accepts equal neighbours; the count of five children below is what shows that
    // no two keys were the same.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    auto all = admin_get("log");
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[names[3]]["i"], 3);
}

TEST_F(TreeRestTest, MethodOverrideOnPost) {
    // Handled as a plain POST, this would store 7 under a generated key below m. Reading m as 7
    // shows that the overriding method was used.
    auto r = as_admin("POST", "m", "7", "", {{"X-HTTP-Method-Override", "PUT"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(admin_get("m"), 7);
    r = as_admin("POST", "m", "", "", {{"X-HTTP-Method-Override", "DELETE"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(admin_get("m").is_null());
}

TEST_F(TreeRestTest, ServerTimestampAndIncrement) {
    // The answer echoes the values as stored, with the placeholders resolved. The node s does not
    // exist yet, so the increment of 2 counts from nothing and gives 2.
    auto r = as_admin("PUT", "s", R"({"at":{".sv":"timestamp"},"count":{".sv":{"increment":2}}})");
    ASSERT_EQ(r.status, 200) << r.body;
    // An exact match needs a clock that stands still between the write and this line.
    EXPECT_EQ(r.json()["at"], m_clock.now_ms());
    EXPECT_EQ(r.json()["count"], 2);
    r = as_admin("PATCH", "s", R"({"count":{".sv":{"increment":3}}})");
    // The increment works on the stored value: 2 + 3 = 5.
    EXPECT_EQ(r.json()["count"], 5);
}

TEST_F(TreeRestTest, ConditionalWritesWithETags) {
    admin_put("c", R"({"v":1})");
    auto read = as_admin("GET", "c", "", "", {{"X-Firebase-ETag", "true"}});
    const std::string tag = read.header("etag");
    ASSERT_FALSE(tag.empty());

    auto same = as_admin("GET", "c", "", "", {{"if-none-match", tag}});
    EXPECT_EQ(same.status, 304);
    EXPECT_TRUE(same.body.empty());

    // No ETag is asked for here: a write with if-match gets the new tag in its answer anyway, so a
    // client can chain conditional writes without reading in between.
    auto won = as_admin("PUT", "c", R"({"v":2})", "", {{"if-match", tag}});
    EXPECT_EQ(won.status, 200);
    const std::string new_tag = won.header("etag");
    EXPECT_FALSE(new_tag.empty());
    EXPECT_NE(new_tag, tag);

    // The tag still names {"v":1}, but the node is now {"v":2}. The 412 brings the current node
    // and its tag, which is what a client needs to try again; a caller who may not read the node
    // would get neither.
    auto lost = as_admin("PUT", "c", R"({"v":3})", "", {{"if-match", tag}});
    EXPECT_EQ(lost.status, 412);
    EXPECT_EQ(lost.json(), Json::parse(R"({"v":2})"));
    EXPECT_EQ(lost.header("etag"), new_tag);
    EXPECT_EQ(admin_get("c")["v"], 2);

    // A missing node has a tag too, so "create only if absent" works.
    auto missing = as_admin("GET", "c2", "", "", {{"X-Firebase-ETag", "true"}});
    auto created = as_admin("PUT", "c2", "1", "", {{"if-match", missing.header("etag")}});
    EXPECT_EQ(created.status, 200);
    // The tag of the absent node matched once; now that c2 holds 1 the same tag fails, so only the
    // first creator wins.
    auto again = as_admin("PUT", "c2", "2", "", {{"if-match", missing.header("etag")}});
    EXPECT_EQ(again.status, 412);
    auto gone = as_admin("DELETE", "c2", "", "", {{"if-match", missing.header("etag")}});
    EXPECT_EQ(gone.status, 412);
}

TEST_F(TreeRestTest, ConditionsOnOtherNodesAreCheckedOrRefused) {
    admin_put("c", R"({"v":1})");
    const std::string tag =
        as_admin("GET", "c", "", "", {{"X-Firebase-ETag", "true"}}).header("etag");
    std::string many = "[";
    // Each pair has the tag "x", which is not c's tag. Comparing the tags would give 412, so the
    // expected 400 shows that the list is refused before that.
    for (int i = 0; i < 17; ++i) many += std::string(i ? "," : "") + R"(["c","x"])";
    many += "]";
    struct Case {
        const char* name;
        std::string nodes;  // the header; "" sends none
        int status;
    };
    const Case cases[] = {
        {"the node's tag holds", R"([["c",")" + tag + R"("]])", 200},
        {"no such header: the root's tag is checked", "", 412},
        {"not JSON", "[[", 400},
        {"an object, not a list", R"({"c":")" + tag + R"("})", 400},
        {"a pair of one", R"([["c"]])", 400},
        {"a tag that is a number", R"([["c",5]])", 400},
        {"a bad key", R"([["c/a.b","x"]])", 400},
        {"seventeen nodes", many, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The if-match header carries c's tag while the PATCH goes to the root, whose tag differs.
        // It fails alone with 412, and the first case succeeds only because the listed nodes are
        // checked in its place.
        HeaderList headers = {{"if-match", tag}};
        if (!c.nodes.empty()) headers.emplace_back("X-Tavrik-If-Match-Nodes", c.nodes);
        const auto r = as_admin("PATCH", "", R"({"d":1})", "", headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        // The node d must exist exactly when the write was accepted, so a refused write that still
        // changed the tree is caught too.
        EXPECT_EQ(admin_get("d").is_null(), c.status != 200);
        // Putting null deletes d; otherwise the next refused case would find it and fail.
        if (r.status == 200) admin_put("d", "null");
    }
}

TEST_F(TreeRestTest, BadCredentialsAre401) {
    auto r = http().get("/t.json?auth=not-a-token");
    EXPECT_EQ(r.status, 401);
    // A refusal by the rules is also a 401 but says "Permission denied", so the text shows that
    // the credential itself was turned down.
    EXPECT_EQ(r.json()["error"], "Could not parse auth token.");
    r = http().get("/t.json", {{"Authorization", "Bearer x.y.z"}});
    EXPECT_EQ(r.status, 401);
}

// The tree in memory and the stored rows are changed by separate steps. Each write here makes a
// different kind of row change, and the restart rebuilds the tree from the rows alone, so any
// disagreement shows up in the comparison.
TEST_F(TreeRestTest, RestartRestoresTheTreeExactly) {
    admin_put("r",
              R"({"a":{"b":{"c":"deep","d":[1,2]}},"e":true,"f":1.5,"g":-7,"h":"\u00e9\u6f22"})");
    as_admin("PATCH", "r", R"({"a/b/c":null,"i/j":"new"})");
    // r/e holds true, and a plain value cannot have children, so this write deletes the row of r/e
    // before adding the one below it.
    as_admin("PUT", "r/e/below", "\"replaces a plain value\"");
    as_admin("DELETE", "r/g");
    as_admin("PUT", "big", R"({"x":{"y":{"z":1}}})");
    as_admin("PUT", "big/x", "2");  // a subtree replaced by a plain value
    const Json before = admin_get("");
    stop_cloud();
    start_cloud();
    EXPECT_EQ(admin_get(""), before);
}

// The root has an empty path, so a plain value there is stored in a row whose path is the empty
// string. Writing a/b then has to delete that row, since 5 cannot stand above a child.
TEST_F(TreeRestTest, RootWrites) {
    admin_put("", "5");
    EXPECT_EQ(admin_get(""), 5);
    admin_put("a/b", "1");
    EXPECT_EQ(admin_get(""), Json::parse(R"({"a":{"b":1}})"));
    stop_cloud();
    start_cloud();
    // The same check as before the restart, but that one read the tree in memory and this one
    // reads what was loaded from the rows.
    EXPECT_EQ(admin_get(""), Json::parse(R"({"a":{"b":1}})"));
    as_admin("DELETE", "");
    EXPECT_TRUE(admin_get("").is_null());
}

}  // namespace
}  // namespace tavrik::server::testing
