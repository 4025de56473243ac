// The fault proxy in front of a real tavrik-cloud: requests, keep-alive, chunked answers and
// event streams pass through untouched; each kind of fault is seen by a client as it should
// be; the same seed spoils the same requests; and the program prints its counts when stopped.
#include "tools/fault_proxy/fault_proxy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "net/testing/loopback_server.h"
#include "server/testing/cloud_fixture.h"

namespace tavrik::fault_proxy {
namespace {

using server::testing::Json;
using server::testing::TestClient;
using server::testing::TestResponse;
using server::testing::TestStream;

// Checks spoiling at two levels. The FaultPlan tests draw decisions directly, with no sockets,
// while the FaultProxyTest cases send real requests through a proxy and compare what the client
// received, what the cloud now holds and what the proxy counted. Most cases pin the share to 0 or
// 1 so the outcome is certain; only the seed comparison runs at a share in between. The last case
// starts the program as a child process, learns its port from a file and reads its output after it
// exits.
TEST(FaultPlan, TheSameSeedSpoilsTheSameRequestsInTheSameWays) {
    FaultPlan a(0.3, 11, {}, 3), b(0.3, 11, {}, 3), other(0.3, 12, {}, 3);
    std::map<Fault, int> seen;
    int differs = 0;
    constexpr int k_draws = 20000;
    for (int i = 0; i < k_draws; ++i) {
        const Decision da = a.next(), db = b.next(), dc = other.next();
        ASSERT_EQ(da.fault, db.fault) << i;
        ASSERT_EQ(da.cut_after, db.cut_after) << i;
        differs += da.fault != dc.fault;
        ++seen[da.fault];
        // The range of cut_after, 1 to the plan's last argument, is checked for each kind of
        // fault, not just for cut_stream.
        if (da.fault != Fault::none) {
            EXPECT_GE(da.cut_after, 1);
            EXPECT_LE(da.cut_after, 3);
        }
    }
    // At a share of 0.3 two unrelated plans agree on about 0.49 + 4 * 0.075 * 0.075 = 0.51 of the
    // draws, so some 9750 of 20000 should differ; 1000 leaves a wide margin.
    EXPECT_GT(differs, 1000) << "another seed, other requests";
    // That is 14000 give or take 400.
    EXPECT_NEAR(seen[Fault::none], k_draws * 0.7, k_draws * 0.02);
    // The spoiled 30 percent is shared evenly by the four kinds: 1500 draws each, give or take
    // 400.
    for (Fault f : {Fault::refuse, Fault::unavailable, Fault::drop_answer, Fault::cut_stream})
        EXPECT_NEAR(seen[f], k_draws * 0.3 / 4, k_draws * 0.02) << fault_name(f);
}

TEST(FaultPlan, OnlyTheKindsSwitchedOnAndNoneAtAShareOfNothing) {
    // The flags stand in the order refuse, unavailable, drop_answer, cut_stream. With a share of 1
    // and one kind on, no draw may give anything else.
    FaultPlan only_drops(1.0, 3, FaultKinds{false, false, true, false}, 1);
    // NaN fails every ordered comparison, so it needs its own check that it counts as no share.
    // The plan with all kinds off has a share of 1 but nothing to choose from, and must yield
    // none.
    FaultPlan none(0.0, 3, {}, 1), nan(std::nan(""), 3, {}, 1),
        off(1.0, 3, {false, false, false, false}, 1);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(only_drops.next().fault, Fault::drop_answer);
        EXPECT_EQ(none.next().fault, Fault::none);
        EXPECT_EQ(nan.next().fault, Fault::none);
        EXPECT_EQ(off.next().fault, Fault::none);
    }
}

class FaultProxyTest : public server::testing::CloudFixture {
protected:
    // A proxy in front of this test's cloud that spoils every request with `only` (none: no
    // faults); it cuts streams after one event.
    std::unique_ptr<FaultProxy> proxy(std::optional<Fault> only = std::nullopt, bool keep = true) {
        ProxyOptions o;
        o.target_port = port();
        o.share = only ? 1.0 : 0.0;
        o.seed = 5;
        // An empty optional equals no Fault, so without `only` all four kinds are off as well as
        // the share being 0.
        o.kinds = FaultKinds{only == Fault::refuse, only == Fault::unavailable,
                             only == Fault::drop_answer, only == Fault::cut_stream};
        // The range 1 to 1 leaves one possible cut point, which the stream test relies on.
        o.cut_max_events = 1;
        o.keep_alive = keep;
        std::string error;
        auto p = FaultProxy::start(o, &error);
        // ASSERT_TRUE needs a function that returns void, so a failed start is only recorded here
        // and callers must check the pointer themselves.
        EXPECT_TRUE(p) << error;
        return p;
    }
    // Builds the request by hand so a test can look at the raw bytes that come back. `value` must
    // already be JSON text, as a string's quotes count towards Content-Length.
    std::string put_request(const std::string& path, const std::string& value) {
        return "PUT " + target(path, admin()) +
               " HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Length: " +
               std::to_string(value.size()) + "\r\n\r\n" + value;
    }
};

TEST_F(FaultProxyTest, WithoutFaultsEveryAnswerComesThroughAsTheCloudGaveIt) {
    auto p = proxy();
    ASSERT_TRUE(p);
    TestClient through(p->port());
    // Several requests on one kept-alive connection.
    for (int i = 0; i < 5; ++i) {
        const std::string value = std::to_string(i);
        EXPECT_EQ(through.put(target("k/n", admin()), value).status, 200);
        // Read past the proxy after the same write, so both answers describe the same state of the
        // cloud.
        const TestResponse direct = http().get(target("k", admin()));
        const TestResponse via = through.get(target("k", admin()));
        EXPECT_EQ(via.status, direct.status);
        EXPECT_EQ(via.body, direct.body);
    }
    EXPECT_EQ(through.get(target("users/nobody", "")).status, 401) << "refusals pass too";
    const ProxyCounts c = p->counts();
    // Five rounds of one PUT and one GET make 10 and the refused read makes 11; the direct reads
    // never touch the proxy.
    EXPECT_EQ(c.requests, 11u);
    EXPECT_EQ(c.forwarded, 11u);
    EXPECT_EQ(c.faults(), 0u);

    // An event stream: the node now, then each change, as they happen.
    TestStream stream(p->port(), target("k", admin()), {{"Accept", "text/event-stream"}});
    ASSERT_EQ(stream.status(), 200);
    auto first = stream.next_data();
    ASSERT_TRUE(first);
    // The loop's last write was 4.
    EXPECT_EQ(first->data["data"], (Json{{"n", 4}}));
    // Written straight to the cloud while the stream is open, so the proxy must relay the event
    // without waiting for the answer to end.
    admin_put("k/n", "9");
    auto change = stream.next_data();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->data["data"], 9);
    stream.close();

