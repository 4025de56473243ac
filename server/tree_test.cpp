// The tree in memory: stored form of written data, replacing and pruning, and query order.
#include <gtest/gtest.h>

#include "server/tree.h"

namespace tavrik::server {
namespace {

TEST(TreeTest, ReplaceCreatesAndPrunes) {
    Tree t;
    // Neither "a" nor "b" exists yet: replace creates the objects on the way down to "c".
    t.replace({"a", "b", "c"}, 1);
    t.replace({"a", "d"}, "x");
    EXPECT_EQ(t.root(), Json::parse(R"({"a":{"b":{"c":1},"d":"x"}})"));
    // The return value is what stood at the path before, here the 1 written above.
    EXPECT_EQ(t.replace({"a", "b", "c"}, Json()), 1);
    EXPECT_EQ(t.root(), Json::parse(R"({"a":{"d":"x"}})"));  // "b" went with its last child
    t.replace({"a", "d"}, Json());
    // Pruning runs all the way up: "d" was the last child of "a" and "a" the last of the root, so
    // the root becomes null and not an empty object.
    EXPECT_TRUE(t.root().is_null());
    EXPECT_EQ(t.find({"a"}), nullptr);
    // Deleting below a plain value, or where nothing is, changes nothing.
    t.replace({"v"}, 5);
    EXPECT_TRUE(t.replace({"v", "w"}, Json()).is_null());
    EXPECT_TRUE(t.replace({"nothing", "here"}, Json()).is_null());
    EXPECT_EQ(t.root(), Json::parse(R"({"v":5})"));
    // Writing below a plain value turns it into an object.
    t.replace({"v", "w"}, 6);
    EXPECT_EQ(t.root(), Json::parse(R"({"v":{"w":6}})"));
}

TEST(TreeTest, PrepareValueGivesTheStoredForm) {
    Tree current;
    current.replace({"n"}, 10);
    // What server values are resolved from: 1234 is the time that "timestamp" becomes, and the
    // lookup gives the number an increment adds to. The lookup captures the tree by reference, so
    // it sees the tree as it is when called.
    WriteContext ctx{1234, [&](const Path& p) { return current.find(p); }};
    struct Case {
        const char* in;
        // Where the value is to go. An increment looks up its old number here, and the length
        // counts towards the depth limit.
        Path at;
        const char* out;  // nullptr: refused
    };
    // Nulls and empty objects vanish, and a parent left empty goes with them. An array becomes an
    // object keyed by index, and a null element leaves a gap: [1,null,{...}] keeps "0" and "2",
    // not "0" and "1". Increments start from the 10 at "n", giving 15 and 10.5, and from 0 at
    // "missing".
    const Case cases[] = {
        {R"({"a":null,"b":{"c":null},"d":1})", {}, R"({"d":1})"},
        {R"({"a":{}})", {}, "null"},
        {R"([1,null,{"x":[true]}])", {}, R"({"0":1,"2":{"x":{"0":true}}})"},
        {R"({".sv":"timestamp"})", {"t"}, "1234"},
        {R"({".sv":{"increment":5}})", {"n"}, "15"},
        {R"({".sv":{"increment":5}})", {"missing"}, "5"},
        {R"({".sv":{"increment":0.5}})", {"n"}, "10.5"},
        {R"({".sv":"timestamp","x":1})", {}, nullptr},
        {R"({".sv":"tomorrow"})", {}, nullptr},
        {R"({"a.b":1})", {}, nullptr},
        {R"({"a#":1})", {}, nullptr},
        {R"({"":1})", {}, nullptr},
        {R"({".priority":1})", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto r = prepare_value(Json::parse(c.in), c.at, ctx);
        if (!c.out) {
            EXPECT_FALSE(r.ok());
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r.value(), Json::parse(c.out));
    }
    // The depth limit counts the path and the value together: 30 keys plus "a" make 31 and pass,
    // while "a" and "b" make 32 and are refused.
    Path deep(30, "k");
    EXPECT_TRUE(prepare_value(Json::parse(R"({"a":1})"), deep, ctx).ok());
    EXPECT_FALSE(prepare_value(Json::parse(R"({"a":{"b":1}})"), deep, ctx).ok());
}

TEST(TreeTest, KeysAndValuesOrderAsTheHostedTreeDoes) {
    // Keys that are 32-bit integers in plain form come first, by number, so "2" is before "10".
    // The rest follow as text: "-0" and "01" are not how an integer is written, and "2147483648"
    // is one more than the largest 32-bit integer.
    const char* keys_in_order[] = {"-5", "0",          "2", "10", "2147483647", "-0",
                                   "01", "2147483648", "a", "b",  "ba"};
    // Neighbours are compared both ways round, so a comparison that ignores the order of its
    // arguments fails too.
    for (std::size_t i = 0; i + 1 < std::size(keys_in_order); ++i) {
        SCOPED_TRACE(std::string(keys_in_order[i]) + " < " + keys_in_order[i + 1]);
        EXPECT_LT(compare_keys(keys_in_order[i], keys_in_order[i + 1]), 0);
        EXPECT_GT(compare_keys(keys_in_order[i + 1], keys_in_order[i]), 0);
    }
    // Types order before values do: null, false, true, numbers, strings, objects. Whole and
    // fractional numbers share one scale, so 2.5 falls between -1 and 3.
    const Json values_in_order[] = {
        Json(), false, true, -1, 2.5, 3, "", "a", Json::object({{"x", 1}})};
    for (std::size_t i = 0; i + 1 < std::size(values_in_order); ++i) {
        EXPECT_LT(compare_values(values_in_order[i], values_in_order[i + 1]), 0) << i;
    }
}

TEST(TreeTest, QueriesOrderFilterAndLimit) {
    const Json node =
        Json::parse(R"({"a":{"s":3},"b":{"s":1},"c":{"s":2},"d":{"t":1},"e":{"s":"x"}})");
    Query q;
    q.order = Query::Order::child;
    q.child = {"s"};
    q.limit_first = 3;  // d (no s: null) first, then 1, 2
    EXPECT_EQ(run_query(&node, q), Json::parse(R"({"d":{"t":1},"b":{"s":1},"c":{"s":2}})"));
    q.limit_first.reset();
    // Both ends of the range are included. "d" (null) and "b" (1) fall below 2, and "e" falls
    // above 3 because a string sorts after any number.
    q.start_at = 2;
    q.end_at = 3;
    EXPECT_EQ(run_query(&node, q), Json::parse(R"({"c":{"s":2},"a":{"s":3}})"));
    q.start_at.reset();
    q.end_at.reset();
    q.limit_last = 1;  // strings sort after numbers
    EXPECT_EQ(run_query(&node, q), Json::parse(R"({"e":{"s":"x"}})"));

    Query by_key;
    by_key.order = Query::Order::key;
    // For key order the bound is a key, and it is included as well: "b" stays and "c" goes.
    by_key.end_at = "b";
    EXPECT_EQ(run_query(&node, by_key), Json::parse(R"({"a":{"s":3},"b":{"s":1}})"));
    // A node that does not exist is passed as nullptr and gives null, not an empty object.
    EXPECT_TRUE(run_query(nullptr, by_key).is_null());
}

}  // namespace
}  // namespace tavrik::server
