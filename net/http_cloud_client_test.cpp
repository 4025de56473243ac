// HttpCloudClient against a scripted loopback cloud, for the behaviours a real cloud shows
// only at its edges: dropped streams, revoked and refused tokens, cancelled watches,
// refreshes due by the clock, dead stored credentials.
#include "net/http_cloud_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "net/kinds.h"
#include "net/testing/loopback_server.h"
#include "net/testing/pump.h"
#include "net/testing/recording_sink.h"
#include "protocol/cloud.h"

namespace tavrik::net {
namespace {

using testing::LoopbackServer;
using testing::RawConnection;
using testing::RawRequest;
using testing::RecordingSink;

// Returns the value as it stands in the target, without percent-decoding. A missing parameter and
// an empty one both give "", so callers can't tell them apart. For "/a?x=1&auth=id-2" and "auth",
// the pair "x=1" is passed over and "id-2" is returned.
std::string query_param(const std::string& target, const std::string& name) {
    auto q = target.find('?');
    if (q == std::string::npos) return {};
    std::string query = target.substr(q + 1);
    std::size_t pos = 0;
    // The last pair has no '&' after it: end becomes query.size(), pos then goes one past it and
    // the loop stops.
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(pos, end - pos);
        if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// Makes one frame with one data line. The blank line at the end is what completes the event, and
// data must hold no line break, which would split it into another field.
std::string sse(const std::string& event, const std::string& data) {
    return "event: " + event + "\ndata: " + data + "\n\n";
}

// A cloud whose identity endpoints issue numbered tokens and whose tree and stream
// answers each test scripts.
class ScriptedCloud {
public:
    using Stream = std::function<void(int connection, const std::string& token, RawConnection&)>;
    using Tree = std::function<void(const RawRequest&, const std::string& token, RawConnection&)>;

    // The handler captures this and runs on the server's threads, so it may touch only state that
    // is already built. m_server is the last member and is therefore constructed after the rest.
    ScriptedCloud() : m_server([this](const RawRequest& r, RawConnection& c) { handle(r, c); }) {}

    std::string url() const { return m_server.url(); }
    // May be called while connections are running: handle() copies the callback once per
    // connection, so a stream already open keeps its old script and only later ones get the new
    // one.
    void on_stream(Stream s) {
        std::lock_guard lock(m_mutex);
        m_stream = std::move(s);
    }
    void on_tree(Tree t) {
        std::lock_guard lock(m_mutex);
        m_tree = std::move(t);
    }
    // Every request whose path is not an identity endpoint goes here first; returning
    // true means it was answered.
    using Other = std::function<bool(const RawRequest&, RawConnection&)>;
    void on_other(Other o) {
        std::lock_guard lock(m_mutex);
        m_other = std::move(o);
    }
    int sign_ups() const { return m_sign_ups.load(); }
    int refreshes() const { return m_refreshes.load(); }
    int stream_connections() const { return m_streams.load(); }
    // Returns a copy taken under the lock, since the server's threads may be appending. The order
    // is that of arrival, one entry per stream connection, with "" for a stream opened without a
    // token.
    std::vector<std::string> stream_tokens() {
        std::lock_guard lock(m_mutex);
        return m_stream_tokens;
    }

private:
    // Routes a request in a fixed order: sign-up, token refresh, the on_other hook, an event
    // stream, and last the tree. The hook therefore sees streams and tree requests before they are
    // counted or scripted, but never an identity request.
    void handle(const RawRequest& r, RawConnection& c) {
        // Without a '?' find gives npos and substr keeps the whole target.
        std::string path = r.target.substr(0, r.target.find('?'));
        if (path == protocol::k_sign_up) {
            ++m_sign_ups;
            c.wait_ms(50);  // long enough for a second caller to ask meanwhile
            // Sign-ups and refreshes draw on one counter, so a token's number tells how it was
            // obtained: after one sign-up, "id-1" is the token from signing up and "id-2" the one
            // from the first refresh.
            c.answer(200, R"({"localId":"u1","idToken":"id-)" + std::to_string(++m_tokens) +
                              R"(","refreshToken":"r1","expiresIn":"3600"})");
            return;
        }
        if (path == protocol::k_refresh_token) {
            ++m_refreshes;
            // Looks for the refresh token in a form-encoded body. A refused refresh counts in
            // refreshes() as well, because the counter goes up before this check.
            if (r.body.find("refresh_token=dead") != std::string::npos) {
                c.answer(400, R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN"}})");
                return;
            }
            // Unlike the sign-up answer, this one has its fields in snake case. It names u1
            // whichever refresh token was sent, also for a stored user such as u7.
            c.answer(200, R"({"id_token":"id-)" + std::to_string(++m_tokens) +
                              R"(","refresh_token":"r1","expires_in":"3600",)"
                              R"("user_id":"u1","token_type":"Bearer"})");
            return;
        }
        Other other;
        {
            // The hook is copied under the lock and called without it, as are the stream and tree
            // scripts below. A script may wait for seconds, and holding the mutex that long would
            // block the other connections and the test thread in stream_tokens().
            std::lock_guard lock(m_mutex);
            other = m_other;
        }
        if (other && other(r, c)) return;
        std::string token = query_param(r.target, "auth");
        auto accept = r.headers.find("accept");
        // Only the Accept header tells a watch from a plain read of the same node, and it has to
        // equal the event stream type exactly.
        if (accept != r.headers.end() && accept->second == protocol::k_event_stream_type) {
            Stream stream;
            // Connections are numbered from 1. The count goes up before the token is stored, so a
            // test that reads stream_tokens() should wait for something the stream sent, not for
            // stream_connections().
            int n = ++m_streams;
            {
                std::lock_guard lock(m_mutex);
                m_stream_tokens.push_back(token);
                stream = m_stream;
            }
            // The headers go out before the script runs, so a stream script sends frames only.
            // There is no Content-Length: the stream lasts until the connection closes.
            c.send(
                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: "
                "no-cache\r\n\r\n");
            // When the script returns, the connection is closed, which the client sees as a
            // dropped stream. A script that wants the stream to stay open has to wait, and with no
            // script set the stream closes straight after its headers.
            if (stream) stream(n, token, c);
            c.close();
            return;
        }
        Tree tree;
        {
            std::lock_guard lock(m_mutex);
            tree = m_tree;
        }
        // Without a script every node reads as "null", the JSON for a node that does not exist,
        // and writes succeed with the same answer.
        if (tree)
            tree(r, token, c);
        else
            c.answer(200, "null");
    }

    std::mutex m_mutex;
    Stream m_stream;
    Tree m_tree;
    Other m_other;
    std::vector<std::string> m_stream_tokens;
    // Atomic because the server's threads count while the test thread reads the totals without
    // taking the mutex.
    std::atomic<int> m_sign_ups{0}, m_refreshes{0}, m_streams{0}, m_tokens{0};
    LoopbackServer m_server;  // last: its threads stop before the state above goes
};

