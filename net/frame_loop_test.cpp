// A 60-frames-a-second loop keeps stepping while the cloud takes two seconds to answer:
// the client's pump never waits for the network, and the answer reaches the elements
// between frames once it comes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/runtime.h"
#include "net/http_cloud_client.h"
#include "net/kinds.h"
#include "net/testing/loopback_server.h"

namespace tavrik::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int k_delay_ms = 2000;

// Notes the frame on which each cloud result reached it.
class Listener : public engine::Element {
public:
    Listener() : Element("listener") {}
    void on_async(const engine::AsyncResult& r) override {
        if (r.kind == k_db_read) {
            result = r;
            frame = rt().frame();
        }
    }
    std::optional<engine::AsyncResult> result;
    std::uint64_t frame = 0;
};

TEST(FrameLoop, KeepsSixtyStepsASecondWhileTheCloudDelaysItsAnswerByTwoSeconds) {
    testing::LoopbackServer server([](const testing::RawRequest&, testing::RawConnection& c) {
        c.wait_ms(k_delay_ms);
        c.answer(200, R"({"p1":{"progress":"0,1,2,3"}})");
    });
    engine::Runtime rt(engine::fit_view(1080, 1920), engine::Services{});
    HttpTransport transport;
    MemoryCredentialStore store;
    HttpCloudClientOptions options;
    options.settings.cloud_url = server.url();
    HttpCloudClient client(transport, rt, store, options);
    auto* listener = rt.create<Listener>(0, 0);

    rt.step_frame();
    const std::uint64_t first_frame = rt.frame();
    const auto asked = Clock::now();
    client.read("games/1_4/g");

    constexpr auto k_frame = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto next = Clock::now() + k_frame;
    Clock::duration longest_pump{0};
    while (!listener->result && Clock::now() - asked < std::chrono::seconds(10)) {
        auto before = Clock::now();
        client.pump();
        longest_pump = std::max(longest_pump, Clock::now() - before);
        rt.step_frame();
        std::this_thread::sleep_until(next);
        next += k_frame;
    }
    const auto waited = Clock::now() - asked;
    const auto frames = listener->frame - first_frame;
    const double seconds = std::chrono::duration<double>(waited).count();

    RecordProperty("frames", static_cast<int>(frames));
    RecordProperty("longest_pump_us",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(longest_pump).count()));
    ASSERT_TRUE(listener->result) << "no answer within 10 s";
    EXPECT_TRUE(listener->result->ok);
    EXPECT_EQ(listener->result->path, "games/1_4/g");
    EXPECT_GE(waited, std::chrono::milliseconds(k_delay_ms - 50)) << "the answer came early";
    // 120 frames in 2 s at 60 a second. A quarter less leaves room for sanitizers and a
    // busy 2-core machine, and still fails a loop that a blocking call held up.
    EXPECT_GE(frames, 90u) << frames << " frames in " << seconds << " s";
    EXPECT_GE(frames / seconds, 45.0) << frames << " frames in " << seconds << " s";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest_pump).count(), 50)
        << "a pump waited for the network";
}

}  // namespace
}  // namespace tavrik::net
