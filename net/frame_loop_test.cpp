// A 60-frames-a-second loop keeps stepping while the cloud takes two seconds over every
// answer: the client's pump never waits for the network, and each answer reaches the
// elements between frames once it comes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/runtime.h"
#include "net/http_cloud_client.h"
#include "net/kinds.h"
#include "net/testing/local_cloud.h"

namespace tavrik::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int k_delay_ms = 2000;

// Keeps the cloud results it is handed, with the frame each one reached it on.
class Listener : public engine::Element {
public:
    Listener() : Element("listener") {}
    void on_async(const engine::AsyncResult& r) override {
        results.push_back(r);
        frames.push_back(rt().frame());
    }
    std::vector<engine::AsyncResult> results;
    std::vector<std::uint64_t> frames;
};

struct FrameRun {
    std::uint64_t frames = 0;
    double seconds = 0;
    Clock::duration longest_pump{0};
};

// Steps frames at 60 a second, pumping the client first in each, until done() or 10 s.
FrameRun run_frames(engine::Runtime& rt, CloudClient& client, const std::function<bool()>& done) {
    constexpr auto k_frame = std::chrono::nanoseconds(1'000'000'000 / 60);
    FrameRun run;
    const auto start = Clock::now();
    const auto first = rt.frame();
    auto next = start + k_frame;
    while (!done() && Clock::now() - start < std::chrono::seconds(10)) {
        auto before = Clock::now();
        client.pump();
        run.longest_pump = std::max(run.longest_pump, Clock::now() - before);
        rt.step_frame();
        std::this_thread::sleep_until(next);
        next += k_frame;
    }
    run.frames = rt.frame() - first;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

void expect_smooth(const FrameRun& run, const char* phase) {
    SCOPED_TRACE(phase);
    const auto longest_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(run.longest_pump).count();
    EXPECT_GE(run.seconds, (k_delay_ms - 50) / 1000.0) << "the answer came before the delay";
    // 120 frames in 2 s at 60 a second. A quarter less leaves room for sanitizers and a
    // busy 2-core machine, and still fails a loop that a blocking call held up.
    EXPECT_GE(run.frames, 90u) << run.frames << " frames in " << run.seconds << " s";
    EXPECT_GE(run.frames / run.seconds, 45.0) << run.frames << " frames in " << run.seconds << " s";
    EXPECT_LT(longest_ms, 50) << "a pump waited for the network";
}

TEST(FrameLoop, KeepsSixtyStepsASecondWhileTheCloudDelaysItsAnswersByTwoSeconds) {
    testing::LocalCloudOptions cloud_options;
    cloud_options.answer_delay_ms = k_delay_ms;
    testing::LocalCloud cloud(cloud_options);

    engine::Runtime rt(engine::fit_view(1080, 1920), engine::Services{});
    HttpTransport transport;
    MemoryCredentialStore store;
    HttpCloudClientOptions options;
    options.settings.cloud_url = cloud.url();
    HttpCloudClient client(transport, rt, store, options);
    auto* listener = rt.create<Listener>(0, 0);
    rt.step_frame();

    client.sign_in_anonymously();
    FrameRun sign_in = run_frames(rt, client, [&] { return !listener->results.empty(); });
    ASSERT_EQ(listener->results.size(), 1u) << "no sign-in answer within 10 s";
    EXPECT_EQ(listener->results[0].kind, k_auth);
    EXPECT_TRUE(listener->results[0].ok);
    expect_smooth(sign_in, "sign-in");
    // An ended game is readable only by its players.
    const std::string ended = R"({"p1":{"uid":")" + listener->results[0].field("uid") + R"("}})";
    ASSERT_TRUE(cloud.admin_put("ended_games/g", ended));

    RequestId read = client.read("ended_games/g");
    FrameRun reading = run_frames(rt, client, [&] { return listener->results.size() == 2; });
    ASSERT_EQ(listener->results.size(), 2u) << "no read answer within 10 s";
    const auto& r = listener->results[1];
    EXPECT_EQ(r.kind, k_db_read);
    EXPECT_EQ(r.request, read);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.data, ended);
    EXPECT_EQ(listener->frames[1], rt.frame()) << "delivered between frames, to the live element";
    expect_smooth(reading, "read");

    RecordProperty("frames_during_read", static_cast<int>(reading.frames));
    RecordProperty("longest_pump_us",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::max(sign_in.longest_pump, reading.longest_pump))
                                        .count()));
}

}  // namespace
}  // namespace tavrik::net
