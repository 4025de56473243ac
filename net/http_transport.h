// HttpTransport: HTTP requests over libcurl's multi interface (in the browser: over fetch,
// http_transport_web.cpp), advanced by pump() once per frame on the game's thread. No call
// here ever waits for the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include "net/curl_handles.h"
#endif
#include "net/http_types.h"

namespace tavrik::net {

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT, PATCH, DELETE
    std::string url;             // http:// or https:// only; other schemes are refused
    std::vector<HttpHeader> headers;
    std::string body;  // sent for every method but GET and DELETE

    std::int64_t timeout_ms = 30000;  // the whole transfer; 0 = no limit (streams)
    std::int64_t connect_timeout_ms = 10000;
    std::int64_t idle_timeout_ms = 0;        // no byte for this long ends it; 0 = never
    std::size_t max_body_bytes = 16u << 20;  // a larger answer ends the transfer with an error
    int max_redirects = 0;                   // 0: a redirect is the answer

    // For streams: called from pump() with the body's bytes as they arrive, while the
    // answer's status is 2xx. The response then carries no body. Answers with other
    // statuses are collected as usual, so the caller can read the error body.
    std::function<void(std::string_view)> on_data;
    // For streams: called once from pump() when a 2xx answer's head has arrived, before
    // any of its bytes (a stream may stay silent for a long time after that).
    std::function<void()> on_open;
};

struct HttpResponse {
    int status = 0;  // 0 when no answer arrived
    std::string body;
    std::vector<HttpHeader> headers;  // of the final answer; names in lower case
    std::string error;                // "" when the answer arrived whole
    bool timed_out = false;           // the transfer or idle limit ended it

    bool ok() const { return error.empty() && status >= 200 && status < 300; }
    std::string header(std::string_view name) const;  // "" when absent; name in any case
};

using TransferId = std::uint64_t;

// Owns one curl multi handle, so connections to the same host are kept and reused across
// requests. Not thread-safe: create, start, cancel and pump on one thread.
//
// Completion callbacks and on_data run only inside pump(), never inside start() or
// cancel(), and may start or cancel transfers (including their own) freely.
class HttpTransport {
public:
    HttpTransport();
    ~HttpTransport();  // abandons every transfer without calling its callbacks
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    using Done = std::function<void(HttpResponse&&)>;

    // Starts a transfer and puts it on the wire at once (without waiting); its callbacks
    // run from a later pump(). A request curl refuses to
    // set up (a bad scheme, a header it cannot hold) completes at the next pump() with an
    // error, so callers have one path for every failure.
    TransferId start(HttpRequest request, Done done);

    // Ends a transfer without calling its callbacks; an unknown or finished id is ignored.
    void cancel(TransferId id);

    // Moves every transfer as far as it can go without waiting, then hands out stream
    // bytes and finished transfers. Must not be called from one of its own callbacks.
    void pump();

    std::size_t active() const { return m_transfers.size(); }

private:
#if defined(__EMSCRIPTEN__)
    // The browser build: each transfer is a fetch owned by the page's script, which only
    // collects what arrives; pump() takes it from there.
    struct Transfer;
    void finish(Transfer& t);
    std::map<TransferId, std::unique_ptr<Transfer>> m_transfers;
    std::vector<std::unique_ptr<Transfer>> m_cancelled;  // as below
    TransferId m_next_id = 1;
    bool m_in_pump = false;
#else
    struct Transfer;
    void finish(TransferId id, CURLcode code);
    void send_now();
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);

    MultiHandle m_multi;
    std::map<TransferId, std::unique_ptr<Transfer>> m_transfers;
    // Transfers cancelled during a pump live until it ends: the callback that cancelled
    // one may be that transfer's own on_data, still running.
    std::vector<std::unique_ptr<Transfer>> m_cancelled;
    TransferId m_next_id = 1;
    bool m_in_pump = false;
    bool m_started_in_pump = false;  // a callback started a transfer: send it before returning
#endif
};

}  // namespace tavrik::net
