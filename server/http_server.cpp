// The HTTP transport: accepts connections, reads requests under the size and time limits,
// writes answers and event streams. The only translation unit that includes Boost.Beast.
#include "server/http_server.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/address_slots.h"
#include "server/cross_origin.h"
#include "server/rate_limit.h"

namespace tavrik::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Runs HTTP/1.1 connections on a set of single-threaded event loops. Loop 0 accepts sockets and
// deals them out in turn; a Connection reads one request, hands it to the handler as an
// ExchangeImpl, and reads the next once the answer is written. Opening a stream instead turns the
// connection into a queue of chunked event frames until it closes. Answers and frames from other
// threads are posted to the connection's loop, while atomic counters in Shared and Connection
// limit the bytes waiting for slow clients. The stopped flag is set before the loops are shut
// down, so late posts are refused.
class Connection;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using Parser = bhttp::request_parser<bhttp::string_body>;

void append_number(std::string& out, std::uint64_t n) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

// "<size in hex>\r\n" into `line` (at least 20 bytes); returns its length.
std::size_t chunk_line(char* line, std::size_t size) {
    char* end = std::to_chars(line, line + 16, size, 16).ptr;
    *end++ = '\r';
    *end++ = '\n';
    return static_cast<std::size_t>(end - line);
}

// A fresh parser for the next request on a connection.
void prepare(Parser& parser, const HttpLimits& limits) {
    // Both limits must be set before the first byte is parsed; going over them surfaces as the
    // parser errors that read_refusal() turns into 413 and 431.
    parser.body_limit(limits.max_body_bytes);
    parser.header_limit(static_cast<std::uint32_t>(limits.max_header_bytes));
}

// The parser waits for CRLF line ends, so a head whose lines end in a bare LF would otherwise
// sit unanswered until the time-out.
bool has_bare_lf(const beast::flat_buffer& buffer) {
    const auto bytes = buffer.data();
    const char* p = static_cast<const char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A line feed in the very first byte has nothing before it and counts as bare. "GET /
        // HTTP/1.1\n" matches at its last byte, while the same line ending in "\r\n" does not.
        if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) return true;
    }
    return false;
}

// Once the head is read: the answer refusing it, if any. Only "chunked" alone is understood;
// any other coding would be taken as plain.
std::optional<HttpResponse> head_refusal(const Parser& parser) {
    const auto coding = parser.get()[bhttp::field::transfer_encoding];
    // An absent header reads as empty and passes. "Chunked" passes whatever its case, but "gzip,
    // chunked" gets the 501.
    if (!coding.empty() && !beast::iequals(coding, "chunked")) {
        return HttpResponse::error(501, "transfer coding not supported");
    }
    return std::nullopt;
}

// A read that failed: the answer to give before closing, or nothing when the peer went away
// (end of stream, time-out, reset).
std::optional<HttpResponse> read_refusal(beast::error_code ec) {
    // The two limit errors belong to the same category as the parser's other errors, so they must
    // be tested before the category check or they would come out as 400.
    if (ec == bhttp::error::body_limit) return HttpResponse::error(413, "request body too large");
    if (ec == bhttp::error::header_limit) {
        return HttpResponse::error(431, "request head too large");
    }
    // Comparing categories catches the parser's syntax errors without listing them. End of stream
    // and partial message are in that category too, but mean the peer stopped sending, so they are
    // left out.
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
        ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
        return HttpResponse::error(400, "malformed HTTP request");
    }
    return std::nullopt;
}

// The parsed request as the handlers see it: header names in lower case.
HttpRequest to_request(Parser& parser) {
    // The parser is replaced before the next request, while a handler may keep its request for
    // longer, so names and values are copied into owned strings. The body is moved out to avoid
    // copying a large upload, which leaves the parser's message without it.
    auto& msg = parser.get();
    HttpRequest req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    req.headers.reserve(8);
    for (const auto& field : msg) {
        Header h;
        h.name = std::string(field.name_string());
        // The cast to unsigned char matters: std::tolower is undefined for negative values, which
        // a plain char holding a byte above 127 may be.
        for (auto& c : h.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        h.value = std::string(field.value());
        req.headers.push_back(std::move(h));
    }
    req.body = std::move(msg.body());
    return req;
}

// One event loop and the connections it owns. Each loop runs on exactly one thread, so a
// connection's own state needs no lock; other threads reach it only through asio::post.
struct Loop {
    // Declared before ioc so they outlive the connections its destructor frees.
    std::mutex mutex;  // guards conns: connections are created and destroyed on any thread
    std::unordered_map<Connection*, std::weak_ptr<Connection>> conns;
    asio::io_context ioc{1};
    // A stream's write being put together (Connection::flush); only the loop's thread uses it.
    std::vector<asio::const_buffer> gather;
};

AddressKey address_key(const asio::ip::address& address) {
    AddressKey key;
    if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
        const auto b = address.to_v6().to_bytes();
        std::copy(b.begin(), b.begin() + 8, key.bytes.begin());
        key.bytes[16] = 6;
    } else {
        const auto b =
            address.is_v4()
                ? address.to_v4().to_bytes()
                : asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_bytes();
        std::copy(b.begin(), b.end(), key.bytes.begin());
        key.bytes[16] = 4;
    }
    return key;
}

struct Shared {
    HttpLimits limits;
    HttpHandler* handler = nullptr;
    std::atomic<bool> stopped{false};
    std::atomic<std::size_t> count{0};
    // Bytes of answers, frames and file pieces not yet written. Signed: a cut connection's
    // bytes may be taken off a moment before another thread adds its last ones.
    std::atomic<std::int64_t> queued{0};
    std::atomic<bool> cutting{false};  // one thread cuts at a time
    std::vector<Loop*> loops;          // fixed once the server is made

