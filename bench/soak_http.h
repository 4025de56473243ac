// Soak driver's wire: non-blocking loopback connections bound to a player's own source
// address, carrying either one REST request at a time or one event stream.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrik::bench {

struct HttpAnswer {
    int status = 0;
    std::string body;
};

struct StreamFrame {
    std::string event;
    std::string data;
};

// One connection. `open` connects without waiting; the caller polls fd for reading and
// writing and calls on_writable / on_readable. Any failure closes it (fd -1), after which
// the caller reconnects when it likes.
class SoakConn {
public:
    SoakConn() = default;
    ~SoakConn() { close(); }
    SoakConn(const SoakConn&) = delete;
    SoakConn& operator=(const SoakConn&) = delete;

    bool open(const sockaddr_in& source, std::uint16_t port);
    void close();
    int fd() const { return m_fd; }
    bool is_open() const { return m_fd >= 0; }

    // Queues a request; `stream` marks an event-stream GET.
    void send_request(const std::string& method, const std::string& target, const std::string& body,
                      const std::string& extra_headers, bool stream);
    bool wants_write() const { return !m_out.empty(); }
    // False when the connection broke.
    bool on_writable();
    bool on_readable();

    // A whole REST answer, once read.
    std::optional<HttpAnswer> take_answer();
    // The stream's answer status (0 until its head arrived) and its frames so far.
    int stream_status() const { return m_stream_status; }
    std::vector<StreamFrame> take_frames();

private:
    bool parse();  // false on malformed input

    int m_fd = -1;
    bool m_stream = false;
    std::string m_out;
    std::string m_in;
    std::optional<HttpAnswer> m_answer;
    int m_stream_status = 0;
    bool m_chunked = false;
    std::string m_text;  // decoded stream text not yet cut into frames
    std::vector<StreamFrame> m_frames;
};

}  // namespace tavrik::bench