class CloudClientScripted : public ::testing::Test {
protected:
    // Builds the client from the fixture's transport, sink and store, so whatever a test puts in
    // the store before this call is what the client starts with.
    void make_client(const core::Clock* clock = nullptr, bool share_watch_streams = false) {
        HttpCloudClientOptions options;
        options.share_watch_streams = share_watch_streams;
        options.settings.cloud_url = cloud.url();
        options.settings.match_path = "/match";
        options.clock = clock;
        // Delays in milliseconds short enough for several reconnections to fit in the 5000 ms that
        // pump_until allows by default.
        options.reconnect = BackoffPolicy{40, 200, 2.0};
        // Captures the fixture, so log and log_mutex must outlive the client. They do, since
        // client is declared after them and is destroyed first.
        options.log = [this](const std::string& line) {
            std::lock_guard lock(log_mutex);
            log.push_back(line);
        };
        client = std::make_unique<HttpCloudClient>(transport, sink, store, options);
    }

    // The client works only while it is pumped, so a test waits by pumping until the condition
    // holds. The result is false when the deadline passes first.
    bool pump_until(const std::function<bool()>& done, int deadline_ms = 5000) {
        return testing::pump_until(*client, done, deadline_ms);
    }
    // The condition never holds, so the whole time is spent pumping. Tests use it to give
    // something unwanted, such as a second delivery or a retry, the time to show itself.
    void pump_for(int ms) {
        pump_until([] { return false; }, ms);
    }

    // Leaves the client signed in as u1, with "id-1" if no token was issued before. A failed
    // ASSERT here returns from this helper only; the test that called it goes on with its next
    // line.
    void sign_up() {
        RequestId id = client->sign_in_anonymously();
        ASSERT_TRUE(pump_until([&] { return sink.for_request(k_auth, id).has_value(); }));
        ASSERT_TRUE(sink.for_request(k_auth, id)->ok);
    }

    ScriptedCloud cloud;
    HttpTransport transport;
    RecordingSink sink;
    MemoryCredentialStore store;
    std::mutex log_mutex;
    std::vector<std::string> log;
    // Declared last so that it is destroyed first: the client holds references to transport, sink
    // and store, and all three must outlive it.
    std::unique_ptr<HttpCloudClient> client;
};

// Three deliveries come from two connections: the put, the node with the patch merged in, and the
// put of the second connection. The third equals the second and is still posted, so a receiver
// must accept the same value twice.
TEST_F(CloudClientScripted, AWatchReconnectsAfterTheStreamDropsAndDeliversTheNodeAgain) {
    cloud.on_stream([](int n, const std::string&, RawConnection& c) {
        if (n == 1) {
            c.send(sse("put", R"({"path":"/","data":{"a":1}})"));
            c.wait_ms(30);
            // The patch carries only the changed child, while the client is expected to post the
            // whole node, {"a":1,"b":2}.
            c.send(sse("patch", R"({"path":"/","data":{"b":2}})"));
            c.wait_ms(30);
            return;  // the cloud drops the stream
        }
        c.send(sse("put", R"({"path":"/","data":{"a":1,"b":2}})"));
        // Holds the second stream open through the checks; if it dropped as well, a third
        // connection would upset the counts of 2 connections and 3 deliveries.
        c.wait_ms(5000);
    });
    make_client();
    RequestId id = client->watch("games/1_4/g");
    ASSERT_TRUE(pump_until([&] { return sink.count(k_db_watch) >= 3; }));
    auto w = sink.of_kind(k_db_watch);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].data, R"({"a":1})");
    EXPECT_EQ(w[1].data, R"({"a":1,"b":2})");
    EXPECT_EQ(w[2].data, R"({"a":1,"b":2})") << "the node is delivered again after reconnecting";
    for (const auto& r : w) {
        EXPECT_EQ(r.request, id);
        EXPECT_EQ(r.path, "games/1_4/g");
        EXPECT_TRUE(r.ok);
    }
    EXPECT_EQ(cloud.stream_connections(), 2);
    client->remove_all_watches();
    pump_for(100);
    EXPECT_EQ(sink.count(k_db_watch), 3u);
    EXPECT_EQ(client->watch_count(), 0u);
}

