// The curl multi transport against a scripted loopback server: answers, bodies, reuse,
// limits, streams, cancellation, and that a pump never waits for the network.
#include "net/http_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "net/testing/loopback_server.h"

namespace tavrik::net {
namespace {

using testing::LoopbackServer;
using testing::RawConnection;
using testing::RawRequest;
using Clock = std::chrono::steady_clock;

// Pumps like a frame loop until done() or the deadline; returns the longest single pump.
std::chrono::milliseconds pump_until(HttpTransport& t, const std::function<bool()>& done,
                                     int deadline_ms = 5000) {
    // Reaching the deadline is not reported here: the loop simply stops, and the caller's own
    // assertion on its result fails the test. With a predicate that stays false, the deadline
    // becomes a fixed pumping time.
    auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    std::chrono::nanoseconds longest{0};
    while (!done() && Clock::now() < end) {
        // Only pump() sits between the two clock readings, so the sleep and done() don't count
        // towards the longest pump.
        auto before = Clock::now();
        t.pump();
        longest = std::max(longest, Clock::now() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The cast truncates: a pump of 99.9 ms is returned as 99, one of 100.2 ms as 100, so a "less
    // than 100" check still means what it says.
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

// Requests as the server handler saw them. The lock lets the handler record while the test thread
// reads, whichever thread the handler runs on.
struct Captured {
    std::mutex mutex;
    std::vector<RawRequest> requests;
    void add(const RawRequest& r) {
        std::lock_guard lock(mutex);
        requests.push_back(r);
    }
    // Returns a copy made under the lock, so the caller can read it without holding anything. An
    // index that was never recorded throws instead of reading past the end.
    RawRequest at(std::size_t i) {
        std::lock_guard lock(mutex);
        return requests.at(i);
    }
};

TEST(HttpTransport, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    // Declared before the server whose handler refers to it, so it is destroyed after that server.
    Captured seen;
    LoopbackServer server([&](const RawRequest& r, RawConnection& c) {
        seen.add(r);
        // Written by hand to control the exact bytes. The spaces around "v 1" must be trimmed
        // while the inner one stays, and the length of 11 matches the JSON text, so the client
        // knows where the answer ends without the connection closing.
        c.send(
            "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nX-Thing: v 1 \r\n"
            "Content-Length: 11\r\n\r\n{\"ok\":true}");
    });
    HttpTransport t;
    const char* methods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    // The requests run one after another on the same transport, each finished before the next
    // starts; the connection count at the end depends on that.
    for (const char* method : methods) {
        SCOPED_TRACE(method);
        HttpRequest req;
        req.method = method;
        req.url = server.url() + "/a/b.json?x=1";
        req.headers.push_back({"X-Test", "yes"});
        req.body = "{\"v\":1}";
        std::optional<HttpResponse> got;
        t.start(req, [&](HttpResponse&& r) { got = std::move(r); });
        EXPECT_FALSE(got) << "callbacks run only inside pump()";
        pump_until(t, [&] { return got.has_value(); });
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->ok()) << got->error;
        EXPECT_EQ(got->status, 201);
        EXPECT_EQ(got->body, "{\"ok\":true}");
        // The server sent "X-Thing", so this lookup in lower case also checks that header names
        // are matched without regard to case.
        EXPECT_EQ(got->header("x-thing"), "v 1");
        EXPECT_EQ(got->header("Content-Type"), "application/json");
    }
    for (std::size_t i = 0; i < 5; ++i) {
        RawRequest r = seen.at(i);
        EXPECT_EQ(r.method, methods[i]);
        EXPECT_EQ(r.target, "/a/b.json?x=1");
        EXPECT_EQ(r.headers["x-test"], "yes");
        // The body is set on all five requests, but GET and DELETE must go out without it: the
        // server sees seven bytes for POST, PUT and PATCH and an empty body for the other two.
        bool has_body = std::string(methods[i]) != "GET" && std::string(methods[i]) != "DELETE";
        EXPECT_EQ(r.body, has_body ? "{\"v\":1}" : "");
        // libcurl can add "Expect: 100-continue" to an upload by itself and then hold the body
        // back until the server reacts or a wait runs out.
        EXPECT_EQ(r.headers.count("expect"), 0u) << "no 100-continue round trip";
    }
    EXPECT_EQ(server.connections_accepted(), 1) << "one kept-alive connection for every request";
}

TEST(HttpTransport, ManyRequestsAtOnceAllFinish) {
    // Echoing the target makes each answer name its own request, so a mixed-up delivery shows as a
    // wrong body.
    LoopbackServer server([](const RawRequest& r, RawConnection& c) { c.answer(200, r.target); });
    HttpTransport t;
    // Sized up front, so callbacks can fill their own slots in whatever order the transfers
    // finish.
    std::vector<std::string> bodies(40);
    int done = 0;
    for (int i = 0; i < 40; ++i) {
        HttpRequest req;
        req.url = server.url() + "/n" + std::to_string(i);
        // The index is captured by value because the callback runs in a later pump(), when the
        // loop variable has moved on or is gone.
        t.start(req, [&, i](HttpResponse&& r) {
            bodies[i] = r.body;
            ++done;
        });
    }
    pump_until(t, [&] { return done == 40; });
    ASSERT_EQ(done, 40);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(bodies[i], "/n" + std::to_string(i));
    EXPECT_EQ(t.active(), 0u);
}

TEST(HttpTransport, ASlowServerTimesOutWithoutStallingAnyPump) {
    LoopbackServer server([](const RawRequest&, RawConnection& c) {
        c.wait_ms(3000);
        c.answer(200, "late");
    });
    HttpTransport t;
    HttpRequest req;
    req.url = server.url() + "/slow";
    // The three times are spaced to tell the causes apart: the client gives up at 300 ms, the test
    // accepts an end before 2500 ms, and the server would answer only after 3000 ms.
    req.timeout_ms = 300;
    std::optional<HttpResponse> got;
    auto started = Clock::now();
    t.start(req, [&](HttpResponse&& r) { got = std::move(r); });
    auto longest = pump_until(t, [&] { return got.has_value(); });
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->timed_out);
    EXPECT_FALSE(got->ok());
    EXPECT_FALSE(got->error.empty());
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(2500));
    // The bound lies well under the 300 ms timeout, so a pump that blocked until the timeout would
    // exceed it.
    EXPECT_LT(longest.count(), 100) << "a pump waited for the network";
}

TEST(HttpTransport, FailuresArriveAsErrorsAtTheNextPump) {
    // A request that must fail without an HTTP answer; the name only labels the failure trace.
    struct Case {
        const char* name;
        std::string url;
        std::vector<HttpHeader> headers;
    };
    // A port that was just open and is now closed refuses connections.
    int closed_port;
    {
        LoopbackServer gone([](const RawRequest&, RawConnection&) {});
        closed_port = gone.port();
    }
    // The line break case would put a second header, X-Injected, on the wire if the value were
    // passed on as it is.
    const std::vector<Case> table = {
        {"refused connection", "http://127.0.0.1:" + std::to_string(closed_port) + "/x", {}},
        {"file scheme", "file:///etc/passwd", {}},
        {"gopher scheme", "gopher://127.0.0.1/x", {}},
        {"header with a line break", "http://127.0.0.1:1/x", {{"X-A", "1\r\nX-Injected: 2"}}},
        {"header name with a colon", "http://127.0.0.1:1/x", {{"X:A", "1"}}},
        {"not an address", "::::", {}},
    };
    // One transport serves the whole table, so a failed request must also leave it usable for the
    // next.
    HttpTransport t;
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        HttpRequest req;
        req.url = c.url;
        req.headers = c.headers;
        std::optional<HttpResponse> got;
        t.start(req, [&](HttpResponse&& r) { got = std::move(r); });
        // Even a request that can be refused at once must not call back from inside start();
        // callers can rely on the callback coming later, from pump().
        EXPECT_FALSE(got);
        pump_until(t, [&] { return got.has_value(); });
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->ok());
        // A status of 0 means that no HTTP answer was received.
        EXPECT_EQ(got->status, 0);
        EXPECT_FALSE(got->error.empty());
    }
}

