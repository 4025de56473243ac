// Watch streams through HTTP: the events for watches above, at and below a write, keep-alive,
// cancel on lost access and auth_revoked on expiry; several watches on one stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "protocol/cloud.h"
#include "server/testing/cloud_fixture.h"
#include "server/tree_service.h"

namespace tavrik::server::testing {
namespace {

class WatchTest : public CloudFixture {
protected:
    // Subclasses extend this and call it, so they keep these rules and change single options.
    void adjust(Options& options) override {
        // A rules file where access hangs on data, so a write can take it away.
        const std::string rules = m_folder.path() + "/rules.json";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the options that name it are used. A room can be read only while its
        // "open" is true; "pub" asks only for a signed-in user, whatever the data.
        std::ofstream(rules) << R"({"rules":{
            "rooms":{"$room":{".read":"auth != null && data.child('open').val() === true"}},
            "pub":{".read":"auth != null"}}})";
        options.rules_file = rules;
        options.keep_alive_ms = keep_alive_ms;
    }

    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. After
    // a failure the caller still gets the stream.
    std::unique_ptr<TestStream> watch(const std::string& path, const std::string& credential) {
        auto s = std::make_unique<TestStream>(port(), target(path, credential));
        EXPECT_EQ(s->status(), 200) << s->error_body();
        return s;
    }

    // A minute apart, keep-alives stay out of the way of tests that expect particular events. It
    // is copied into the options by adjust(), so a subclass has to change it before calling that.
    int keep_alive_ms = 60000;
};

// One write and the event it owes one watch. Without a `method` nothing is written and only the
// first event is checked, against the node as a plain read gives it.
struct WatchCase {
    const char* name;
    const char* watched;
    const char* method;
    const char* path;
    const char* body;
    const char* event;  // nullptr: no event expected
    const char* event_path;
    const char* event_data;
};

TEST_F(WatchTest, EventsForWatchesAboveAtAndBelowTheWrite) {
    const char* start = R"({"a":{"b":{"c":1,"d":2},"e":3},"f":4})";
    // The form of the event follows from where the write lies. A PUT or DELETE gives a put, at "/"
    // when it was made at or above the watch. A PATCH at or below the watch stays a patch; from
    // above it is a put when one of its paths touches the watched node and a patch when two do,
    // with keys relative to the watch. The last three owe nothing, because the watched node is the
    // same before and after.
    const WatchCase cases[] = {
        {"first event is the whole node", "w", nullptr, nullptr, nullptr, "put", "/", nullptr},
        {"write below the watch", "w", "PUT", "w/a/b/c", "10", "put", "/a/b/c", "10"},
        {"write at the watch", "w/a", "PUT", "w/a", R"({"z":1})", "put", "/", R"({"z":1})"},
        {"write above the watch", "w/a/b", "PUT", "w", R"({"a":{"b":{"c":5}}})", "put", "/",
         R"({"c":5})"},
        {"delete above the watch", "w/a/b", "DELETE", "w", "", "put", "/", "null"},
        {"patch at the watch", "w/a", "PATCH", "w/a", R"({"e":30,"b/c":null})", "patch", "/",
         R"({"e":30,"b/c":null})"},
        {"patch below the watch", "w", "PATCH", "w/a/b", R"({"c":7})", "patch", "/a/b",
         R"({"c":7})"},
        {"patch above the watch, one path inside", "w/a/b", "PATCH", "w", R"({"a/b/d":9,"f":0})",
         "put", "/d", "9"},
        {"patch above the watch, two paths inside", "w/a", "PATCH", "w",
         R"({"a/b/d":9,"a/e":8,"f":0})", "patch", "/", R"({"b/d":9,"e":8})"},
        {"patch above the watch replacing it", "w/a/b", "PATCH", "w", R"({"a":{"b":{"x":1}}})",
         "put", "/", R"({"x":1})"},
        {"a write beside the watch sends nothing", "w/a/b", "PUT", "w/f", "40", nullptr, nullptr,
         nullptr},
        {"a write of the same value sends nothing", "w/a", "PUT", "w/a/e", "3", nullptr, nullptr,
         nullptr},
        {"a write above that leaves the node as it was sends nothing", "w/a/b", "PATCH", "w",
         R"({"f":41})", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back before the stream opens, so the first event shows this tree and not what the
        // previous case left.
        admin_put("w", start);
        auto stream = watch(c.watched, admin());
        auto first = stream->next_data();
        ASSERT_TRUE(first);
        ASSERT_EQ(first->name, "put");
        EXPECT_EQ(first->data["path"], "/");
        EXPECT_EQ(first->data["data"], admin_get(c.watched));
        if (!c.method) continue;
        auto r = http().request(c.method, target(c.path, admin()), c.body);
        ASSERT_EQ(r.status, 200) << r.body;
        // A marker write after the case's write: its event proves nothing came in between.
        admin_put(std::string(c.watched) + "/zz_marker", "1");
        auto ev = stream->next_data();
        ASSERT_TRUE(ev);
        // With an event expected, it comes first and the marker second. With none expected, the
        // event already read has to be the marker. The marker lies directly below the watch, so
        // its path is "/zz_marker" in every case, even after the watched node was deleted.
        if (c.event) {
            EXPECT_EQ(ev->name, c.event);
            EXPECT_EQ(ev->data["path"], c.event_path);
            EXPECT_EQ(ev->data["data"], Json::parse(c.event_data)) << ev->raw_data;
            ev = stream->next_data();
            ASSERT_TRUE(ev);
        }
        EXPECT_EQ(ev->data["path"], "/zz_marker") << ev->raw_data;
    }
}

// More watchers than one hand-over to an event loop takes, so an event reaches them in
// several slices.
TEST_F(WatchTest, ManyWatchersOfOneNodeSeeTheSameSequence) {
    std::vector<std::unique_ptr<TestStream>> streams;
    for (int i = 0; i < 200; ++i) {
        streams.push_back(watch("pub/n", admin()));
        ASSERT_TRUE(streams.back()->next_data());
    }
    for (int v = 1; v <= 5; ++v) admin_put("pub/n", std::to_string(v));
    for (auto& s : streams) {
        for (int v = 1; v <= 5; ++v) {
            auto ev = s->next_data();
            ASSERT_TRUE(ev);
            EXPECT_EQ(ev->data["data"], v);
        }
    }
}

TEST_F(WatchTest, CancelWhenTheReaderLosesAccess) {
    // A user's token and not admin(), because the outcome has to depend on the rules.
    TestUser u = sign_up();
    admin_put("rooms/r1", R"({"open":true,"topic":"x"})");
    auto stream = watch("rooms/r1", u.id_token);
    ASSERT_TRUE(stream->next_data());
    // Access is unchanged by this write, so the rules are asked again and the event goes out as
    // usual.
    admin_put("rooms/r1/topic", "\"y\"");
    auto ev = stream->next_data();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->name, "put");
    // This write makes the read rule false. The watcher gets the cancel instead of the new value
    // of "open", and the stream ends after it.
    admin_put("rooms/r1/open", "false");
    ev = stream->next_data();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->name, "cancel");
    EXPECT_TRUE(stream->ended());
}