// Each connection is accepted with a 200 and closed at once without an event. The delays must keep
// growing all the same, so a successful opening alone may not set them back to the start.
TEST_F(CloudClientScripted, AStreamThatKeepsFailingIsRetriedWithGrowingDelays) {
    std::vector<std::chrono::steady_clock::time_point> at;
    std::mutex m;
    cloud.on_stream([&](int, const std::string&, RawConnection&) {
        std::lock_guard lock(m);
        at.push_back(std::chrono::steady_clock::now());
    });
    make_client();
    client->watch("a");
    // The times are written by the stream callback, which may run a moment after the
    // connection is counted: wait on the times themselves.
    ASSERT_TRUE(pump_until([&] {
        std::lock_guard lock(m);
        return at.size() >= 5;
    }));
    std::lock_guard lock(m);
    // Policy 40 ms doubling to 200 ms, each delay at least half its base.
    auto gap = [&](int i) { return at[i + 1] - at[i]; };
    // The bases run 40, 80, 160, then 320 cut to 200. gap(2) is the third delay, at least half of
    // 160, and gap(3) the fourth, at least half of 200. Only lower bounds are checked, since a
    // busy machine can lengthen a gap but not shorten it.
    EXPECT_GE(gap(2), std::chrono::milliseconds(80));
    EXPECT_GE(gap(3), std::chrono::milliseconds(100));
    EXPECT_EQ(sink.count(k_db_watch), 0u) << "a stream without events posts nothing";
}

// The stream opens with "id-1" from the sign-up. After auth_revoked the client has to fetch a new
// token before it reconnects, so the second stream must carry "id-2".
TEST_F(CloudClientScripted, AuthRevokedRefreshesTheTokenAndReconnects) {
    cloud.on_stream([](int n, const std::string&, RawConnection& c) {
        c.send(sse("put", R"({"path":"/","data":"v)" + std::to_string(n) + "\"}"));
        if (n == 1) {
            c.send(sse("auth_revoked", "\"token expired\""));
            return;
        }
        c.wait_ms(5000);
    });
    make_client();
    sign_up();
    client->watch("users/u1");
    ASSERT_TRUE(pump_until([&] { return sink.count(k_db_watch) >= 2; }));
    EXPECT_EQ(cloud.refreshes(), 1);
    EXPECT_EQ(cloud.stream_tokens(), (std::vector<std::string>{"id-1", "id-2"}));
    auto w = sink.of_kind(k_db_watch);
    EXPECT_EQ(w[0].data, "\"v1\"");
    EXPECT_EQ(w[1].data, "\"v2\"");
}

TEST_F(CloudClientScripted, EventsAfterTheOneThatEndedAConnectionAreIgnored) {
    // Signed out, so the reconnection after auth_revoked starts at once, while the parser
    // is still in the middle of the old connection's bytes.
    cloud.on_stream([](int n, const std::string&, RawConnection& c) {
        if (n == 1) {
            // All three frames go in one send, so the stale put can already be in the client's
            // hands when auth_revoked ends the connection. Posting it would put an old value among
            // the new ones.
            c.send(sse("put", R"({"path":"/","data":1})") + sse("auth_revoked", "null") +
                   sse("put", R"({"path":"/","data":"stale"})"));
            // Keeps the first connection open for a while, so that the event and not a drop is
            // what makes the client reconnect.
            c.wait_ms(100);
            return;
        }
        c.send(sse("put", R"({"path":"/","data":2})"));
        c.wait_ms(5000);
    });
    make_client();
    client->watch("games/1_4");
    ASSERT_TRUE(pump_until([&] { return sink.count(k_db_watch) >= 2; }));
    // A stale delivery might come after the second good one, so the test pumps on before it
    // counts.
    pump_for(100);
    auto w = sink.of_kind(k_db_watch);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].data, "1");
    EXPECT_EQ(w[1].data, "2");
}