TEST(HttpTransport, AnAnswerOverTheLimitIsAnError) {
    LoopbackServer server(
        [](const RawRequest&, RawConnection& c) { c.answer(200, std::string(100000, 'x')); });
    HttpTransport t;
    HttpRequest req;
    req.url = server.url() + "/big";
    req.max_body_bytes = 1000;
    std::optional<HttpResponse> got;
    t.start(req, [&](HttpResponse&& r) { got = std::move(r); });
    pump_until(t, [&] { return got.has_value(); });
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->ok());
    // The server offers 100000 bytes against a limit of 1000. What is left in the body isn't
    // fixed, whether a part or nothing, only that it stays within the limit.
    EXPECT_LE(got->body.size(), 1000u);
}

TEST(HttpTransport, StreamBytesArriveAsTheyComeAndEndWithTheStream) {
    LoopbackServer server([](const RawRequest&, RawConnection& c) {
        // There is no Content-Length, so the answer lasts until the server closes the connection,
        // and that close is what completes the transfer.
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        // Cut in the middle of "data" on purpose: the transport hands on raw bytes and knows
        // nothing of event boundaries.
        c.send("event: put\nda");
        c.wait_ms(100);
        c.send("ta: 1\n\n");
        c.wait_ms(100);
        c.send("event: put\ndata: 2\n\n");
        c.close();
    });
    HttpTransport t;
    HttpRequest req;
    req.url = server.url() + "/s.json";
    // Zero sets no overall deadline, which a stream needs because it lasts as long as the server
    // keeps it going.
    req.timeout_ms = 0;
    std::string stream;
    int chunks = 0;
    req.on_data = [&](std::string_view bytes) {
        stream.append(bytes);
        ++chunks;
    };
    std::optional<HttpResponse> got;
    t.start(req, [&](HttpResponse&& r) { got = std::move(r); });
    pump_until(t, [&] { return got.has_value(); });
    ASSERT_TRUE(got);
    EXPECT_EQ(stream, "event: put\ndata: 1\n\nevent: put\ndata: 2\n\n");
    // Three pieces are sent 100 ms apart, but TCP doesn't keep send boundaries, so the exact
    // number of chunks isn't checked.
    EXPECT_GE(chunks, 2) << "bytes are handed out as they come, not at the end";
    // Bytes given to on_data aren't collected a second time in the response.
    EXPECT_TRUE(got->body.empty());
    EXPECT_EQ(got->status, 200);
}

