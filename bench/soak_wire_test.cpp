// The soak's players send what the game sends: each call the soak copies, made once by the
// game's own net/ client and once by bench/soak_http, caught by one loopback server and
// compared whole (method, target, every header, body).
#include "bench/soak_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "net/http_cloud_client.h"
#include "net/kinds.h"
#include "net/testing/loopback_server.h"
#include "net/testing/pump.h"
#include "net/testing/recording_sink.h"
#include "protocol/cloud.h"

namespace tavrik::bench {
namespace {

using net::testing::LoopbackServer;
using net::testing::RawConnection;
using net::testing::RawRequest;

// A token with characters a query must encode, so both sides' encoding is compared too.
constexpr char k_token[] = "id+tok/en=1";

// Records every request and answers it as the cloud would in shape: tokens for the sign-up,
// a device token for the push registration, an open stream for an event-stream GET.
class Capture {
public:
    Capture() : m_server([this](const RawRequest& r, RawConnection& c) { handle(r, c); }) {}

    std::string url() const { return m_server.url(); }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_server.port()); }
    int port() const { return m_server.port(); }
    std::size_t size() {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }
    RawRequest at(std::size_t i) {
        std::lock_guard lock(m_mutex);
        return m_requests.at(i);
    }
    // Waits up to 5 s for the capture to hold `n` requests.
    bool wait_for(std::size_t n) {
        for (int i = 0; i < 2500 && size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return size() >= n;
    }

private:
    void handle(const RawRequest& r, RawConnection& c) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(r);
        }
        const std::string path = r.target.substr(0, r.target.find('?'));
        auto accept = r.headers.find("accept");
        if (accept != r.headers.end() && accept->second == protocol::k_event_stream_type) {
            c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
            c.wait_ms(5000);
            c.close();
        } else if (path == protocol::k_sign_up) {
            c.answer(200, std::string(R"({"localId":"u1","idToken":")") + k_token +
                              R"(","refreshToken":"r1","expiresIn":"3600"})");
        } else if (path == protocol::k_push_register) {
            c.answer(200, R"({"token":"device+1"})");
        } else {
            c.answer(200, "null");
        }
    }

    std::mutex m_mutex;
    std::vector<RawRequest> m_requests;
    LoopbackServer m_server;  // last: its threads stop before the state above goes
};

// Sends the soak's bytes for `request` on a connection of its own, left open as a stream is.
class SoakSender {
public:
    ~SoakSender() {
        for (int fd : m_fds) ::close(fd);
    }
    void send(const SoakRequest& request, const Capture& capture) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(capture.port()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        const std::string bytes = wire::bytes(request, capture.host());
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        m_fds.push_back(fd);
    }

private:
    std::vector<int> m_fds;
};

std::string describe(const RawRequest& r) {
    std::string out = r.method + " " + r.target + "\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\n";
    return out + "\n" + r.body;
}

TEST(SoakWire, EveryCallTheSoakMakesIsTheGamesOwnRequest) {
    Capture game_side;
    net::HttpTransport transport;
    net::testing::RecordingSink sink;
    net::MemoryCredentialStore store;
    net::HttpCloudClientOptions options;
    options.settings.cloud_url = game_side.url();
    options.settings.api_key.clear();
    options.log = [](const std::string&) {};
    net::HttpCloudClient client(transport, sink, store, options);
    auto pump_to = [&](std::size_t n) {
        return net::testing::pump_until(client, [&] { return game_side.size() >= n; });
    };

    const std::string match_body = R"({"uid":"u1","match":"1_4|0,1,2,3|1000|u1||0"})";
    // The game's calls, in the order the soak's player makes them.
    client.sign_in_anonymously();
    ASSERT_TRUE(pump_to(1));
    ASSERT_TRUE(net::testing::pump_until(client, [&] { return client.user_id() == "u1"; }));
    client.write_node("users/u1", R"({"match":"","profile":{"coin":250}})");
    ASSERT_TRUE(pump_to(2));
    client.request_device_token();  // registers, then opens the device's stream
    ASSERT_TRUE(pump_to(4));
    client.write_node("users/u1/fcm", R"({"os":"No Browser,iOS or Android","token":"device+1"})");
    ASSERT_TRUE(pump_to(5));
    client.http_post(game_side.url() + "/match", {{"Content-Type", "application/json"}},
                     match_body);
    ASSERT_TRUE(pump_to(6));
    client.watch("games/1_4/g 1/p2");
    ASSERT_TRUE(pump_to(7));
    client.write_node("games/1_4/g 1/p1", R"({"progress":"0,0,1,2","uid":"u1"})");
    ASSERT_TRUE(pump_to(8));
    client.write_text("games/1_4/g 1/winner", "1_u1");
    ASSERT_TRUE(pump_to(9));

    Capture soak_side;
    SoakSender sender;
    const std::vector<SoakRequest> soak = {
        wire::sign_up(),
        wire::write_node("users/u1", R"({"match":"","profile":{"coin":250}})", k_token),
        wire::register_push(k_token),
        wire::push_stream("device+1"),
        wire::write_node("users/u1/fcm", R"({"os":"No Browser,iOS or Android","token":"device+1"})",
                         k_token),
        wire::post_json("/match", match_body),
        wire::watch("games/1_4/g 1/p2", k_token),
        wire::write_node("games/1_4/g 1/p1", R"({"progress":"0,0,1,2","uid":"u1"})", k_token),
        wire::write_text("games/1_4/g 1/winner", "1_u1", k_token),
    };
    for (std::size_t i = 0; i < soak.size(); ++i) {
        sender.send(soak[i], soak_side);
        ASSERT_TRUE(soak_side.wait_for(i + 1)) << "the server did not read request " << i + 1;
    }

    for (std::size_t i = 0; i < soak.size(); ++i) {
        const RawRequest game = game_side.at(i);
        RawRequest copy = soak_side.at(i);
        SCOPED_TRACE("request " + std::to_string(i + 1) + ", the game's:\n" + describe(game) +
                     "\nthe soak's:\n" + describe(copy));
        // Each capture listens on a port of its own.
        copy.headers["host"] = game.headers.at("host");
        EXPECT_EQ(copy.method, game.method);
        EXPECT_EQ(copy.target, game.target);
        EXPECT_EQ(copy.headers, game.headers);
        EXPECT_EQ(copy.body, game.body);
    }
}

}  // namespace
}  // namespace tavrik::bench