// Two ways of being refused, by an event on an open stream and by the HTTP answer, must look alike
// to the caller: one k_db_watch_cancel with the watch's id, path and error, and the watch gone
// from the client.
TEST_F(CloudClientScripted, CancelOrARulesRefusalEndsTheWatchForGood) {
    make_client();
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "cancel event" : "401 Permission denied");
        // Both variants share the sink, so the first one's cancel has to go before the second
        // waits for a count of exactly 1.
        sink.clear();
        int before = cloud.stream_connections();
        if (variant == 0) {
            cloud.on_stream([](int, const std::string&, RawConnection& c) {
                c.send(sse("put", R"({"path":"/","data":1})"));
                c.send(sse("cancel", "\"Permission denied\""));
                // The stream stays open after the cancel, so the watch must end because of the
                // event itself.
                c.wait_ms(5000);
            });
        }
        std::unique_ptr<LoopbackServer> refusing;
        RequestId id;
        if (variant == 1) {
            // A cloud that refuses the watch outright, as the rules do for a foreign node.
            refusing = std::make_unique<LoopbackServer>([](const RawRequest&, RawConnection& c) {
                c.answer(401, R"({"error":"Permission denied"})");
            });
            HttpCloudClientOptions options;
            options.settings.cloud_url = refusing->url();
            options.reconnect = BackoffPolicy{40, 200, 2.0};
            options.log = [](const std::string&) {};
            client = std::make_unique<HttpCloudClient>(transport, sink, store, options);
        }
        id = client->watch("users/other");
        ASSERT_TRUE(pump_until([&] { return sink.count(k_db_watch_cancel) == 1; }));
        // Longer than the 200 ms at which the reconnection delay is capped, so a client that
        // wrongly retried would do it within this time and show in the counts below.
        pump_for(300);
        auto c = sink.of_kind(k_db_watch_cancel);
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].request, id);
        EXPECT_EQ(c[0].path, "users/other");
        EXPECT_EQ(c[0].field("error"), "Permission denied");
        EXPECT_EQ(client->watch_count(), 0u);
        if (variant == 0) {
            EXPECT_EQ(cloud.stream_connections(), before + 1) << "no reconnection";
        } else {
            EXPECT_EQ(refusing->requests_served(), 1) << "no retry";
        }
        // The client must go before refusing, which is destroyed at the end of this pass while the
        // client would live on in the fixture.
        client.reset();
    }
}

// A frame of a stream of several watches: its tag, then the event.
std::string tagged(int watch, const std::string& event, const std::string& data) {
    // The tag comes before the event line and belongs to the same frame, because sse() ends with
    // the blank line. tagged(1, "put", "5") gives "watch: 1", "event: put", "data: 5" and an empty
    // line.
    return "watch: " + std::to_string(watch) + "\n" + sse(event, data);
}

// A refusal of the shared shape says nothing about the watches themselves. Each must carry on by a
// stream of its own with its request id unchanged, and no cancel may reach the caller.
TEST_F(CloudClientScripted, SharedWatchesGoOnStreamsOfTheirOwnWhereTheCloudRefusesTheShape) {
    std::atomic<int> shared_asks{0};
    cloud.on_other([&](const RawRequest& r, RawConnection& c) {
        // The watch parameter marks a shared stream. Returning false passes the request on to the
        // stream script, so stream_connections() counts the single streams only: 2 for a and b,
        // without the refused one.
        if (query_param(r.target, "watch").empty()) return false;
        ++shared_asks;
        c.answer(400, R"({"error":"unknown query parameter watch"})");
        return true;
    });
    cloud.on_stream([](int n, const std::string&, RawConnection& c) {
        c.send(sse("put", R"({"path":"/","data":)" + std::to_string(n) + "}"));
        c.wait_ms(5000);
    });
    make_client(nullptr, true);
    const RequestId a = client->watch("games/1_4/a");
    const RequestId b = client->watch("games/1_4/b");
    ASSERT_TRUE(pump_until(
        [&] { return sink.for_request(k_db_watch, a) && sink.for_request(k_db_watch, b); }));
    EXPECT_EQ(shared_asks.load(), 1);
    EXPECT_EQ(cloud.stream_connections(), 2);
    EXPECT_EQ(sink.count(k_db_watch_cancel), 0u);
    // Later watches go straight to streams of their own.
    const RequestId c = client->watch("games/1_4/c");
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_db_watch, c).has_value(); }));
    // Still 1 after a third watch: the client remembers the refusal and does not ask again.
    EXPECT_EQ(shared_asks.load(), 1);
    EXPECT_EQ(client->watch_count(), 3u);
    std::lock_guard lock(log_mutex);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("does not take several watches") != std::string::npos;
    }));
}