    std::unique_ptr<AddressSlots> slots;           // connections by client address
    std::unique_ptr<RateLimiter> new_connections;  // new connections by client address

    // Over the budget for all clients together: the connections with the most bytes queued
    // are cut until it holds again (below, as it needs Connection).
    void cut_slowest();
    void cut_slowest_once();

    bool over_budget() const {
        return queued.load() > static_cast<std::int64_t>(limits.max_queued_bytes);
    }
};

// One queued write of a stream. The bytes are shared, so a frame sent to many streams is held in
// memory once.
struct Outgoing {
    std::shared_ptr<const std::string> data;
    bool chunk = true;  // event frames travel as chunks; the stream's head does not
};

// The frames of one FrameBatch for the streams of one loop, handed to the loop a slice at a
// time: the loop writes the first streams while the rest are still being collected. A slice
// ends only between two streams, so a stream's consecutive frames (a tag and its frame)
// arrive together.
class LoopFrames final : public FrameBatch::Part {
public:
    explicit LoopFrames(Loop& loop) : m_loop(loop) {}
    void add(std::shared_ptr<Connection> conn, std::shared_ptr<const std::string> frame) {
        if (m_frames.size() >= k_slice && m_frames.back().first != conn) send();
        if (m_frames.empty()) m_frames.reserve(k_slice);
        m_frames.emplace_back(std::move(conn), std::move(frame));
    }
    void send() override;  // below: needs Connection

private:
    static constexpr std::size_t k_slice = 64;
    Loop& m_loop;
    std::vector<std::pair<std::shared_ptr<Connection>, std::shared_ptr<const std::string>>>
        m_frames;
};

class Connection final : public std::enable_shared_from_this<Connection>, public SlotHolder {
public:
    // The connection already holds a slot of `key` (AddressSlots::take), given back when it
    // goes.
    Connection(tcp::socket socket, std::shared_ptr<Shared> shared, Loop& loop, AddressKey key)
        : m_stream(std::move(socket)),
          m_shared(std::move(shared)),
          m_loop(loop),
          m_delay(m_stream.get_executor()),
          m_key(key) {
        m_shared->count.fetch_add(1);
    }

    ~Connection() {
        m_shared->count.fetch_sub(1);
        m_shared->slots->leave(m_key, this);
        std::lock_guard lock(m_loop.mutex);
        m_loop.conns.erase(this);
    }

    // Reads the first request at once, or once `wait_ms` has passed: a connection its address
    // opened past its rate waits for its turn, unread, holding its slot (and may be evicted as
    // idle meanwhile), rather than being closed for its client to open another at once.
    void start(std::int64_t wait_ms) {
        {
            std::lock_guard lock(m_loop.mutex);
            m_loop.conns.emplace(this, weak_from_this());
        }
        m_idle_since_ns.store(steady_ns());
        m_shared->slots->enlist(m_key, this);
        beast::error_code ec;
        m_stream.socket().set_option(tcp::no_delay(true), ec);
        // Writes made at once (write_at_once) must never block the loop.
        m_stream.socket().non_blocking(true, ec);
        // Once per connection rather than once per request.
        const auto peer = m_stream.socket().remote_endpoint(ec);
        if (!ec) m_address = peer.address().to_string();
        if (wait_ms <= 0) return do_read();
        m_delay.expires_after(std::chrono::milliseconds(wait_ms));
        m_delay.async_wait([self = shared_from_this()](beast::error_code wec) {
            if (!wec && !self->m_closed) self->do_read();
        });
    }

    // From any thread: the answer to request `id`. On the connection's own thread (a request
    // answered while it is handled, as most reads are) it goes out at once, not through
    // the loop's queue.
    void post_response(std::uint64_t id, HttpResponse response) {
        if (m_shared->stopped.load()) return;
        if (m_loop.ioc.get_executor().running_in_this_thread())
            return deliver_response(id, std::move(response));
        asio::post(m_stream.get_executor(),
                   [self = shared_from_this(), id, r = std::move(response)]() mutable {
                       self->deliver_response(id, std::move(r));
                   });
    }

    // From any thread: turn the connection into an event stream for request `id`.
    void post_stream(std::uint64_t id, std::function<void()> on_closed) {
        if (m_shared->stopped.load()) return;
        // Open from now on: frames sent before the head goes out queue behind it, since
        // everything posted to this connection runs in order.
        m_stream_open.store(true);
        asio::post(m_stream.get_executor(),
                   [self = shared_from_this(), id, cb = std::move(on_closed)]() mutable {
                       // The stream can no longer start, but the owner already holds a sink, so it
                       // is marked closed and the callback runs to let the owner clean up.
                       if (id != self->m_request_id || self->m_closed) {
                           self->m_stream_open.store(false);
                           if (cb) cb();
                           return;
                       }
                       self->begin_stream(std::move(cb));
                   });
    }

    // From any thread: one frame for the stream.
    bool post_frame(std::shared_ptr<const std::string> frame) {
        if (!admit_frame(frame->size())) return false;
        asio::post(m_stream.get_executor(),
                   [self = shared_from_this(), f = std::move(frame)]() mutable {
                       self->take_frame(std::move(f));
                       self->flush();
                   });
        return true;
    }

    Loop& loop() const { return m_loop; }

    // Graceful lets the queued frames and the final chunk go out first; otherwise the socket is
    // closed at once and what is queued is lost.
    void post_close(bool graceful) {
        if (m_shared->stopped.load()) return;
        asio::post(m_stream.get_executor(), [self = shared_from_this(), graceful] {
            if (self->m_closed) return;
            if (graceful) {
                self->m_close_when_drained = true;
                self->flush();
            } else {
                self->close_now();
            }
        });
    }

