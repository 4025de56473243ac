// Soak driver's wire: the game's requests as its net/ client puts them on the wire, and
// non-blocking loopback connections bound to a player's source address that carry either
// one request at a time or one event stream.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/event_stream.h"

namespace tavrik::bench {

// One request as the game makes it: the method, the target (path and query), the headers the
// game names itself and the body. `stream` marks an event-stream GET.
struct SoakRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool stream = false;
};

// The game's calls, each built as net/ builds it (with net/'s own path and address functions);
// bench/soak_wire_test.cpp checks every one against what net/ itself sends.
namespace wire {
// AuthSession::sign_in_anonymously.
SoakRequest sign_up();
// HttpCloudClient::write_node and write_text: a PUT of the node, or of the text as a JSON
// string, with the token in the query and the answer's body left out (print=silent).
SoakRequest write_node(std::string_view path, std::string json, const std::string& token);
SoakRequest write_text(std::string_view path, std::string_view text, const std::string& token);
// WatchStream: the node's event stream.
SoakRequest watch(std::string_view path, const std::string& token);
// PushChannel: the device's registration with the user's token as a bearer, and its stream.
SoakRequest register_push(const std::string& token);
SoakRequest push_stream(const std::string& device_token);
// HttpCloudClient::http_post with the JSON type, as the matchmaking screen sends its request.
SoakRequest post_json(std::string target, std::string body);

// The bytes libcurl writes for the request to `host` ("127.0.0.1:<port>"), as the game's
// transport sets it up (no 100-continue, every encoding curl knows accepted).
std::string bytes(const SoakRequest& request, const std::string& host);
}  // namespace wire

struct HttpAnswer {
    int status = 0;
    std::string body;
};

// A stream's event and when the bytes that completed it reached the socket (the kernel's
// receive time on the steady clock), so a busy driver loop does not count as the cloud's.
struct TimedEvent {
    net::StreamEvent event;
    std::int64_t at_ns = 0;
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
    // Open with nothing asked and nothing coming: a connection the server may close at will,
    // as an idle keep-alive connection of the game's transport.
    bool idle() const { return m_fd >= 0 && !m_busy && !m_stream; }

    // Queues a request and writes what the socket takes at once.
    void send(const SoakRequest& request, std::uint16_t port);
    bool wants_write() const { return !m_out.empty(); }
    // When the last queued byte went to the kernel (steady clock, ns); 0 before any.
    std::int64_t written_ns() const { return m_written_ns; }
    // False when the connection broke.
    bool on_writable();
    bool on_readable();

    // A whole answer, once read.
    std::optional<HttpAnswer> take_answer();
    // The stream's answer status (0 until its head arrived) and its events so far, parsed by
    // the game's own event-stream parser.
    int stream_status() const { return m_stream_status; }
    std::vector<TimedEvent> take_events();

private:
    bool parse();  // false on malformed input
    bool flush();  // writes what the socket takes; false when it broke

    int m_fd = -1;
    bool m_stream = false;
    bool m_busy = false;  // a request is out and its answer not yet whole
    std::string m_out;
    std::string m_in;
    std::optional<HttpAnswer> m_answer;
    int m_stream_status = 0;
    bool m_chunked = false;
    net::EventStreamParser m_parser;
    std::vector<TimedEvent> m_events;
    std::int64_t m_written_ns = 0;
    std::int64_t m_received_ns = 0;  // the kernel's time of the bytes last read
};

}  // namespace tavrik::bench