// Runs two watches over three connections. The first ends by auth_revoked, which has no tag and
// concerns both watches; the second ends by an event that can't be parsed; the third stays open.
// Each new connection delivers both nodes again.
TEST_F(CloudClientScripted, ASharedStreamRefreshesARevokedTokenAndReconnectsAfterABadEvent) {
    cloud.on_stream([](int n, const std::string&, RawConnection& c) {
        const std::string at = "c" + std::to_string(n);
        c.send(tagged(0, "put", R"({"path":"/","data":")" + at + R"("})") +
               tagged(1, "put", R"({"path":"/","data":{"v":")" + at + R"("}})"));
        if (n == 1) {
            // A tag no watch has, and an untagged keep-alive, change nothing.
            c.send(tagged(9, "put", R"({"path":"/","data":"lost"})") + sse("keep-alive", "null") +
                   tagged(1, "patch", R"({"path":"/","data":{"x":1}})") +
                   sse("auth_revoked", "\"token expired\""));
            return;
        }
        if (n == 2) {
            // Broken JSON for one watch makes the client reopen the whole stream, so watch 1 gets
            // a fresh value too. The token is not at fault, which is why the third connection uses
            // "id-2" again and refreshes() stays at 1.
            c.send(tagged(0, "put", "{not json"));
            c.wait_ms(1000);
            return;
        }
        c.wait_ms(5000);
    });
    make_client(nullptr, true);
    sign_up();
    // The order of these two calls matters: the script addresses a by tag 0 and b by tag 1.
    const RequestId a = client->watch("users/u1/a");
    const RequestId b = client->watch("users/u1/b");
    auto data_of = [&](RequestId id) {
        std::vector<std::string> out;
        for (const auto& r : sink.of_kind(k_db_watch))
            if (r.request == id) out.push_back(r.data);
        return out;
    };
    ASSERT_TRUE(pump_until([&] { return data_of(a).size() >= 3 && data_of(b).size() >= 4; }));
    pump_for(100);
    EXPECT_EQ(cloud.refreshes(), 1);
    EXPECT_EQ(cloud.stream_tokens(), (std::vector<std::string>{"id-1", "id-2", "id-2"}));
    EXPECT_EQ(data_of(a), (std::vector<std::string>{"\"c1\"", "\"c2\"", "\"c3\""}));
    // The "x" patched in on the first connection is gone after the second one's put, since a put
    // at "/" replaces the node instead of merging into it.
    EXPECT_EQ(data_of(b), (std::vector<std::string>{R"({"v":"c1"})", R"({"v":"c1","x":1})",
                                                    R"({"v":"c2"})", R"({"v":"c3"})"}));
    // A shared stream counts once each time it is opened, however many watches it carries: 3 here,
    // not 6.
    EXPECT_EQ(client->watch_connections(), 3);
    EXPECT_EQ(sink.count(k_db_watch_cancel), 0u);
}

// The token lives 3600 s and the default margin is 5 minutes. After 3240 s there are 360 s left,
// more than 300, and nothing happens; 120 s later 240 s are left and the refresh is due.
TEST_F(CloudClientScripted, TheTokenIsRefreshedBeforeItExpires) {
    core::FakeClock clock(1'700'000'000'000);
    std::mutex m;
    std::vector<std::string> tokens;
    cloud.on_tree([&](const RawRequest&, const std::string& token, RawConnection& c) {
        std::lock_guard lock(m);
        tokens.push_back(token);
        c.answer(200, "{\"x\":1}");
    });
    make_client(&clock);
    sign_up();
    RequestId first = client->read("users/u1");
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_db_read, first).has_value(); }));

    clock.advance_seconds(3600 - 6 * 60);  // six minutes left: not yet
    pump_for(50);
    EXPECT_EQ(cloud.refreshes(), 0);
    clock.advance_seconds(2 * 60);  // four minutes left: inside the margin
    // No request is made here: pumping alone must start the refresh.
    ASSERT_TRUE(pump_until([&] { return cloud.refreshes() == 1; }));
    // The cloud counts a refresh before it answers, so the client needs more pumping to receive
    // "id-2" before the next read.
    pump_for(50);
    RequestId second = client->read("users/u1");
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_db_read, second).has_value(); }));
    std::lock_guard lock(m);
    EXPECT_EQ(tokens, (std::vector<std::string>{"id-1", "id-2"}));
    EXPECT_EQ(cloud.refreshes(), 1) << "one refresh, not one per frame";
}

// Only the first token is refused. The caller sees one successful answer under the original
// request id, while the cloud sees two gets, with "id-1" and then "id-2".
TEST_F(CloudClientScripted, ATokenTheCloudCallsExpiredIsRefreshedAndTheRequestRetriedOnce) {
    std::atomic<int> gets{0};
    cloud.on_tree([&](const RawRequest&, const std::string& token, RawConnection& c) {
        ++gets;
        if (token == "id-1")
            c.answer(401, R"({"error":"Auth token is expired"})");
        else
            c.answer(200, R"({"coin":5})");
    });
    make_client();
    sign_up();
    RequestId id = client->read("users/u1/profile");
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_db_read, id).has_value(); }));
    auto r = *sink.for_request(k_db_read, id);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.data, R"({"coin":5})");
    EXPECT_EQ(gets.load(), 2);
    EXPECT_EQ(cloud.refreshes(), 1);
}

// The status is the same 401 as for an expired token; only the error text differs. The client has
// to go by that text, as a new token would not change what the rules allow.
TEST_F(CloudClientScripted, ARulesRefusalIsTheAnswerWithoutARefresh) {
    cloud.on_tree([&](const RawRequest&, const std::string&, RawConnection& c) {
        c.answer(401, R"({"error":"Permission denied"})");
    });
    make_client();
    sign_up();
    RequestId id = client->write_node("users/other/profile", R"({"coin":1})");
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_db_write, id).has_value(); }));
    auto r = *sink.for_request(k_db_write, id);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.field("error"), "Permission denied");
    EXPECT_EQ(cloud.refreshes(), 0);
}