TEST(HttpTransport, AStreamIsOpenOnceItsHeadArrivesBeforeAnyByte) {
    LoopbackServer server([](const RawRequest&, RawConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
        c.wait_ms(5000);
    });
    HttpTransport t;
    HttpRequest req;
    req.url = server.url() + "/s.json";
    req.timeout_ms = 0;
    // A counter instead of a flag, so that a second on_open call would show.
    int opened = 0;
    bool bytes = false;
    req.on_open = [&] { ++opened; };
    req.on_data = [&](std::string_view) { bytes = true; };
    t.start(req, [](HttpResponse&&) {});
    pump_until(t, [&] { return opened > 0; });
    // Pumps for another 50 ms after the opening, to give a repeated on_open or a stray byte the
    // chance to appear.
    pump_until(
        t, [] { return false; }, 50);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(bytes);
}

TEST(HttpTransport, AStreamRefusedWithAnErrorStatusKeepsItsBody) {
    LoopbackServer server([](const RawRequest&, RawConnection& c) {
        c.answer(401, "{\"error\":\"Permission denied\"}");
    });
    HttpTransport t;
    HttpRequest req;
    req.url = server.url() + "/s.json";
    req.timeout_ms = 0;
    // One flag covers both stream callbacks: an error status must trigger neither, and its body
    // must arrive whole in the final response instead.
    bool streamed = false;
    req.on_data = [&](std::string_view) { streamed = true; };
    req.on_open = [&] { streamed = true; };
    std::optional<HttpResponse> got;
    t.start(req, [&](HttpResponse&& r) { got = std::move(r); });
    pump_until(t, [&] { return got.has_value(); });
    ASSERT_TRUE(got);
    EXPECT_FALSE(streamed);
    EXPECT_EQ(got->status, 401);
    EXPECT_EQ(got->body, "{\"error\":\"Permission denied\"}");
}