    std::int64_t idle_since_ns() const override { return m_idle_since_ns.load(); }

    // From the thread admitting a newcomer at the cap: closes the connection if it still
    // waits for its client's request by the time its loop gets to it.
    void evict() override {
        auto self = weak_from_this().lock();
        if (!self || m_shared->stopped.load()) return;
        asio::post(m_stream.get_executor(), [self = std::move(self)] {
            if (!self->m_closed && self->m_idle_since_ns.load() != 0) self->close_now();
        });
    }

    bool stream_open() const { return m_stream_open.load(); }
    bool server_stopped() const { return m_shared->stopped.load(); }
    std::size_t queued() const { return m_cut.load() ? 0 : m_queued.load(); }
    // When the client last took bytes (or this connection began to hold some).
    std::int64_t progress_ns() const { return m_progress_ns.load(); }

    // From any thread, for the budget of all clients: this connection is dropped, and what it
    // holds stops counting now rather than when its loop gets to it, so the next look for the
    // slowest does not find it again.
    void cut() {
        if (m_cut.exchange(true)) return;
        m_stream_open.store(false);
        m_shared->queued.fetch_sub(static_cast<std::int64_t>(m_queued.exchange(0)));
        post_close(false);
    }

    // On the loop's thread: drop the connection at once, telling a stream's owner.
    void close_now() {
        if (m_closed) return;
        m_closed = true;
        m_idle_since_ns.store(0);
        m_stream_open.store(false);
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.socket().close(ec);
        m_delay.cancel();
        m_queue.clear();
        m_file.reset();
        m_piece = std::string();
        m_shared->queued.fetch_sub(static_cast<std::int64_t>(m_queued.exchange(0)));
        if (auto cb = std::move(m_on_closed)) {
            m_on_closed = nullptr;
            cb();
        }
    }

private:
    friend class LoopFrames;

    // Counts a frame before it is handed to the loop; a stream that fell too far behind is
    // cut instead.
    bool admit_frame(std::size_t size) {
        if (!m_stream_open.load() || m_shared->stopped.load()) return false;
        if (m_backlog.fetch_add(size) + size > m_shared->limits.max_stream_backlog) {
            std::fprintf(stderr, "CLOUD: cutting an event stream that fell %zu bytes behind\n",
                         m_backlog.load());
            post_close(false);
            return false;
        }
        add_queued(size);
        return true;
    }

    // On the loop's thread: an admitted frame joins the queue, for flush() to write.
    void take_frame(std::shared_ptr<const std::string> frame) {
        if (m_closed) return release_queued(frame->size());
        m_queue.push_back(Outgoing{std::move(frame), true});
    }

    // On the loop's thread: a frame handed over in a batch, counted (or the stream cut) here
    // rather than by the thread that sent it to thousands of streams.
    void take_batched(std::shared_ptr<const std::string> frame) {
        if (m_closed || !admit_frame(frame->size())) return;
        m_queue.push_back(Outgoing{std::move(frame), true});
    }

    void do_read() {
        m_parser.emplace();
        prepare(*m_parser, m_shared->limits);
        // A silent connection has the idle time; once a request's first byte is in (perhaps
        // already, behind the last one), the whole request has the request time from then.
        m_request_begun = m_buffer.size() > 0;
        m_idle_since_ns.store(steady_ns());
        m_stream.expires_after(std::chrono::milliseconds(m_request_begun
                                                             ? m_shared->limits.request_timeout_ms
                                                             : m_shared->limits.idle_timeout_ms));
        read_header();
    }