TEST_F(WatchTest, ShutdownEndsStreamsWithoutCancellingThem) {
    // A client told "cancel" stops watching for good; a stopping cloud must only close, so
    // clients reconnect once it is back.
    TestUser u = sign_up();
    auto stream = watch("pub/x", u.id_token);
    ASSERT_TRUE(stream->next_data());
    stop_cloud();
    // Nothing may arrive before the end, a cancel included.
    EXPECT_FALSE(stream->next_data(2000));
    EXPECT_TRUE(stream->ended());
}

TEST_F(WatchTest, AWatchOfANodeItCannotReadIsRefused) {
    TestUser u = sign_up();
    admin_put("rooms/r2", R"({"open":false})");
    TestStream stream(port(), target("rooms/r2", u.id_token));
    // Refused before any stream begins: the client gets a plain 401 with a JSON error, not a
    // stream that opens with a cancel.
    EXPECT_EQ(stream.status(), 401);
    EXPECT_EQ(Json::parse(stream.error_body())["error"], "Permission denied");
}

TEST_F(WatchTest, AuthRevokedWhenTheTokenExpires) {
    TestUser u = sign_up();
    auto stream = watch("pub/x", u.id_token);
    ASSERT_TRUE(stream->next_data());
    // One second past an hour on the test's own clock, so the token runs out without the test
    // having to wait.
    m_clock.advance_ms(3601 * 1000);
    auto ev = stream->next_data();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->name, "auth_revoked");
    EXPECT_TRUE(stream->ended());
    // And the token no longer opens a new one.
    TestStream again(port(), target("pub/x", u.id_token));
    EXPECT_EQ(again.status(), 401);
}

TEST_F(WatchTest, QueryParametersAreRefusedOnStreams) {
    // The value is "$key" with its quotes percent-encoded. Streams send changes of whole nodes, so
    // a query is answered with 400 even for admin().
    TestStream stream(port(), target("pub", admin(), "orderBy=%22$key%22"));
    EXPECT_EQ(stream.status(), 400);
}

class KeepAliveTest : public WatchTest {
protected:
    void adjust(Options& options) override {
        // Set before the base class runs, which copies it into the options. The other way round
        // the cloud would keep the interval of a minute.
        keep_alive_ms = 50;
        WatchTest::adjust(options);
    }
};

TEST_F(KeepAliveTest, IdleStreamsGetKeepAlives) {
    auto stream = watch("pub/k", admin());
    ASSERT_TRUE(stream->next_data());
    auto ev = stream->next(3000);
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->name, "keep-alive");
    EXPECT_EQ(ev->raw_data, "null");
}

class LaggingStreamTest : public WatchTest {
protected:
    void adjust(Options& options) override {
        WatchTest::adjust(options);
        // 64 KiB, while each value written below is a little over 200 KiB, so a single event that
        // stays queued is already past the cap.
        options.max_stream_backlog = 64u << 10;
        options.full_sync = false;
    }
};