TEST(HttpTransport, ASilentStreamEndsAtTheIdleLimit) {
    LoopbackServer server([](const RawRequest&, RawConnection& c) {
        c.send(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\nevent: keep-alive\ndata: "
            "null\n\n");
        c.wait_ms(5000);
    });
    HttpTransport t;
    HttpRequest req;
    req.url = server.url() + "/s.json";
    req.timeout_ms = 0;
    // One event arrives, then the server stays silent for 5000 ms. An end before 3000 ms can
    // therefore come only from this limit, as the overall timeout is off.
    req.idle_timeout_ms = 300;
    std::string stream;
    req.on_data = [&](std::string_view b) { stream.append(b); };
    std::optional<HttpResponse> got;
    auto started = Clock::now();
    t.start(req, [&](HttpResponse&& r) { got = std::move(r); });
    pump_until(t, [&] { return got.has_value(); });
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->timed_out);
    // What arrived before the silence must still have been handed out.
    EXPECT_NE(stream.find("keep-alive"), std::string::npos);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(3000));
}

TEST(HttpTransport, CallbacksMayCancelAndStartTransfers) {
    LoopbackServer server([](const RawRequest& r, RawConnection& c) {
        if (r.target == "/slow") c.wait_ms(2000);
        c.answer(200, r.target);
    });
    HttpTransport t;
    HttpRequest slow;
    slow.url = server.url() + "/slow";
    bool slow_called = false;
    TransferId slow_id = t.start(slow, [&](HttpResponse&&) { slow_called = true; });

    std::vector<std::string> order;
    HttpRequest first;
    first.url = server.url() + "/first";
    // This runs inside pump(), so both the cancel and the new start change the set of transfers
    // while the transport is working through it.
    t.start(first, [&](HttpResponse&& r) {
        order.push_back(r.body);
        t.cancel(slow_id);
        HttpRequest second;
        second.url = server.url() + "/second";
        t.start(second, [&](HttpResponse&& r2) { order.push_back(r2.body); });
    });
    pump_until(t, [&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"/first", "/second"}));
    // Keeps pumping for 100 ms after the last expected answer, so a late callback of the cancelled
    // transfer would be noticed.
    pump_until(
        t, [] { return false; }, 100);
    EXPECT_FALSE(slow_called) << "a cancelled transfer never calls back";
    EXPECT_EQ(t.active(), 0u);
}

TEST(HttpTransport, DestroyingTheTransportAbandonsTransfersQuietly) {
    LoopbackServer server([](const RawRequest&, RawConnection& c) {
        c.wait_ms(2000);
        c.answer(200, "x");
    });
    // Lives outside the inner block, so it can still be read once the transport is gone.
    bool called = false;
    {
        HttpTransport t;
        HttpRequest req;
        req.url = server.url() + "/x";
        t.start(req, [&](HttpResponse&&) { called = true; });
        // One pump gets the transfer under way; the answer is 2000 ms off, so the transport is
        // destroyed with it unfinished.
        t.pump();
    }
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavrik::net