    // The head is read piece by piece, so a head with bare LF line ends is answered at once.
    void read_header() {
        bhttp::async_read_some(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                if (!self->m_request_begun && n > 0) {
                    self->m_request_begun = true;
                    self->m_stream.expires_after(
                        std::chrono::milliseconds(self->m_shared->limits.request_timeout_ms));
                }
                if (ec) return self->on_read_error(ec);
                if (self->m_parser->is_header_done()) return self->on_header();
                if (has_bare_lf(self->m_buffer)) {
                    return self->answer(HttpResponse::error(400, "lines must end in CRLF"), false);
                }
                self->read_header();
            });
    }

    // The refusal comes first, before a body is awaited or invited with 100 Continue. A request
    // without a body is already complete here and goes straight to the handler.
    void on_header() {
        if (auto refusal = head_refusal(*m_parser)) return answer(std::move(*refusal), false);
        if (m_parser->is_done()) return on_request();
        auto expect = m_parser->get()[bhttp::field::expect];
        if (beast::iequals(expect, "100-continue")) {
            // Static because async_write refers to the bytes rather than copying them; they must
            // still exist when the write ends.
            static const std::string k_continue = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(m_stream, asio::buffer(k_continue),
                              [self = shared_from_this()](beast::error_code wec, std::size_t) {
                                  if (wec) return self->close_now();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        bhttp::async_read(m_stream, m_buffer, *m_parser,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->on_read_error(ec);
                              self->on_request();
                          });
    }

    void on_read_error(beast::error_code ec) {
        // Once a read has failed, the start of the next request cannot be found in the input, so
        // the answer also closes the connection.
        if (auto refusal = read_refusal(ec)) return answer(std::move(*refusal), false);
        close_now();
    }

    void on_request();  // below: needs ExchangeImpl

    void deliver_response(std::uint64_t id, HttpResponse r) {
        if (id != m_request_id || m_closed) return;
        const bool keep = m_keep_alive && !r.close;
        answer(std::move(r), keep);
    }

    void answer(HttpResponse r, bool keep_alive) {
        m_idle_since_ns.store(0);
        if (m_shared->limits.answer_delay_ms > 0 && !m_delayed) {
            m_delayed = true;
            m_delay.expires_after(std::chrono::milliseconds(m_shared->limits.answer_delay_ms));
            m_delay.async_wait([self = shared_from_this(), r = std::move(r),
                                keep_alive](beast::error_code ec) mutable {
                if (ec || self->m_closed) return;
                self->answer(std::move(r), keep_alive);
            });
            return;
        }
        m_delayed = false;
        m_keep_alive = keep_alive;
        // The head is put together in the connection's own buffer, kept from answer to answer,
        // so an answer costs no allocation of its own and no formatting of text.
        m_head.clear();
        m_head += "HTTP/1.1 ";
        append_number(m_head, static_cast<std::uint64_t>(r.status));
        m_head += ' ';
        m_head += status_text(r.status);
        m_head += "\r\n";
        if (!r.content_type.empty() && r.status != 204 && r.status != 304) {
            m_head += "Content-Type: ";
            m_head += r.content_type;
            m_head += "\r\n";
        }
        const bool no_body = r.status == 204 || r.status == 304;
        const std::uint64_t length = r.file ? r.file->size() : r.body.size();
        m_head += "Content-Length: ";
        append_number(m_head, no_body ? 0 : length);
        m_head += "\r\n";
        for (const auto& h : r.headers) {
            m_head += h.name;
            m_head += ": ";
            m_head += h.value;
            m_head += "\r\n";
        }
        add_origin_headers(m_head);
        if (!keep_alive) m_head += "Connection: close\r\n";
        m_head += "\r\n";
        const bool send_body = !no_body && !r.head_only;
        m_body = send_body && !r.file ? std::move(r.body) : std::string();
        m_file = send_body && r.file && r.file->size() > 0 ? std::move(r.file) : nullptr;
        m_file_at = 0;
        if (!m_file && write_at_once()) return answer_sent();
        const std::size_t size = m_head.size() + m_body.size();
        add_queued(size);
        m_stream.expires_after(std::chrono::milliseconds(m_shared->limits.write_timeout_ms));
        std::array<asio::const_buffer, 2> buffers{asio::buffer(m_head), asio::buffer(m_body)};
        asio::async_write(m_stream, buffers,
                          [self = shared_from_this(), size](beast::error_code ec, std::size_t) {
                              if (ec || self->m_closed) return self->close_now();
                              self->release_queued(size);
                              self->m_body = std::string();
                              if (self->m_file) return self->send_piece();
                              self->answer_sent();
                          });
    }

    // Writes as much of the head and body as the socket takes now, without waiting; true when
    // that was all of it. Most answers fit the socket's buffer, so they are never queued,
    // counted in the budget or timed; what is left of the others is taken off the front of
    // m_head and m_body for the queued write.
    bool write_at_once() {
        beast::error_code ec;
        std::array<asio::const_buffer, 2> buffers{asio::buffer(m_head), asio::buffer(m_body)};
        const std::size_t written = m_stream.socket().write_some(buffers, ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return false;
        const std::size_t from_head = std::min(written, m_head.size());
        if (from_head == m_head.size() && written - from_head == m_body.size()) {
            m_body = std::string();
            return true;
        }
        m_head.erase(0, from_head);
        m_body.erase(0, written - from_head);
        return false;
    }

    void answer_sent() {
        if (!m_keep_alive) return close_graceful();
        do_read();
    }

    // The next piece of a file body: read from the disk only once the last one is written, so
    // a client that stops reading holds one piece, counted in the budget.
    void send_piece() {
        const std::uint64_t left = m_file->size() - m_file_at;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
            left, std::max<std::size_t>(m_shared->limits.file_piece_bytes, 1)));
        if (m_piece.size() < want) m_piece.resize(want);
        ssize_t got = -1;
        do {
            got = ::pread(m_file->fd(), m_piece.data(), want, static_cast<off_t>(m_file_at));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            // The file shrank under the answer: its promised length cannot be kept.
            std::fprintf(stderr, "CLOUD: a served file ended %llu bytes early\n",
                         static_cast<unsigned long long>(left));
            return close_now();
        }
        const std::size_t n = static_cast<std::size_t>(got);
        add_queued(n);
        if (m_closed || m_cut.load()) return;
        m_stream.expires_after(std::chrono::milliseconds(m_shared->limits.write_timeout_ms));
        asio::async_write(m_stream, asio::buffer(m_piece.data(), n),
                          [self = shared_from_this(), n](beast::error_code ec, std::size_t) {
                              if (ec || self->m_closed) return self->close_now();
                              self->release_queued(n);
                              self->m_file_at += n;
                              if (self->m_file_at < self->m_file->size()) return self->send_piece();
                              self->m_file.reset();
                              self->m_piece = std::string();
                              self->answer_sent();
                          });
    }

    // Access-Control-Allow-Origin for a page of an origin the operator named; nothing else
    // gets it, so other sites' pages cannot read the answers.
    void add_origin_headers(std::string& head) const {
        if (m_allowed_origin.empty()) return;
        head += "Access-Control-Allow-Origin: ";
        head += m_allowed_origin;
        head += "\r\nAccess-Control-Expose-Headers: ETag\r\nVary: Origin\r\n";
    }

    // Shutting down the sending side first tells the peer that the answer has ended, before
    // close_now() drops the socket.
    void close_graceful() {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        close_now();
    }

    void begin_stream(std::function<void()> on_closed) {
        m_idle_since_ns.store(0);
        m_on_closed = std::move(on_closed);
        m_stream_started = true;
        // The request's buffers are no longer needed; an idle stream keeps only the socket.
        m_parser.reset();
        m_buffer = beast::flat_buffer();
        std::string text =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n";
        add_origin_headers(text);
        text += "Transfer-Encoding: chunked\r\n\r\n";
        auto head = std::make_shared<std::string>(std::move(text));
        m_queue.push_front(Outgoing{std::move(head), false});
        if (m_shared->limits.answer_delay_ms > 0) {
            m_head_held = true;
            m_delay.expires_after(std::chrono::milliseconds(m_shared->limits.answer_delay_ms));
            m_delay.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (ec || self->m_closed) return;
                self->m_head_held = false;
                self->flush();
            });
        }
        m_stream.expires_never();
        watch_peer();
        flush();
    }

    // A stream's peer sends nothing; a read that ends means it went away.
    void watch_peer() {
        m_stream.async_read_some(asio::buffer(m_sink_bytes),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec || self->m_closed) return self->close_now();
                                     self->watch_peer();
                                 });
    }

    // Writes what is queued. The frames waiting go out together as one chunk, in one vectored
    // write that the socket takes at once when it has room, as it has for every client that
    // keeps up; what it does not take is copied aside and written asynchronously, timed by
    // the write time-out, its frames counted until then.
    void flush() {
        // Frames can arrive before begin_stream: a post from another thread may overtake one
        // made from this loop's own thread. They wait in the queue behind the head.
        if (!m_stream_started || m_writing || m_closed || m_head_held) return;
        while (!m_queue.empty()) {
            auto& buffers = m_loop.gather;
            buffers.clear();
            std::size_t taken = 0;
            std::size_t frame_bytes = 0;
            if (!m_queue.front().chunk) buffers.push_back(asio::buffer(*m_queue[taken++].data));
            const std::size_t line_at = buffers.size();
            buffers.emplace_back();  // the chunk line, once the frames' size is known
            while (taken < m_queue.size() && m_queue[taken].chunk &&
                   buffers.size() < k_buffers_per_write - 1) {
                buffers.push_back(asio::buffer(*m_queue[taken].data));
                frame_bytes += m_queue[taken].data->size();
                ++taken;
            }
            // A chunk of no bytes would end the stream: empty frames are sent as nothing.
            if (frame_bytes > 0) {
                buffers[line_at] =
                    asio::buffer(m_chunk_line, chunk_line(m_chunk_line, frame_bytes));
                buffers.push_back(asio::buffer("\r\n", 2));
            }
            const std::size_t total = asio::buffer_size(buffers);
            beast::error_code ec;
            const std::size_t written = total > 0 ? m_stream.socket().write_some(buffers, ec) : 0;
            if (ec && ec != asio::error::would_block && ec != asio::error::try_again)
                return close_now();
            if (written < total) keep_rest(buffers, written);
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(taken));
            if (written < total) {
                m_rest_frames = frame_bytes;
                return write_rest();
            }
            frames_written(frame_bytes);
        }
        if (m_close_when_drained) {
            m_writing = true;
            static const std::string k_last = "0\r\n\r\n";
            m_stream.expires_after(std::chrono::milliseconds(m_shared->limits.write_timeout_ms));
            asio::async_write(m_stream, asio::buffer(k_last),
                              [self = shared_from_this()](beast::error_code, std::size_t) {
                                  self->close_graceful();
                              });
        }
    }

    // What the socket did not take of `buffers`, past their first `written` bytes.
    void keep_rest(const std::vector<asio::const_buffer>& buffers, std::size_t written) {
        m_rest.clear();
        for (const auto& b : buffers) {
            const auto* p = static_cast<const char*>(b.data());
            const std::size_t skip = std::min(written, b.size());
            written -= skip;
            m_rest.append(p + skip, b.size() - skip);
        }
    }

    void write_rest() {
        m_writing = true;
        m_stream.expires_after(std::chrono::milliseconds(m_shared->limits.write_timeout_ms));
        asio::async_write(m_stream, asio::buffer(m_rest),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->m_writing = false;
                              if (ec || self->m_closed) return self->close_now();
                              self->m_stream.expires_never();
                              self->m_rest = std::string();
                              self->frames_written(std::exchange(self->m_rest_frames, 0));
                              self->flush();
                          });
    }

    void frames_written(std::size_t bytes) {
        if (bytes == 0) return;
        m_backlog.fetch_sub(bytes);
        release_queued(bytes);
    }

    // Bytes this connection holds for its client count toward the budget of all clients.
    // A connection already cut holds nothing for long: its bytes are not counted.
    void add_queued(std::size_t n) {
        if (m_cut.load()) return;
        if (m_queued.fetch_add(n) == 0) m_progress_ns.store(steady_ns());
        m_shared->queued.fetch_add(static_cast<std::int64_t>(n));
        if (m_shared->over_budget()) m_shared->cut_slowest();
    }
    // Never more than is counted: close_now() has already released everything before it.
    void release_queued(std::size_t n) {
        m_progress_ns.store(steady_ns());
        std::size_t cur = m_queued.load();
        std::size_t take = 0;
        do {
            take = std::min(n, cur);
        } while (!m_queued.compare_exchange_weak(cur, cur - take));
        m_shared->queued.fetch_sub(static_cast<std::int64_t>(take));
    }

    beast::tcp_stream m_stream;
    std::shared_ptr<Shared> m_shared;
    Loop& m_loop;
    beast::flat_buffer m_buffer;
    std::optional<Parser> m_parser;
    asio::steady_timer m_delay;
    std::uint64_t m_request_id = 0;
    bool m_keep_alive = true;
    bool m_closed = false;
    bool m_delayed = false;
    std::string m_head;
    std::string m_body;
    std::shared_ptr<const FileBody> m_file;  // the file body being sent, if any
    std::uint64_t m_file_at = 0;             // its bytes written so far
    std::string m_piece;                     // the piece of it in flight
    bool m_request_begun = false;            // a byte of the next request has come
    AddressKey m_key;
    std::string m_address;         // the peer's address, as text
    std::string m_allowed_origin;  // the current request's Origin, when the operator named it
    std::atomic<bool> m_cut{false};
    std::atomic<std::int64_t> m_progress_ns{0};
    // Since when it has waited for its client's next request (nothing of it, or not all of
    // it, has come); 0 while a request is handled or answered and on a stream. Such a
    // connection costs the cloud nothing but its place, and may be evicted at the cap.
    std::atomic<std::int64_t> m_idle_since_ns{0};

    // Stream state.
    std::atomic<bool> m_stream_open{false};
    std::atomic<std::size_t> m_backlog{0};
    std::atomic<std::size_t> m_queued{0};  // answer and frame bytes not yet written
    std::deque<Outgoing> m_queue;
    bool m_stream_started = false;
    bool m_writing = false;
    bool m_close_when_drained = false;
    bool m_head_held = false;
    std::function<void()> m_on_closed;
    char m_chunk_line[24] = {};
    std::string m_rest;             // what a write left for the socket to take later
    std::size_t m_rest_frames = 0;  // bytes of frames in it, counted until it is written
    // Buffers of one vectored write: asio hands the system at most 64 at a time.
    static constexpr std::size_t k_buffers_per_write = 64;
    std::array<char, 16> m_sink_bytes{};
};