    // A chunked answer is passed on whole.
    net::testing::LoopbackServer chunked(
        [](const net::testing::RawRequest&, net::testing::RawConnection& c) {
            c.send(
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
        });
    ProxyOptions o;
    o.target_port = static_cast<std::uint16_t>(chunked.port());
    auto to_canned = FaultProxy::start(o);
    ASSERT_TRUE(to_canned);
    const std::string raw = TestClient(to_canned->port())
                                .raw("GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_NE(raw.find("200 OK"), std::string::npos) << raw;
    EXPECT_NE(raw.find("hello"), std::string::npos) << raw;
    EXPECT_NE(raw.find(" world"), std::string::npos) << raw;
    // Without this terminator a client could not tell a complete chunked answer from one that was
    // cut.
    EXPECT_NE(raw.find("0\r\n\r\n"), std::string::npos) << "the last chunk: " << raw;
}

TEST_F(FaultProxyTest, EachKindOfFaultIsSeenByTheClientAsItShouldBe) {
    struct Case {
        Fault fault;
        bool answered;  // a status line reaches the client
        bool applied;   // the write reached the cloud
    };
    // To the client, refuse and drop_answer look alike, with no status line in either case; only
    // the cloud's state tells them apart.
    const Case cases[] = {
        {Fault::refuse, false, false},
        {Fault::unavailable, true, false},
        {Fault::drop_answer, false, true},
        {Fault::cut_stream, true, true},  // the head and half the body, then the end
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(fault_name(c.fault)));
        auto p = proxy(c.fault);
        ASSERT_TRUE(p);
        // Each case writes to its own path, so a value left by an earlier case cannot pass for
        // this one's write.
        const std::string path = "f/" + std::to_string(n++);
        const std::string answer = TestClient(p->port()).raw(put_request(path, R"("abcdefgh")"));
        EXPECT_EQ(answer.rfind("HTTP/1.1 ", 0) == 0, c.answered) << answer;
        EXPECT_EQ(admin_get(path) == "abcdefgh", c.applied);
        if (c.fault == Fault::unavailable) {
            EXPECT_NE(answer.find(" 503 "), std::string::npos);
        }
        if (c.fault == Fault::cut_stream) {
            // The value with its quotes is 10 bytes. The head still promises all of them, which is
            // how a client can notice that the body fell short.
            EXPECT_NE(answer.find("Content-Length: 10"), std::string::npos) << answer;
            EXPECT_EQ(answer.find("abcdefgh"), std::string::npos) << "only half the body";
        }
        const ProxyCounts counts = p->counts();
        EXPECT_EQ(counts.requests, 1u);
        EXPECT_EQ(counts.faults(), 1u);
        EXPECT_EQ(counts.forwarded, c.applied ? 1u : 0u);
    }

    // A stream is cut after its events, though the cloud still holds it open.
    auto cutting = proxy(Fault::cut_stream);
    ASSERT_TRUE(cutting);
    admin_put("s", R"({"a":1})");
    TestStream cut(cutting->port(), target("s", admin()), {{"Accept", "text/event-stream"}});
    ASSERT_EQ(cut.status(), 200);
    EXPECT_TRUE(cut.next_data()) << "the first event comes";
    EXPECT_TRUE(cut.ended()) << "then the stream ends";
    EXPECT_EQ(cutting->counts().cut_streams, 1u);

    // A stream whose answer is dropped never begins.
    auto dropping = proxy(Fault::drop_answer);
    ASSERT_TRUE(dropping);
    TestStream dropped(dropping->port(), target("s", admin()), {{"Accept", "text/event-stream"}});
    EXPECT_EQ(dropped.status(), 0);
    EXPECT_EQ(dropping->counts().dropped_answers, 1u);

    // A 503 leaves the connection usable.
    auto unavailable = proxy(Fault::unavailable);
    ASSERT_TRUE(unavailable);
    TestClient kept(unavailable->port());
    EXPECT_EQ(kept.get(target("s", admin())).status, 503);
    // Takes effect for the next request on the connection already open.
    unavailable->set_share(0);
    EXPECT_EQ(kept.get(target("s", admin())).status, 200);
}

TEST_F(FaultProxyTest, ItsCountsAreServedUnspoiledAndItsShareCanBeChanged) {
    auto p = proxy(Fault::refuse);
    ASSERT_TRUE(p);
    TestClient client(p->port());
    // The test client reports status 0 when no answer arrives.
    EXPECT_EQ(client.get(target("x", admin())).status, 0);
    const TestResponse stats = client.get("/__proxy/stats");
    ASSERT_EQ(stats.status, 200) << "the proxy's own answers are never spoiled";
    // The two snapshots are taken at different moments, yet agree because the proxy leaves its own
    // requests out of the counts.
    EXPECT_EQ(stats.json(), Json::parse(p->counts().json()));
    // At least 1 rather than exactly 1, since a client may retry a refused request on a fresh
    // connection.
    EXPECT_GE(stats.json().value("refused", 0), 1);
    EXPECT_EQ(client.put("/__proxy/share", "0").status, 200);
    EXPECT_EQ(client.get(target("x", admin())).status, 200);
    // A share must lie within 0 to 1.
    EXPECT_EQ(client.put("/__proxy/share", "2").status, 400);
    EXPECT_EQ(client.get("/__proxy/other").status, 404);
}

TEST_F(FaultProxyTest, TheSameSeedAndRequestsGiveTheSameRun) {
    auto outcomes = [&](std::uint64_t seed) {
        ProxyOptions o;
        o.target_port = port();
        o.share = 0.5;
        o.seed = seed;
        // A silent retry would use up a draw and shift the faults of all later requests.
        o.keep_alive = false;
        auto p = FaultProxy::start(o);
        std::string out;
        for (int i = 0; i < 40 && p; ++i) {
            const std::string answer =
                TestClient(p->port()).raw(put_request("d/" + std::to_string(i), "1"));
            // '-' is no answer at all (refused or dropped), '5' a 503 and 'a' any other answer,
            // cut ones included. The counts appended below separate the kinds that share a letter.
            out += answer.empty() ? '-' : answer.find(" 503 ") != std::string::npos ? '5' : 'a';
        }
        return out + " " + (p ? p->counts().json() : "");
    };
    const std::string first = outcomes(21);
    EXPECT_EQ(outcomes(21), first);
    EXPECT_NE(outcomes(22), first);
}

TEST_F(FaultProxyTest, ATargetThatCannotBeReachedAnswers502) {
    ProxyOptions o;
    o.target_port = port();
    auto p = FaultProxy::start(o);
    ASSERT_TRUE(p);
    // Stopped only once the proxy is listening, so its target port was real but now has nobody
    // behind it.
    stop_cloud();
    TestClient client(p->port());
    EXPECT_EQ(client.get("/x.json").status, 502);
    EXPECT_EQ(p->counts().target_errors, 1u);
    start_cloud();
}

TEST_F(FaultProxyTest, TheProgramPrintsItsCountsWhenStopped) {
    const std::string port_file = m_folder.path() + "/proxy-port";
    const std::string out_file = m_folder.path() + "/proxy-out";
    // These strings are built before the fork so the child need not allocate memory, which can
    // deadlock in a copy of a process with several threads.
    const std::string target_port = std::to_string(port());
    // The child sends its stdout to a file and becomes the program with only the 503 fault left
    // on. It gets to _exit(127) only if exec fails, and that skips the test process's own exit
    // handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::execl(TAVRIK_FAULT_PROXY_EXE, TAVRIK_FAULT_PROXY_EXE, "--target-port",
                target_port.c_str(), "--share", "1", "--no-refuse", "--no-drop", "--no-cut",
                "--port-file", port_file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::uint16_t proxy_port = 0;
    // Waits up to 500 * 10 ms = 5 seconds. The file is opened anew each round because it does not
    // exist until the program is listening.
    for (int i = 0; i < 500 && proxy_port == 0; ++i) {
        std::ifstream in(port_file);
        in >> proxy_port;
        if (proxy_port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(proxy_port, 0) << "the program never wrote its port";
    TestClient client(proxy_port);
    EXPECT_EQ(client.get(target("x", admin())).status, 503);
    EXPECT_EQ(client.get("/__proxy/stats").json().value("unavailable", 0), 1);
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A normal exit with 0 shows that SIGTERM was waited for; its default action would have ended
    // the process by signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Read after waitpid, when the child has written everything.
    std::ifstream in(out_file);
    const std::string printed((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(printed.find("FAULT_PROXY: listening on http://127.0.0.1:"), std::string::npos)
        << printed;
    // One request, as the stats query is not counted.
    EXPECT_NE(printed.find("FAULT_PROXY: counts {\"requests\":1,"), std::string::npos) << printed;
}

}  // namespace
}  // namespace tavrik::fault_proxy
