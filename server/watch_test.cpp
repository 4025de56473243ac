// Watch streams through HTTP: the events for watches above, at and below a write, keep-alive,
// cancel on lost access and auth_revoked on expiry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fstream>

#include "server/testing/cloud_fixture.h"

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

TEST_F(WatchTest, ManyWatchersOfOneNodeSeeTheSameSequence) {
    std::vector<std::unique_ptr<TestStream>> streams;
    for (int i = 0; i < 20; ++i) {
        streams.push_back(watch("pub/n", admin()));
        // The first event is read before any of the writes, so it cannot be one of the five
        // counted below.
        ASSERT_TRUE(streams.back()->next_data());
    }
    for (int v = 1; v <= 5; ++v) admin_put("pub/n", std::to_string(v));
    for (auto& s : streams) {
        // Each stream must show 1 to 5 in order, with no value skipped or merged into a later one.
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

}  // namespace
}  // namespace tavrik::server::testing
