// Several watches on one event stream: each path's events tagged with its place and shaped as a
// watch of its own would get them, the rules checked per path, every path counted against the
// account while the stream is one connection, and keep-alives and auth_revoked once a stream.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "protocol/cloud.h"
#include "server/testing/cloud_fixture.h"
#include "server/tree_service.h"

namespace tavrik::server::testing {
namespace {

class SharedStreamTest : public CloudFixture {
protected:
    void adjust(Options& options) override {
        // Access to a room hangs on its data, so a write can take it away.
        const std::string rules = m_folder.path() + "/rules.json";
        std::ofstream(rules) << R"({"rules":{
            "rooms":{"$room":{".read":"auth != null && data.child('open').val() === true"}},
            "pub":{".read":"auth != null"}}})";
        options.rules_file = rules;
        options.keep_alive_ms = 600000;  // the tests send keep-alives themselves
        options.max_watches_per_account = 5;
    }

    // "/.json?auth=…&watch=a&watch=b…"
    static std::string several(const std::vector<std::string>& paths,
                               const std::string& credential) {
        std::string query;
        for (const auto& p : paths) {
            if (!query.empty()) query += '&';
            query += std::string(protocol::k_param_watch) + "=" + p;
        }
        return target("", credential, query);
    }

    std::unique_ptr<TestStream> watch(const std::vector<std::string>& paths,
                                      const std::string& credential) {
        auto s = std::make_unique<TestStream>(port(), several(paths, credential));
        EXPECT_EQ(s->status(), 200) << s->error_body();
        return s;
    }

    // The next `n` events that are not keep-alives, by tag; a tag seen twice fails.
    static std::map<std::string, TestEvent> next_by_tag(TestStream& s, std::size_t n) {
        std::map<std::string, TestEvent> out;
        for (std::size_t i = 0; i < n; ++i) {
            auto ev = s.next_data();
            if (!ev) {
                ADD_FAILURE() << "event " << i + 1 << " of " << n << " did not come";
                break;
            }
            EXPECT_TRUE(out.emplace(ev->watch, *ev).second)
                << "two events for watch " << ev->watch << ": " << ev->raw_data;
        }
        return out;
    }
};

TEST_F(SharedStreamTest, EachPathsEventsComeTaggedAndShapedAsItsOwnWatchWouldGetThem) {
    TestUser u = sign_up();
    admin_put("pub", R"({"a":{"x":1,"y":2},"b":3})");
    // Two paths, one inside the other, and a path that does not exist yet.
    auto shared = watch({"pub/a", "pub/b", "pub/a/x", "pub/c"}, u.id_token);
    auto first = next_by_tag(*shared, 4);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first["0"].name, "put");
    EXPECT_EQ(first["0"].data["data"], Json::parse(R"({"x":1,"y":2})"));
    EXPECT_EQ(first["1"].data["data"], 3);
    EXPECT_EQ(first["2"].data["data"], 1);
    EXPECT_TRUE(first["3"].data["data"].is_null());
    for (auto& [tag, ev] : first) EXPECT_EQ(ev.data["path"], "/") << "watch " << tag;

    // Every write's events, compared with what single watches of the same paths get (the
    // administrator's, past the account's five watches).
    TestStream single_a(port(), target("pub/a", admin()));
    TestStream single_x(port(), target("pub/a/x", admin()));
    ASSERT_TRUE(single_a.next_data());
    ASSERT_TRUE(single_x.next_data());
    struct Write {
        const char* name;
        const char* method;
        const char* path;
        const char* body;
        std::vector<std::string> tags;  // the watches that get an event, in any order
    };
    const Write writes[] = {
        {"a write inside two watches", "PUT", "pub/a/x", "10", {"0", "2"}},
        {"a write inside one", "PUT", "pub/a/y", "20", {"0"}},
        {"a patch above them all",
         "PATCH",
         "pub",
         R"({"a/x":11,"b":30,"c":{"n":1}})",
         {"0", "1", "2", "3"}},
        {"a delete above one", "DELETE", "pub/a", "", {"0", "2"}},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.name);
        auto r = http().request(w.method, target(w.path, admin()), w.body);
        ASSERT_EQ(r.status, 200) << r.body;
        auto got = next_by_tag(*shared, w.tags.size());
        for (const auto& tag : w.tags) EXPECT_TRUE(got.count(tag)) << "no event for " << tag;
        // Watches 0 and 2 see every write but one; their single twins must see the same.
        auto a = single_a.next_data();
        ASSERT_TRUE(a);
        EXPECT_EQ(got["0"].name, a->name);
        EXPECT_EQ(got["0"].raw_data, a->raw_data);
        if (!got.count("2")) continue;
        auto x = single_x.next_data();
        ASSERT_TRUE(x);
        EXPECT_EQ(got["2"].name, x->name);
        EXPECT_EQ(got["2"].raw_data, x->raw_data);
    }
    // A marker inside the last path proves nothing else came in between.
    admin_put("pub/c/m", "1");
    auto marker = shared->next_data();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->watch, "3");
    EXPECT_EQ(marker->data["path"], "/m");
}