TEST_F(CloudClientScripted, AReturningPlayerKeepsItsUserWithoutSigningUpAgain) {
    // The stored record holds a refresh token but no ID token, so one refresh is needed before the
    // first read can be authorized.
    store.save({"u7", "r7", "anonymous", ""});
    std::atomic<int> reads{0};
    cloud.on_tree([&](const RawRequest&, const std::string& token, RawConnection& c) {
        ++reads;
        // Refuses a request without a token, so the read below succeeds only if it waited for the
        // refresh instead of going out at once.
        c.answer(token.empty() ? 401 : 200,
                 token.empty() ? R"({"error":"Permission denied"})" : "1");
    });
    make_client();
    EXPECT_EQ(client->user_id(), "u7") << "known before any request";
    RequestId auth = client->sign_in_anonymously();
    RequestId read = client->read("users/u7");
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_db_read, read).has_value(); }));
    EXPECT_TRUE(sink.for_request(k_auth, auth)->ok);
    // The user stays the stored u7, although the scripted refresh answer names u1.
    EXPECT_EQ(sink.for_request(k_auth, auth)->field("uid"), "u7");
    EXPECT_TRUE(sink.for_request(k_db_read, read)->ok);
    EXPECT_EQ(cloud.sign_ups(), 0);
    EXPECT_EQ(cloud.refreshes(), 1);
}

// Nobody signs in here: the read alone sets off the refresh, which the cloud refuses. The
// unscripted tree would have answered 200, so the failed read shows that the refusal reached it.
// The user id and the stored record must both be gone afterwards.
TEST_F(CloudClientScripted, ADeadStoredCredentialSignsThePlayerOut) {
    store.save({"u7", "dead", "anonymous", ""});
    make_client();
    RequestId read = client->read("users/u7");
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_db_read, read).has_value(); }));
    EXPECT_FALSE(sink.for_request(k_db_read, read)->ok);
    auto refresh = sink.of_kind(k_auth);
    ASSERT_EQ(refresh.size(), 1u);
    EXPECT_EQ(refresh[0].field("op"), k_auth_refresh);
    EXPECT_EQ(refresh[0].field("error"), "INVALID_REFRESH_TOKEN");
    EXPECT_EQ(client->user_id(), "");
    EXPECT_FALSE(store.stored().has_value());
}

// The cloud waits 50 ms before it answers a sign-up, so the second call finds the first still
// under way. It must join it, and each call still gets its own result under its own id.
TEST_F(CloudClientScripted, TwoSignUpsAtOnceMakeOneUser) {
    make_client();
    RequestId a = client->sign_in_anonymously();
    RequestId b = client->sign_in_anonymously();
    ASSERT_TRUE(pump_until([&] { return sink.count(k_auth) == 2; }));
    EXPECT_EQ(cloud.sign_ups(), 1);
    EXPECT_EQ(sink.for_request(k_auth, a)->field("uid"), "u1");
    EXPECT_EQ(sink.for_request(k_auth, b)->field("uid"), "u1");
    ASSERT_TRUE(store.stored().has_value());
    EXPECT_EQ(store.stored()->uid, "u1");
    EXPECT_EQ(store.stored()->refresh_token, "r1");
}

TEST_F(CloudClientScripted, NoLogLineHoldsACredential) {
    // Failing reads and dropping streams are scripted because errors and reconnections are logged
    // as well, and those lines are the likeliest to quote an address with its token.
    cloud.on_tree([&](const RawRequest&, const std::string&, RawConnection& c) {
        c.answer(500, R"({"error":"boom"})");
    });
    cloud.on_stream([](int, const std::string&, RawConnection&) {});
    make_client();
    sign_up();
    client->read("users/u1");
    client->watch("users/u1");
    pump_for(300);
    std::lock_guard lock(log_mutex);
    ASSERT_FALSE(log.empty());
    for (const auto& line : log) {
        // The tokens are recognized by "id-" and "r1" alone, so the paths used in this test must
        // not contain either text.
        EXPECT_EQ(line.find("id-"), std::string::npos) << line;
        EXPECT_EQ(line.find("r1"), std::string::npos) << line;
        EXPECT_TRUE(line.starts_with("CLOUD: ") || line.starts_with("NET: ")) << line;
    }
}