class StreamSink final : public EventSink {
public:
    explicit StreamSink(std::shared_ptr<Connection> conn)
        : m_conn(std::move(conn)), m_loop(&m_conn->loop()) {}
    bool send(std::shared_ptr<const std::string> frame) override {
        return m_conn->post_frame(std::move(frame));
    }
    bool send_in(FrameBatch& batch, std::shared_ptr<const std::string> frame) override {
        // The sending thread touches only this sink: the stream itself is looked at on its
        // loop. A frame for a stream that closed meanwhile is dropped there.
        batch.part<LoopFrames>(m_loop, [this] { return std::make_unique<LoopFrames>(*m_loop); })
            .add(m_conn, std::move(frame));
        return true;
    }
    void close() override { m_conn->post_close(true); }
    bool is_open() const override { return m_conn->stream_open(); }

private:
    std::shared_ptr<Connection> m_conn;
    Loop* m_loop;
};

void LoopFrames::send() {
    if (m_frames.empty()) return;
    asio::post(m_loop.ioc, [frames = std::move(m_frames)]() mutable {
        for (auto& entry : frames) entry.first->take_batched(std::move(entry.second));
        // Every stream's frames are queued now: a stream's first flush writes them all in one
        // go, the others find nothing left to write.
        for (auto& entry : frames) entry.first->flush();
    });
    m_frames.clear();
}