TEST_F(SharedStreamTest, APathThatMayNotBeReadIsCancelledAloneAndTheLastCancelEndsTheStream) {
    TestUser u = sign_up();
    admin_put("rooms", R"({"open":{"open":true},"shut":{"open":false},"later":{"open":true}})");
    auto s = watch({"rooms/open", "rooms/shut", "rooms/later"}, u.id_token);
    auto first = next_by_tag(*s, 3);
    EXPECT_EQ(first["0"].name, "put");
    EXPECT_EQ(first["1"].name, "cancel") << "a path the reader may not read at the start";
    EXPECT_EQ(first["2"].name, "put");
    EXPECT_TRUE(first["1"].data.is_string()) << first["1"].raw_data;

    // Opening the room later does not bring its cancelled watch back.
    admin_put("rooms/shut/open", "true");
    admin_put("rooms/open/topic", "\"t\"");
    auto ev = s->next_data();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->watch, "0");
    EXPECT_EQ(ev->data["path"], "/topic");

    // Access lost after the start: that path's cancel, the others go on.
    admin_put("rooms/open/open", "false");
    ev = s->next_data();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->watch, "0");
    EXPECT_EQ(ev->name, "cancel");
    admin_put("rooms/later/topic", "\"u\"");
    ev = s->next_data();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->watch, "2");
    EXPECT_EQ(ev->name, "put");

    admin_put("rooms/later/open", "false");
    ev = s->next_data();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->watch, "2");
    EXPECT_EQ(ev->name, "cancel");
    EXPECT_TRUE(s->ended()) << "a stream with no path left stays open";
}

TEST_F(SharedStreamTest, EveryPathIsAWatchOfTheAccountAndTheStreamOneConnection) {
    TestUser u = sign_up();
    const std::size_t before = server().open_connections();
    auto three = watch({"pub/a", "pub/b", "pub/c"}, u.id_token);
    ASSERT_EQ(next_by_tag(*three, 3).size(), 3u);
    EXPECT_EQ(server().open_connections(), before + 1);
    TestStream one(port(), target("pub/d", u.id_token));
    ASSERT_EQ(one.status(), 200);

    // Four of five taken: two more paths are one too many, and none of them is kept.
    TestStream two(port(), several({"pub/e", "pub/f"}, u.id_token));
    EXPECT_EQ(two.status(), 429) << two.error_body();
    {
        auto last = watch({"pub/e"}, u.id_token);
        ASSERT_TRUE(last->next_data());
        TestStream past(port(), target("pub/f", u.id_token));
        EXPECT_EQ(past.status(), 429);
    }

    // A closed stream gives back each of its paths: the client's next set (one path added)
    // fits once the old stream has gone.
    three.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        TestStream again(port(), several({"pub/a", "pub/b", "pub/c", "pub/e"}, u.id_token));
        if (again.status() == 200) {
            EXPECT_EQ(next_by_tag(again, 4).size(), 4u);
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the closed paths were kept";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The administrator is not counted.
    std::vector<std::string> many;
    for (std::size_t i = 0; i < protocol::k_max_watches_per_stream; ++i)
        many.push_back("pub/n" + std::to_string(i));
    auto admin_stream = watch(many, admin());
    EXPECT_EQ(next_by_tag(*admin_stream, many.size()).size(), many.size());
}

TEST_F(SharedStreamTest, WatchPathsAreRefusedWhereTheyDoNotBelong) {
    TestUser u = sign_up();
    std::string deep = "pub";
    for (int i = 0; i < 31; ++i) deep += "/k";
    std::vector<std::string> too_many;
    for (std::size_t i = 0; i <= protocol::k_max_watches_per_stream; ++i)
        too_many.push_back("pub/n" + std::to_string(i));
    struct Case {
        const char* name;
        std::string target;
        bool stream;
    };
    const Case cases[] = {
        {"more paths than a stream takes", several(too_many, admin()), true},
        {"a path with a bad key", several({"pub/a", "pub/b%2Ec"}, u.id_token), true},
        {"a path past 31 keys", several({deep}, admin()), true},
        {"a plain read", several({"pub/a", "pub/b"}, u.id_token), false},
        {"beside another query parameter", several({"pub/a"}, u.id_token) + "&orderBy=%22$key%22",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stream) {
            TestStream s(port(), c.target);
            EXPECT_EQ(s.status(), 400) << s.error_body();
        } else {
            EXPECT_EQ(http().get(c.target).status, 400);
        }
    }
    auto r = http().put(several({"pub/a"}, admin()), "1");
    EXPECT_EQ(r.status, 400) << r.body;
}

TEST_F(SharedStreamTest, KeepAlivesAndAuthRevokedComeOnceForTheWholeStream) {
    TestUser u = sign_up();
    auto s = watch({"pub/a", "pub/b", "pub/c"}, u.id_token);
    ASSERT_EQ(next_by_tag(*s, 3).size(), 3u);
    server().tree().hub().keep_alive();
    admin_put("pub/a", "1");
    auto ev = s->next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->name, "keep-alive");
    EXPECT_EQ(ev->watch, "");
    ev = s->next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->name, "put") << "more than one keep-alive for one stream";
    EXPECT_EQ(ev->watch, "0");

    m_clock.advance_ms(3601 * 1000);
    ev = s->next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->name, "auth_revoked");
    EXPECT_EQ(ev->watch, "");
    EXPECT_FALSE(s->next()) << "more than one auth_revoked, or the stream stayed open";
    EXPECT_TRUE(s->ended());
}

}  // namespace
}  // namespace tavrik::server::testing