TEST(CloudClientGarbage, AnswersThatAreNotTheExpectedShapeFailCleanly) {
    const std::vector<std::string> bodies = {
        "<<<not json",
        "[1,2",
        R"({"state":5,"entries":7})",
        R"({"localId":5,"idToken":[],"refreshToken":{},"expiresIn":"x"})",
        "\xff\xfe\x00\x01",
        R"({"error":{"message":7}})",
        "",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        // The same body answers every endpoint with status 200, so the client can't rely on the
        // status and has to check what it was given.
        LoopbackServer server([&](const RawRequest&, RawConnection& c) { c.answer(200, body); });
        HttpTransport transport;
        RecordingSink sink;
        MemoryCredentialStore store;
        HttpCloudClientOptions options;
        options.settings.cloud_url = server.url();
        options.log = [](const std::string&) {};
        HttpCloudClient client(transport, sink, store, options);
        RequestId read = client.read("a/b");
        RequestId exists = client.exists("a/b");
        RequestId auth = client.sign_in_anonymously();
        RequestId config = client.fetch_remote_config();
        // Not among the four answers awaited below, because none of these bodies holds an event
        // and the watch must post nothing.
        client.watch("a");
        testing::pump_until(client, [&] {
            return sink.count(k_auth) + sink.count(k_db_read) + sink.count(k_db_exists) +
                       sink.count(k_remote_config) ==
                   4;
        });
        ASSERT_TRUE(sink.for_request(k_db_read, read));
        ASSERT_TRUE(sink.for_request(k_auth, auth));
        ASSERT_TRUE(sink.for_request(k_remote_config, config));
        // The three bodies that start with '{' are valid JSON. A read takes any JSON value, so
        // read and exists succeed for those; sign-in needs particular fields of the right type and
        // must fail for all seven.
        bool json_body = body == "[1,2" ? false : !body.empty() && body[0] == '{';
        EXPECT_EQ(sink.for_request(k_db_read, read)->ok, json_body);
        EXPECT_EQ(sink.for_request(k_db_exists, exists)->ok, json_body);
        EXPECT_FALSE(sink.for_request(k_auth, auth)->ok);
        EXPECT_EQ(client.user_id(), "");
        EXPECT_FALSE(store.stored().has_value());
        EXPECT_EQ(sink.for_request(k_remote_config, config)->data, "");
        EXPECT_EQ(sink.count(k_db_watch), 0u);
    }
}

// The expected course is: register as dev-1, open a stream that delivers two messages and drops,
// be told on the second that the token is unknown, register again as dev-2, and receive the last
// message on the third.
TEST_F(CloudClientScripted, ThePushChannelRegistersHoldsTheStreamAndRenewsAForgottenToken) {
    std::atomic<int> registrations{0}, streams{0};
    std::mutex m;
    std::vector<std::string> register_bodies, bearer;
    cloud.on_other([&](const RawRequest& r, RawConnection& c) {
        std::string path = r.target.substr(0, r.target.find('?'));
        if (path == protocol::k_push_register) {
            int n = ++registrations;
            {
                std::lock_guard lock(m);
                register_bodies.push_back(r.body);
                bearer.push_back(r.headers.count("authorization") ? r.headers.at("authorization")
                                                                  : "");
            }
            c.answer(200, R"({"token":"dev-)" + std::to_string(n) + R"("})");
            return true;
        }
        if (path == protocol::k_push_stream) {
            int n = ++streams;
            // A stream is accepted only with the token of the latest registration, so a client
            // that reconnected with dev-1 after renewing would be turned away again.
            if (query_param(r.target, "token") != "dev-" + std::to_string(registrations.load()) ||
                n == 2) {
                // The second stream finds its token forgotten by the cloud.
                c.answer(404, R"({"error":"UNREGISTERED"})");
                return true;
            }
            // The hook answers before handle() reaches its own stream code, so it has to send the
            // headers and close the connection itself.
            c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
            if (n == 1) {
                c.send(
                    sse("message", R"({"message_id":"m1","data":{"game":"g1","category":"1_4"}})"));
                // A message with a notification part is posted as k_push_notification and not as
                // k_push, so the k_push count of 2 awaited below means m1 and m3.
                c.send(sse("message", R"({"message_id":"m2","data":{"uid":"x"},)"
                                      R"("notification":{"title":"T","body":"B"}})"));
                c.send(sse("keep-alive", "null"));
                c.close();
                return true;  // dropped: the client reconnects
            }
            c.send(sse("message", R"({"message_id":"m3","data":{"game":"g2"}})"));
            c.wait_ms(5000);
            c.close();
            return true;
        }
        return false;
    });
    make_client();
    RequestId early = client->request_device_token();  // nobody signed in yet
    sign_up();
    RequestId asked = client->request_device_token();
    ASSERT_TRUE(pump_until([&] { return sink.count(k_push) >= 2; }));

    EXPECT_FALSE(sink.for_request(k_device_token, early)->ok);
    EXPECT_EQ(sink.for_request(k_device_token, early)->field("error"), "NOT_SIGNED_IN");
    EXPECT_EQ(sink.for_request(k_device_token, asked)->data, "dev-1");
    // Request ids start at 1, so 0 marks a result that no call asked for.
    auto renewed = sink.for_request(k_device_token, 0);
    ASSERT_TRUE(renewed) << "a token the cloud forgot is replaced and posted by itself";
    EXPECT_EQ(renewed->data, "dev-2");
    EXPECT_EQ(store.stored()->device_token, "dev-2");

    auto pushes = sink.of_kind(k_push);
    // The keys come out in alphabetical order, not as sent: the client parses the data and writes
    // it anew.
    EXPECT_EQ(pushes[0].data, R"({"category":"1_4","game":"g1"})");
    EXPECT_EQ(pushes[0].field("message_id"), "m1");
    EXPECT_EQ(pushes[1].data, R"({"game":"g2"})");
    auto notes = sink.of_kind(k_push_notification);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].field("title"), "T");
    EXPECT_EQ(notes[0].data, R"({"uid":"x"})");

    std::lock_guard lock(m);
    EXPECT_EQ(register_bodies.at(0), "{}");
    EXPECT_EQ(bearer.at(0), "Bearer id-1");
}