class ExchangeImpl final : public Exchange {
public:
    ExchangeImpl(std::shared_ptr<Connection> conn, std::uint64_t id, HttpRequest request)
        : m_conn(std::move(conn)), m_id(id), m_request(std::move(request)) {}

    ~ExchangeImpl() override {
        if (!m_done.exchange(true) && !m_conn->server_stopped()) {
            // The path alone: the query may carry a credential (auth=).
            const std::string path(m_request.path());
            std::fprintf(stderr, "CLOUD: a request was dropped without an answer: %s %s\n",
                         m_request.method.c_str(), path.c_str());
            m_conn->post_response(m_id, HttpResponse::error(500, "internal error"));
        }
    }

    const HttpRequest& request() const override { return m_request; }

    void respond(HttpResponse response) override {
        if (m_done.exchange(true)) return;
        m_conn->post_response(m_id, std::move(response));
    }

    std::shared_ptr<EventSink> open_stream(std::function<void()> on_closed) override {
        // Null tells the caller that the exchange was already answered; on_closed is then not kept
        // and will not run.
        if (m_done.exchange(true)) return nullptr;
        auto sink = std::make_shared<StreamSink>(m_conn);
        m_conn->post_stream(m_id, std::move(on_closed));
        return sink;
    }

private:
    std::shared_ptr<Connection> m_conn;
    std::uint64_t m_id;
    HttpRequest m_request;
    std::atomic<bool> m_done{false};
};

void Shared::cut_slowest() {
    // One thread cuts at a time; bytes added meanwhile by others are looked at again below.
    while (!cutting.exchange(true)) {
        cut_slowest_once();
        cutting.store(false);
        if (!over_budget()) return;
    }
}

void Shared::cut_slowest_once() {
    // Connections are only looked at under their loop's lock; the references taken are let
    // go outside it, since a connection's destructor takes that lock.
    std::vector<std::shared_ptr<Connection>> all;
    for (Loop* loop : loops) {
        std::lock_guard lock(loop->mutex);
        for (auto& [raw, weak] : loop->conns) {
            if (auto c = weak.lock()) all.push_back(std::move(c));
        }
    }
    // Each cut takes its bytes off the count at once, so this ends.
    int cuts = 0;
    while (over_budget()) {
        // The most held; of those holding as much (every slow reader of a file holds one
        // piece), the one whose client has taken nothing for longest, not a brisk reader
        // that happens to hold a piece too.
        std::shared_ptr<Connection> slowest;
        std::size_t most = 0;
        std::int64_t since = 0;
        for (auto& c : all) {
            const std::size_t q = c->queued();
            if (q == 0 || q < most) continue;
            const std::int64_t p = c->progress_ns();
            if (q > most || p < since) {
                most = q;
                since = p;
                slowest = c;
            }
        }
        if (!slowest) break;
        if (cuts++ == 0) {
            std::fprintf(stderr,
                         "CLOUD: %lld bytes queued for all clients; cutting the slowest, %zu "
                         "behind\n",
                         static_cast<long long>(queued.load()), most);
        }
        slowest->cut();
    }
}