// A watcher that stops reading is cut off once its queue passes the cap, so it cannot make
// the cloud hold every later event for it.
TEST_F(LaggingStreamTest, AStreamThatStopsReadingIsCutOff) {
    TestStream stream(port(), target("big", admin()));
    ASSERT_EQ(stream.status(), 200) << stream.error_body();
    ASSERT_TRUE(stream.next_data());  // the first put, then the reader stops
    // About 20 MB in all, so the writes go on well after the sockets' own buffers are full and
    // events have to queue in the cloud. The number in front makes each value differ from the
    // last, without which there would be no event.
    for (int i = 0; i < 100; ++i)
        admin_put("big", "\"" + std::to_string(i) + std::string(200u << 10, 'v') + "\"");
    EXPECT_TRUE(stream.ended(10000)) << "the stream is still open";
}

class CatchingUpStreamTest : public WatchTest {
protected:
    void adjust(Options& options) override {
        WatchTest::adjust(options);
        options.max_stream_backlog = 64u << 20;  // far behind, but not cut
        options.full_sync = false;
    }
};

// A watcher that stops reading for a while and then reads on gets every event whole and in
// order: what the socket did not take at once is written later, behind nothing newer, and
// frames waiting together go out as one chunk that still parses event by event.
TEST_F(CatchingUpStreamTest, AStreamThatFallsBehindGetsEveryEventWholeAndInOrder) {
    TestStream stream(port(), target("lag", admin()));
    ASSERT_EQ(stream.status(), 200) << stream.error_body();
    ASSERT_TRUE(stream.next_data());  // the first put, then the reader stops
    std::vector<std::string> values;
    for (int i = 0; i < 40; ++i) {
        // Large values fill the socket's buffers (some MB on loopback); small ones queue up
        // behind them.
        const std::size_t size = i % 3 == 0 ? (900u << 10) + static_cast<std::size_t>(i) : 8;
        std::string value = std::to_string(i) + ":";
        for (std::size_t k = 0; value.size() < size; ++k)
            value += static_cast<char>('a' + (k * 7 + static_cast<std::size_t>(i)) % 26);
        values.push_back(value);
        admin_put("lag", "\"" + value + "\"");
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto ev = stream.next_data(10000);
        ASSERT_TRUE(ev) << "event " << i << " did not come";
        ASSERT_TRUE(ev->data["data"].is_string()) << ev->raw_data.substr(0, 80);
        const std::string got = ev->data["data"].get<std::string>();
        EXPECT_EQ(got.size(), values[i].size()) << "event " << i;
        EXPECT_TRUE(got == values[i]) << "event " << i << " differs: " << got.substr(0, 40);
    }
}

class QueuedBudgetTest : public WatchTest {
protected:
    void adjust(Options& options) override {
        WatchTest::adjust(options);
        options.max_stream_backlog = 256u << 20;  // no one stream reaches its own cap
        // 1 MiB for all streams together, which about five of the 200 KiB values fill. The 60
        // writes come to some 12 MB for each stream, far below the cap of 256 MiB for one, so only
        // the shared budget can cut a stream here.
        options.max_queued_bytes = 1u << 20;
        options.full_sync = false;
    }
};

// Past the budget for all clients together the slowest are cut, and a client that keeps
// reading keeps its stream.
TEST_F(QueuedBudgetTest, TheSlowestStreamsAreCutFirst) {
    const int writes = 60;
    TestStream idle_a(port(), target("big", admin()));
    TestStream idle_b(port(), target("big", admin()));
    TestStream reader(port(), target("big", admin()));
    for (TestStream* s : {&idle_a, &idle_b, &reader}) {
        ASSERT_EQ(s->status(), 200);
        ASSERT_TRUE(s->next_data());
    }
    std::atomic<int> seen{0};
    // The writes run on the test's own thread, so the reader needs another to keep emptying its
    // stream meanwhile. It stops after the last write's event or when none comes in time, so the
    // join below returns even if the stream was cut.
    std::thread reading([&] {
        while (seen < writes && reader.next_data(10000)) ++seen;
    });
    // Each value differs from the last, so every write is an event.
    for (int i = 0; i < writes; ++i)
        admin_put("big", "\"" + std::to_string(i) + std::string(200u << 10, 'v') + "\"");
    reading.join();
    EXPECT_EQ(seen.load(), writes) << "the reading client was cut";
    // Either will do: both idle streams lag alike, and cutting one can free enough of the budget
    // for the other to stay.
    EXPECT_TRUE(idle_a.ended(10000) || idle_b.ended(10000)) << "no slow stream was cut";
}

// Several watches on one event stream: each path's events tagged with its place and shaped as a
// watch of its own would get them, the rules checked per path, every path counted against the
// account while the stream is one connection, and keep-alives and auth_revoked once a stream.
class SharedStreamTest : public WatchTest {
protected:
    void adjust(Options& options) override {
        WatchTest::adjust(options);
        options.max_watches_per_account = 5;  // keep-alives are sent by the tests themselves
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