TEST_F(CloudClientScripted, AnalyticsEventsGoOutTypedAndBatched) {
    std::mutex m;
    std::vector<std::string> bodies;
    cloud.on_other([&](const RawRequest& r, RawConnection& c) {
        // Compares the whole target, query included, so a collect request with any parameter would
        // not be recorded here.
        if (r.target != protocol::k_analytics_collect) return false;
        std::lock_guard lock(m);
        bodies.push_back(r.body);
        c.answer(204, "");
        return true;
    });
    make_client();
    sign_up();
    // The 1.0 must arrive as a floating-point number and the std::int64_t values below as
    // integers; the checks on the parsed JSON tell the two apart.
    client->log_event("game", {{"category", std::string("2_6")}, {"rematch", 1.0}});
    client->log_event(
        "gameResult",
        {{"category", std::string("2_6")}, {"guess", std::int64_t{7}}, {"time", std::int64_t{95}}});
    // From here on come three events to be refused, for a hyphen in the name, a value of 101
    // characters and 26 parameters. Each is dropped whole, not shortened, and must not take the
    // two good ones with it.
    client->log_event("bad-name", {});
    client->log_event("game", {{"category", std::string(101, 'x')}});
    std::vector<AnalyticsParam> many;
    for (int i = 0; i < 26; ++i) many.push_back({"p" + std::to_string(i), std::int64_t{i}});
    client->log_event("many", many);
    ASSERT_TRUE(pump_until([&] {
        std::lock_guard lock(m);
        return !bodies.empty();
    }));
    // Gives a second request the time to arrive, which would show that the events had been split
    // up.
    pump_for(100);
    std::lock_guard lock(m);
    ASSERT_EQ(bodies.size(), 1u) << "events of one frame go in one request";
    auto doc = nlohmann::json::parse(bodies[0]);
    EXPECT_EQ(doc["user_id"], "u1");
    EXPECT_FALSE(doc["app_instance_id"].get<std::string>().empty());
    ASSERT_EQ(doc["events"].size(), 2u) << "events over the collector's limits are dropped";
    EXPECT_EQ(doc["events"][0]["name"], "game");
    EXPECT_TRUE(doc["events"][0]["params"]["rematch"].is_number_float());
    EXPECT_TRUE(doc["events"][1]["params"]["guess"].is_number_integer());
    EXPECT_EQ(doc["events"][1]["params"]["time"], 95);
    EXPECT_EQ(doc["events"][1]["params"]["category"], "2_6");
}

// Three fetches get new values, "no change" and a server error. Only the first may alter what the
// client holds; the second still succeeds and posts the value it already had.
TEST_F(CloudClientScripted, RemoteConfigurationKeepsItsValuesOnNoChange) {
    std::atomic<int> fetches{0};
    std::mutex m;
    std::vector<std::string> if_none_match;
    cloud.on_other([&](const RawRequest& r, RawConnection& c) {
        if (r.target.find(protocol::k_config_suffix) == std::string::npos) return false;
        int n = ++fetches;
        {
            std::lock_guard lock(m);
            if_none_match.push_back(r.headers.count("if-none-match") ? r.headers.at("if-none-match")
                                                                     : "");
        }
        if (n == 1) {
            std::string body =
                R"({"entries":{"kx_config":"{\"initCoin\":500}","other":"x"},"state":"UPDATE"})";
            // Written out by hand because the answer has to carry an ETag header, with
            // Content-Length taken from the body so the two always agree.
            c.send(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nETag: "
                "etag-1\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
        } else if (n == 2) {
            // Carries no ETag. The third fetch is still expected to send "etag-1", so an answer
            // without the header must not clear the stored one.
            c.answer(200, R"({"state":"NO_CHANGE"})");
        } else {
            c.answer(503, R"({"error":"unavailable"})");
        }
        return true;
    });
    make_client();
    RequestId a = client->fetch_remote_config();
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_remote_config, a).has_value(); }));
    RequestId b = client->fetch_remote_config();
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_remote_config, b).has_value(); }));
    RequestId c = client->fetch_remote_config();
    ASSERT_TRUE(pump_until([&] { return sink.for_request(k_remote_config, c).has_value(); }));
    // The result's data is the text of the kx_config entry, itself JSON inside a string. Other
    // entries are reached through remote_config_string().
    EXPECT_EQ(sink.for_request(k_remote_config, a)->data, R"({"initCoin":500})");
    EXPECT_EQ(sink.for_request(k_remote_config, a)->field("state"), "UPDATE");
    EXPECT_TRUE(sink.for_request(k_remote_config, b)->ok);
    EXPECT_EQ(sink.for_request(k_remote_config, b)->data, R"({"initCoin":500})");
    EXPECT_FALSE(sink.for_request(k_remote_config, c)->ok);
    // Checked after the failed third fetch, so an error must leave the earlier values in place.
    EXPECT_EQ(client->remote_config_string("other"), "x");
    std::lock_guard lock(m);
    EXPECT_EQ(if_none_match, (std::vector<std::string>{"", "etag-1", "etag-1"}));
}

}  // namespace
}  // namespace tavrik::net
