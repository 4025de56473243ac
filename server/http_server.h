// HttpServer: HTTP/1.1 over TCP (Boost.Beast on Asio), one event loop per thread, with the
// size and time limits that keep a bad or slow client from holding the cloud.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "server/http.h"
#include "server/rate_limit.h"

namespace tavrik::server {

struct HttpLimits {
    std::size_t max_body_bytes = 1u << 20;      // larger bodies answer 413
    std::size_t max_header_bytes = 16u << 10;   // larger heads answer 431
    int idle_timeout_ms = 15000;                // silence before a request's first byte
    int request_timeout_ms = 30000;             // a whole request, from its first byte
    int write_timeout_ms = 30000;               // one write to a client that stopped reading
    std::size_t max_stream_backlog = 4u << 20;  // queued bytes before a lagging stream is cut
    // Bytes queued for all clients together (answers, frames, pieces of files); past it the
    // connection with the most queued is cut at once, so slow clients cannot make memory
    // grow with node sizes or with their own number.
    std::size_t max_queued_bytes = 256u << 20;
    std::size_t file_piece_bytes = 32u << 10;  // a file body is read and queued this much at a time
    // Beyond it a newcomer is let in only by closing an idle connection of an address that
    // holds more (the most holding first), and refused when there is none.
    std::size_t max_connections = 20000;
    // Connections from one client address (IPv6: its /64). Below max_connections, so one
    // address at its limit leaves room for everyone else.
    std::size_t max_connections_per_address = 256;
    // New connections from one client address: a burst at once, then so many a second. Past
    // it a connection waits, unread, for its turn (holding its slot); one whose turn is more
    // than idle_timeout_ms away is told 429 and closed at once.
    RateLimit new_connections_per_address{64, 32};
    // Origins ("scheme://host[:port]") whose pages may call the cloud and read its answers;
    // the cloud's own origin always may. Requests from other pages answer 403.
    std::vector<std::string> allowed_origins;
    int answer_delay_ms = 0;  // tests: hold every answer this long
};

// What a connection made of `bytes` had they arrived in pieces of `piece` bytes (0: whole):
// the requests read, in order, and the refusal that ended the connection, if any. The same
// parser, limits and checks as the transport's, without a socket, for tests and fuzzing.
struct ReadRequests {
    std::vector<HttpRequest> requests;
    std::optional<HttpResponse> refusal;  // 400, 413, 431 or 501, the connection then closed
};
ReadRequests read_requests(std::string_view bytes, const HttpLimits& limits, std::size_t piece);

class HttpServer {
public:
    HttpServer(HttpLimits limits, HttpHandler& handler, int threads);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (port 0 picks a free one), starts the threads and returns the bound
    // port.
    Result<std::uint16_t> start(const std::string& host, std::uint16_t port);

    // Stops accepting, closes every connection and joins the threads. Answers posted after
    // this are dropped. Safe to call twice.
    void stop();

    std::size_t connection_count() const;
    // Bytes of answers, frames and file pieces queued for all clients (the budget's count).
    std::int64_t queued_bytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tavrik::server
