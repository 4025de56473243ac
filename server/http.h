// The cloud's view of HTTP: plain request and answer values, the exchange a handler answers
// and the event streams it may open. The transport (http_server.cpp) is the only code that
// sees sockets or Boost.Beast.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik::server {

struct Header {
    std::string name;  // lower case in requests; as written in answers
    std::string value;
};

struct HttpRequest {
    std::string method;  // upper case as sent ("GET", "PUT", ...)
    std::string target;  // path and query exactly as sent
    std::vector<Header> headers;
    std::string body;
    std::string remote_address;  // the client's IP address, as text

    std::string_view path() const;   // the target up to "?", still percent-encoded
    std::string_view query() const;  // after "?", "" when none
    // The first header of that name (give it in lower case), "" when absent.
    std::string_view header(std::string_view lower_name) const;
    bool has_header(std::string_view lower_name) const;
};

// A body sent from an open file, read piece by piece as the client takes it, so a large or
// slowly read file never sits in memory whole. Owns the descriptor.
class FileBody {
public:
    FileBody(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;
    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }  // the Content-Length sent

private:
    int m_fd;
    std::uint64_t m_size;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json; charset=utf-8";
    std::vector<Header> headers;
    std::string body;
    // Instead of `body`: the file's bytes (its size is the length the head gives).
    std::shared_ptr<const FileBody> file;
    // An answer to HEAD: the head says the body's length, the body itself is not sent.
    bool head_only = false;
    // The connection is closed after this answer (a client at a limit keeps no connection
    // open by asking again and again on it).
    bool close = false;

    static HttpResponse json(int status, std::string body);
    // {"error":"<message>"}: the tree's error shape.
    static HttpResponse error(int status, std::string_view message);
};

// Frames for many streams, handed to their transports together. A transport whose streams
// share an event loop takes all of one batch's frames for that loop in one hand-over and
// writes each stream's frames in one go, so one event for thousands of watchers costs the
// transport a wake-up per loop rather than one per watcher. Frames for one stream keep the
// order they were added in. Used by one thread at a time; send(), or the destructor, hands
// everything over.
class FrameBatch {
public:
    // One transport's share of the batch.
    class Part {
    public:
        virtual ~Part() = default;
        virtual void send() = 0;  // hands over what it holds (it may have handed some already)
    };

    FrameBatch() = default;
    FrameBatch(const FrameBatch&) = delete;
    FrameBatch& operator=(const FrameBatch&) = delete;
    ~FrameBatch() { send(); }

    // The share kept under `key` (one per event loop, say), made by `make` when first asked.
    template <class P, class Make>
    P& part(const void* key, Make&& make) {
        for (auto& [k, p] : m_parts)
            if (k == key) return static_cast<P&>(*p);
        m_parts.emplace_back(key, make());
        return static_cast<P&>(*m_parts.back().second);
    }

    // Hands every share over; the batch is empty afterwards and may be used again.
    void send();

private:
    std::vector<std::pair<const void*, std::unique_ptr<Part>>> m_parts;  // few: looked up in turn
};

// One open event stream (text/event-stream). Every call is safe from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Queues one whole frame ("event: …\ndata: …\n\n"); frames go out in the order queued.
    // False when the stream is closed, or closes it when the peer lags too far behind.
    virtual bool send(std::shared_ptr<const std::string> frame) = 0;
    // As send(), but the frame is handed over when `batch` is sent; a sink that cannot wait
    // sends it at once. A frame sent directly in the meantime may go out before it. True when
    // the batch took it: whether the stream is still open is then seen when it is handed
    // over, and a stream closed by then drops it.
    virtual bool send_in(FrameBatch& batch, std::shared_ptr<const std::string> frame) {
        (void)batch;
        return send(std::move(frame));
    }
    // Ends the stream once the frames queued so far are written.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
};

// One request waiting for its answer. Handlers may answer from any thread, later; the first
// answer counts and later ones are ignored. An exchange dropped without an answer answers
// 500, so a lost request never leaves its client waiting.
class Exchange {
public:
    virtual ~Exchange() = default;
    virtual const HttpRequest& request() const = 0;
    virtual void respond(HttpResponse response) = 0;
    // Answers 200 text/event-stream and keeps the connection as a stream from then on.
    // `on_closed` runs once, on a transport thread, when the peer goes away or the stream
    // is closed; it must not block.
    virtual std::shared_ptr<EventSink> open_stream(std::function<void()> on_closed) = 0;
};

class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    // Runs on a transport thread: must not block on other requests or on the disk.
    virtual void handle(std::shared_ptr<Exchange> exchange) = 0;
};

// One event frame: "event: <name>\ndata: <data>\n\n". `data` must not contain newlines
// (compact JSON never does).
std::string sse_frame(std::string_view event, std::string_view data);

// The reason phrase of a status code ("OK", "Not Found", ...).
const char* status_text(int status);

}  // namespace tavrik::server