void Connection::on_request() {
    m_idle_since_ns.store(0);
    auto& msg = m_parser->get();
    m_keep_alive = msg.keep_alive();
    m_allowed_origin.clear();
    if (const auto origin = msg[bhttp::field::origin]; !origin.empty()) {
        const auto seen =
            check_origin(origin, msg[bhttp::field::host], m_shared->limits.allowed_origins);
        if (seen == OriginCheck::foreign) {
            ++m_request_id;
            return answer(foreign_origin_refusal(), m_keep_alive);
        }
        if (seen == OriginCheck::allowed) {
            m_allowed_origin.assign(origin.data(), origin.size());
            const auto asked = msg[bhttp::field::access_control_request_method];
            if (msg.method() == bhttp::verb::options && !asked.empty()) {
                ++m_request_id;
                HttpResponse r = preflight_answer(
                    origin, asked, msg[bhttp::field::access_control_request_headers]);
                if (r.status != 204) m_allowed_origin.clear();
                return answer(std::move(r), m_keep_alive);
            }
        }
    }
    HttpRequest req = to_request(*m_parser);
    req.remote_address = m_address;
    ++m_request_id;
    auto exchange =
        std::make_shared<ExchangeImpl>(shared_from_this(), m_request_id, std::move(req));
    m_shared->handler->handle(std::move(exchange));
}

}  // namespace

// Runs the transport's parsing rules over bytes in memory, without a socket, fed in pieces of the
// given size. It stops at the first refusal, at a request that ends the connection, or when the
// input runs out.
ReadRequests read_requests(std::string_view bytes, const HttpLimits& limits, std::size_t piece) {
    // Zero means all at once; the minimum of 1 keeps the piece non-zero for empty input. With a
    // piece of 4, ten bytes arrive as 4, 4 and 2.
    if (piece == 0) piece = std::max<std::size_t>(bytes.size(), 1);
    ReadRequests out;
    beast::flat_buffer buffer;
    std::optional<Parser> parser;
    const auto next = [&] {
        parser.emplace();
        prepare(*parser, limits);
    };
    next();
    bool head_checked = false;
    std::size_t at = 0;
    for (;;) {
        // What is buffered, parsed as the transport's reads do: the head first, then the body.
        beast::error_code ec;
        while (buffer.size() > 0) {
            const std::size_t used = parser->put(buffer.data(), ec);
            buffer.consume(used);
            // Not a failure: the parser wants more than is buffered, so the error is cleared and
            // the outer loop adds the next piece.
            if (ec == bhttp::error::need_more) {
                ec = {};
                break;
            }
            if (ec) break;
            if (parser->is_header_done() && !head_checked) {
                head_checked = true;
                if ((out.refusal = head_refusal(*parser))) return out;
                // By default the parser stops after each part of a message. Eager parsing is
                // turned on after the head check, so a refusal comes before any of the body is
                // parsed.
                parser->eager(true);
            }
            if (parser->is_done()) {
                const bool keep_alive = parser->get().keep_alive();
                out.requests.push_back(to_request(*parser));
                // Bytes after a request that closes the connection are ignored, just as the
                // transport would not read them.
                if (!keep_alive) return out;
                next();
                head_checked = false;
            } else if (used == 0) {
                break;
            }
        }
        if (ec) {
            out.refusal = read_refusal(ec);
            return out;
        }
        if (!parser->is_header_done() && has_bare_lf(buffer)) {
            out.refusal = HttpResponse::error(400, "lines must end in CRLF");
            return out;
        }
        // A request cut off by the end of the input is left out of the result, with no refusal
        // set.
        if (at >= bytes.size()) return out;
        const std::size_t n = std::min(piece, bytes.size() - at);
        auto space = buffer.prepare(n);
        std::memcpy(space.data(), bytes.data() + at, n);
        buffer.commit(n);
        at += n;
    }
}

