// A frame loop keeps stepping while the cloud holds its answers back: the client's pump
// never waits for the network, and each answer reaches the elements between frames once it
// comes. The cloud holds every answer until the test lets it go, so the frames counted while
// it waits are frames the loop ran with no answer possible, whatever the machine's load.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "net/http_cloud_client.h"
#include "net/kinds.h"
#include "net/testing/loopback_server.h"
#include "protocol/cloud.h"

namespace tavrik::net {
namespace {

using testing::LoopbackServer;
using testing::RawConnection;
using testing::RawRequest;

// Two seconds of frames at 60 a second.
constexpr int k_held_frames = 120;
// A pump that waits for the network waits until the cloud gives up holding, this long; the
// held frames then see the answer and the test fails instead of hanging.
constexpr int k_hold_limit_ms = 10'000;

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

// A cloud that answers sign-up and one node, each only once the test releases it.
class HoldingCloud {
public:
    HoldingCloud() : m_server([this](const RawRequest& r, RawConnection& c) { handle(r, c); }) {}

    std::string url() const { return m_server.url(); }
    int requests_held() const { return m_held.load(); }
    void release_one() { ++m_released; }

private:
    void handle(const RawRequest& r, RawConnection& c) {
        const int ticket = m_held++;
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(k_hold_limit_ms);
        while (m_released.load() <= ticket && std::chrono::steady_clock::now() < limit)
            if (!c.wait_ms(1)) return;  // the test is over
        const std::string path = r.target.substr(0, r.target.find('?'));
        if (path == protocol::k_sign_up)
            c.answer(200, R"({"localId":"u1","idToken":"id-1","refreshToken":"r1",)"
                          R"("expiresIn":"3600"})");
        else if (path == "/ended_games/g.json")
            c.answer(200, R"({"winner":1})");
        else
            c.answer(404, R"({"error":"not found"})");
    }

    std::atomic<int> m_held{0};
    std::atomic<int> m_released{0};
    LoopbackServer m_server;
};

struct Loop {
    engine::Runtime& rt;
    CloudClient& client;
    Listener& listener;

    void frame() {
        client.pump();
        rt.step_frame();
    }
    // Runs frames until done(); a safety limit on the wall clock only turns a hang into a
    // failure.
    bool frames_until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            frame();
            std::this_thread::yield();
        }
        return true;
    }
    // Waits until the cloud holds request number `request`, runs the held frames, then lets
    // its answer go and runs frames until it arrives. Returns the answer, null on failure.
    const engine::AsyncResult* held_answer(HoldingCloud& cloud, int request) {
        const std::size_t before = listener.results.size();
        if (!frames_until([&] { return cloud.requests_held() > request; })) {
            ADD_FAILURE() << "the request never reached the cloud";
            return nullptr;
        }
        for (int i = 0; i < k_held_frames; ++i) frame();
        EXPECT_EQ(listener.results.size(), before)
            << "an answer arrived while the cloud held it: a pump waited for the network";
        cloud.release_one();
        if (!frames_until([&] { return listener.results.size() > before; })) {
            ADD_FAILURE() << "no answer after the cloud let it go";
            return nullptr;
        }
        EXPECT_EQ(listener.frames.back(), rt.frame()) << "delivered between frames";
        return &listener.results.back();
    }
};

// A runtime with a cloud client of the given address and an element keeping its results.
struct Rig {
    explicit Rig(const std::string& url)
        : client(transport, rt, store, options_for(url)), listener(*rt.create<Listener>(0, 0)) {
        rt.step_frame();
    }
    static HttpCloudClientOptions options_for(const std::string& url) {
        HttpCloudClientOptions options;
        options.settings.cloud_url = url;
        return options;
    }
    engine::Runtime rt{engine::fit_view(1080, 1920), engine::Services{}};
    HttpTransport transport;
    MemoryCredentialStore store;
    HttpCloudClient client;
    Listener& listener;
    Loop loop{rt, client, listener};
};

TEST(FrameLoop, KeepsSteppingWhileTheCloudHoldsItsAnswers) {
    HoldingCloud cloud;
    Rig rig(cloud.url());
    HttpCloudClient& client = rig.client;
    Loop& loop = rig.loop;

    client.sign_in_anonymously();
    const engine::AsyncResult* signed_in = loop.held_answer(cloud, 0);
    ASSERT_NE(signed_in, nullptr);
    EXPECT_EQ(signed_in->kind, k_auth);
    EXPECT_TRUE(signed_in->ok);

    const RequestId read = client.read("ended_games/g");
    const engine::AsyncResult* r = loop.held_answer(cloud, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, k_db_read);
    EXPECT_EQ(r->request, read);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->data, R"({"winner":1})");
}

// A cloud that signs in at once and holds the first write it gets until the test lets it go,
// keeping every write's body in the order the writes arrived.
class FirstWriteHoldingCloud {
public:
    FirstWriteHoldingCloud()
        : m_server([this](const RawRequest& r, RawConnection& c) { handle(r, c); }) {}

    std::string url() const { return m_server.url(); }
    void release() { m_released = true; }
    std::vector<std::string> writes() {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    void handle(const RawRequest& r, RawConnection& c) {
        const std::string path = r.target.substr(0, r.target.find('?'));
        if (path == protocol::k_sign_up) {
            c.answer(200, R"({"localId":"u1","idToken":"id-1","refreshToken":"r1",)"
                          R"("expiresIn":"3600"})");
            return;
        }
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            m_writes.push_back(r.body);
            first = m_writes.size() == 1;
        }
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(k_hold_limit_ms);
        while (first && !m_released.load() && std::chrono::steady_clock::now() < limit)
            if (!c.wait_ms(1)) return;
        c.answer(200, "null");
    }

    std::mutex m_mutex;
    std::vector<std::string> m_writes;
    std::atomic<bool> m_released{false};
    LoopbackServer m_server;  // last: its threads stop before the state above goes
};

// Two writes of one node, the first held by the cloud: the second must not overtake it, or
// the tree would keep the older node (a player's last guess lost).
TEST(FrameLoop, WritesReachTheCloudInTheOrderTheyWereMade) {
    FirstWriteHoldingCloud cloud;
    Rig rig(cloud.url());
    HttpCloudClient& client = rig.client;
    Listener* listener = &rig.listener;
    Loop& loop = rig.loop;
    client.sign_in_anonymously();
    ASSERT_TRUE(loop.frames_until([&] { return listener->results.size() == 1; }));

    client.write_node("games/1_4/g/p2", R"({"progress":"0,0,0,0"})");
    client.write_node("games/1_4/g/p2", R"({"progress":"0,0,0,0:1,1,1,1"})");
    ASSERT_TRUE(loop.frames_until([&] { return cloud.writes().size() == 1; }));
    for (int i = 0; i < k_held_frames; ++i) loop.frame();
    EXPECT_EQ(cloud.writes().size(), 1u) << "the second write went out beside the first";

    cloud.release();
    ASSERT_TRUE(loop.frames_until([&] { return listener->results.size() == 3; }));
    EXPECT_EQ(cloud.writes(), (std::vector<std::string>{R"({"progress":"0,0,0,0"})",
                                                        R"({"progress":"0,0,0,0:1,1,1,1"})"}));
    EXPECT_TRUE(listener->results[1].ok && listener->results[2].ok);
}

}  // namespace
}  // namespace tavrik::net
