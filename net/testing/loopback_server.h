// LoopbackServer: a tiny scripted HTTP/1.1 server on 127.0.0.1 for the transport's tests,
// where a test needs bytes the real cloud would never send (split frames, stalls, drops).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrik::net::testing {

struct RawRequest {
    std::string method;
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One accepted connection, handed to the handler for each request on it.
class RawConnection {
public:
    // Writes bytes as they stand; false once the peer is gone or the server stops.
    bool send(std::string_view bytes);
    // A whole answer with Content-Length.
    bool answer(int status, std::string_view body,
                std::string_view content_type = "application/json");
    // Waits, returning early (false) when the server stops or the peer closes.
    bool wait_ms(int ms);
    // Ends the connection after the handler returns.
    void close() { m_close = true; }

private:
    friend class LoopbackServer;
    int m_fd = -1;
    bool m_close = false;
    std::atomic<bool>* m_stopping = nullptr;
};

class LoopbackServer {
public:
    using Handler = std::function<void(const RawRequest&, RawConnection&)>;

    // Listens on 127.0.0.1 at a port the system picks; handlers run on one thread per
    // connection, so they may block (wait_ms) without holding up other connections.
    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();  // stop()

    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Closes every connection and joins every thread.
    void stop();

    int connections_accepted() const { return m_accepted.load(); }
    int requests_served() const { return m_requests.load(); }

private:
    void accept_loop();
    void serve(int fd);

    Handler m_handler;
    int m_listen_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::vector<int> m_open_fds;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

}  // namespace tavrik::net::testing