namespace {

// What a refused connection is told before it is closed, so its client knows to come back
// later rather than seeing the cloud as broken.
const std::string k_full =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
    "Retry-After: 5\r\nContent-Length: 36\r\nConnection: close\r\n\r\n"
    "{\"error\":\"the cloud is full; retry\"}";
const std::string k_address_full =
    "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json; charset=utf-8\r\n"
    "Retry-After: 5\r\nContent-Length: 50\r\nConnection: close\r\n\r\n"
    "{\"error\":\"too many connections from this address\"}";
const std::string k_address_too_fast =
    "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json; charset=utf-8\r\n"
    "Retry-After: 1\r\nContent-Length: 54\r\nConnection: close\r\n\r\n"
    "{\"error\":\"too many new connections from this address\"}";

std::int64_t steady_ms() {
    return steady_ns() / 1000000;
}

// Writes what fits at once (a fresh socket's buffer takes all of it) and closes.
void refuse(tcp::socket& socket, const std::string& answer) {
    beast::error_code ec;
    socket.non_blocking(true, ec);
    if (!ec) socket.write_some(asio::buffer(answer), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

}  // namespace

struct HttpServer::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::vector<std::unique_ptr<Loop>> loops;
    // Declared after loops, as is the timer, so both are destroyed before the io_context they
    // belong to.
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> accept_retry;
    std::vector<std::thread> threads;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    std::size_t next_loop = 0;
    bool running = false;

    void accept() {
        Loop& target = *loops[next_loop];
        next_loop = (next_loop + 1) % loops.size();
        acceptor->async_accept(target.ioc, [this, &target](beast::error_code ec,
                                                           tcp::socket socket) {
            if (shared->stopped.load() || !acceptor->is_open()) return;
            if (ec) {
                // Out of descriptors and the like: pause instead of spinning.
                accept_retry->expires_after(std::chrono::milliseconds(50));
                accept_retry->async_wait([this](beast::error_code) {
                    if (!shared->stopped.load()) accept();
                });
                return;
            }
            beast::error_code peer_ec;
            const auto peer = socket.remote_endpoint(peer_ec);
            if (peer_ec) {
                socket.close(peer_ec);
                return accept();
            }
            // The rate first: a flood of new connections costs an accept and a place in a
            // queue, never a parse or a token check before its turn.
            const AddressKey key = address_key(peer.address());
            const std::string_view key_bytes(reinterpret_cast<const char*>(key.bytes.data()),
                                             key.bytes.size());
            // Past its rate a connection waits its turn, for no longer than a silent one is
            // kept; only one that would wait longer is refused.
            const std::int64_t wait = shared->new_connections->wait_ms(
                key_bytes, steady_ms(), shared->limits.idle_timeout_ms);
            if (wait < 0) {
                refuse(socket, k_address_too_fast);
            } else if (const auto slot = shared->slots->take(key);
                       slot != AddressSlots::Admit::taken) {
                refuse(socket, slot == AddressSlots::Admit::address_full ? k_address_full : k_full);
            } else {
                asio::post(target.ioc, [this, &target, key, wait, s = std::move(socket)]() mutable {
                    std::make_shared<Connection>(std::move(s), shared, target, key)->start(wait);
                });
            }
            accept();
        });
    }
};

HttpServer::HttpServer(HttpLimits limits, HttpHandler& handler, int threads)
    : m(std::make_unique<Impl>()) {
    m->shared->limits = limits;
    m->shared->handler = &handler;
    m->shared->slots =
        std::make_unique<AddressSlots>(limits.max_connections_per_address, limits.max_connections);
    m->shared->new_connections = std::make_unique<RateLimiter>(limits.new_connections_per_address);
    if (threads < 1) threads = 1;
    for (int i = 0; i < threads; ++i) {
        m->loops.push_back(std::make_unique<Loop>());
        m->shared->loops.push_back(m->loops.back().get());
    }
}

HttpServer::~HttpServer() {
    stop();
}

// Binds and listens before creating threads, so a bad address or a busy port is returned as an
// error with nothing running.
Result<std::uint16_t> HttpServer::start(const std::string& host, std::uint16_t port) {
    beast::error_code ec;
    auto address = asio::ip::make_address(host, ec);
    if (ec) return make_error(ErrorKind::invalid, "not an IP address: " + host);
    tcp::endpoint endpoint(address, port);
    m->acceptor.emplace(m->loops[0]->ioc);
    m->accept_retry.emplace(m->loops[0]->ioc);
    m->acceptor->open(endpoint.protocol(), ec);
    if (!ec) m->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) m->acceptor->bind(endpoint, ec);
    if (!ec) m->acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        m->acceptor.reset();
        return make_error(ErrorKind::io, "cannot listen on " + host + ":" + std::to_string(port) +
                                             ": " + ec.message());
    }
    // Asked of the socket rather than taken from the argument: with port 0 the system picks a free
    // port, and the caller needs to learn which.
    const std::uint16_t bound = m->acceptor->local_endpoint().port();
    m->accept();
    for (auto& loop : m->loops) {
        // Without the guard, run() would return at once on a loop with no connections yet, and its
        // thread would end.
        m->guards.push_back(asio::make_work_guard(loop->ioc));
        m->threads.emplace_back([l = loop.get()] {
            pthread_setname_np(pthread_self(), "cloud-http");
            l->ioc.run();
        });
    }
    m->running = true;
    return bound;
}

// Returns after the loop threads have ended, so it must not be called from one of them, which
// would be joining itself. A second call, or one without a successful start(), does nothing.
void HttpServer::stop() {
    if (!m->running) return;
    m->running = false;
    m->shared->stopped.store(true);
    // Each loop closes its own connections on its own thread, then stops.
    for (std::size_t i = 0; i < m->loops.size(); ++i) {
        Loop* loop = m->loops[i].get();
        asio::post(loop->ioc, [this, loop, i] {
            if (i == 0) {
                beast::error_code ec;
                m->acceptor->close(ec);
                m->accept_retry->cancel();
            }
            // Strong references are gathered under the lock and used after it, because close_now()
            // may run a callback and a connection's destructor takes the same mutex.
            std::vector<std::shared_ptr<Connection>> alive;
            {
                std::lock_guard lock(loop->mutex);
                for (auto& [ptr, weak] : loop->conns) {
                    if (auto c = weak.lock()) alive.push_back(std::move(c));
                }
            }
            for (auto& c : alive) c->close_now();
            // Makes run() return even though the work guard is still held; callbacks not yet run
            // are left for the io_context's destructor to free.
            loop->ioc.stop();
        });
    }
    for (auto& t : m->threads) t.join();
    m->threads.clear();
    m->guards.clear();
}

std::size_t HttpServer::connection_count() const {
    return m->shared->count.load();
}

std::int64_t HttpServer::queued_bytes() const {
    return m->shared->queued.load();
}

}  // namespace tavrik::server
