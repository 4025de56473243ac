// Bad and hostile input: size and depth limits, malformed HTTP, slow clients. None of it
// may crash, hang or leak the cloud (these run under the sanitizers).
#include <gtest/gtest.h>

#include <thread>

#include "server/http.h"
#include "server/testing/cloud_fixture.h"

namespace tavrik::server::testing {
namespace {

class LimitsTest : public CloudFixture {
protected:
    void adjust(Options& options) override {
        options.max_body_bytes = 64 * 1024;
        options.request_timeout_ms = 300;
    }
};

TEST_F(LimitsTest, OversizedBodyIs413) {
    std::string big = "\"" + std::string(70 * 1024, 'x') + "\"";
    auto r = http().put(target("big", admin()), big);
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(admin_get("big").is_null());
}

TEST_F(LimitsTest, DataTooDeepOrKeysTooLongAre400) {
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "{\"k\":";
    deep += "1";
    for (int i = 0; i < 40; ++i) deep += "}";
    EXPECT_EQ(http().put(target("d", admin()), deep).status, 400);
    std::string nested(50000, '[');  // far past any parser's comfort
    EXPECT_EQ(http().put(target("d", admin()), nested).status, 400);
    const std::string long_key(769, 'k');
    EXPECT_EQ(http().put(target("d", admin()), Json{{long_key, 1}}.dump()).status, 400);
    EXPECT_EQ(http().get(target("d/" + long_key, admin())).status, 400);
    std::string deep_path = "d";
    for (int i = 0; i < 31; ++i) deep_path += "/k";
    EXPECT_EQ(http().get(target(deep_path, admin())).status, 400);
    EXPECT_EQ(http().put(target("d", admin()), "\"\xff\xfe\"").status, 400);  // not UTF-8
}

TEST_F(LimitsTest, MalformedRequestsAreAnsweredAndClosed) {
    const struct {
        const char* bytes;
        const char* status;
    } garbage[] = {
        {"NOT HTTP AT ALL\r\n\r\n", "400"},
        {"GET / HTTP/9.9\r\n\r\n", "400"},
        {"GET /x.json HTTP/1.1\r\nContent-Length: nope\r\n\r\n", "400"},
        {"PUT /x.json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "400"},
        // Answered at once, not at the request time-out.
        {"GET /x.json HTTP/1.1\nHost: a\n\n", "400"},
        {"GET /x.json HTTP/1.1\r\nHost: a\n\r\n", "400"},
        // A coding the cloud does not undo is refused, not taken as the plain body.
        {"PUT /x.json HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\n1\r\n0\r\n\r\n",
         "501"},
    };
    for (const auto& g : garbage) {
        SCOPED_TRACE(g.bytes);
        const std::string answer = http().raw(g.bytes, 5000);
        EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + g.status, 0), 0u) << answer;
    }
    std::string huge_head =
        "GET /x.json HTTP/1.1\r\nX-Filler: " + std::string(20000, 'a') + "\r\n\r\n";
    EXPECT_EQ(http().raw(huge_head).rfind("HTTP/1.1 431", 0), 0u);
    EXPECT_EQ(http().get(target("x", admin())).status, 200);  // and the cloud still answers
}

TEST_F(LimitsTest, SlowClientsAreCutOff) {
    // Half a request head, then silence: the connection is closed after the time limit.
    const std::string answer = http().raw("GET /x.json HTTP/1.1\r\nHost: a\r\n", 3000);
    EXPECT_TRUE(answer.empty()) << answer;
}

// A handler that lets a request go unanswered.
class DropsEveryRequest final : public HttpHandler {
public:
    void handle(std::shared_ptr<Exchange>) override {}
};

TEST_F(LimitsTest, ARequestDroppedUnansweredIsAnsweredAndLoggedWithoutItsCredential) {
    server().set_handler("/dropping", std::make_shared<DropsEveryRequest>());
    ::testing::internal::CaptureStderr();
    auto r = http().get("/dropping/x?auth=" + admin());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(log.find("dropped without an answer: GET /dropping/x"), std::string::npos) << log;
    EXPECT_EQ(log.find(admin()), std::string::npos) << log;
}

TEST_F(LimitsTest, ManyClientsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            TestClient c(port());
            for (int i = 0; i < 25; ++i) {
                auto r = c.put(
                    target("many/" + std::to_string(t) + "/" + std::to_string(i), admin()), "1");
                if (r.status == 200) ++ok;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 200);
    EXPECT_EQ(admin_get("many").size(), 8u);
}

}  // namespace
}  // namespace tavrik::server::testing
