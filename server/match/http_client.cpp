// The HTTP client's transport: Boost.Beast on one Asio event loop. The only translation unit
// of the matchmaker that includes Beast.
#include "server/match/http_client.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/request_parse.h"

namespace tavrik::server::match {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

// Sends HTTP requests and reads event streams over plain TCP, with all socket work on one
// event-loop thread. Callers build an operation and post it to the loop; an exchange takes an idle
// connection or opens one, writes, reads and gives the connection back, while a stream keeps its
// own connection and cuts the body into frames. Each operation holds itself alive through its
// handlers and ends by reporting a result or an error. The create function must succeed before any
// call, and stop closes the sockets, lets pending operations finish and joins the thread.
std::string_view ClientResponse::header(std::string_view lower_name) const {
    for (const auto& h : headers) {
        if (h.name == lower_name) return h.value;
    }
    return {};
}

// An empty body is parsed as null, so it gives a JSON null and not a parse error; callers still
// have to check for an object.
Result<nlohmann::json> json_body(const ClientResponse& response) {
    return parse_json(
        response.body.empty() ? std::string_view("null") : std::string_view(response.body), 64);
}

namespace {

// Header names are stored in lower case through this, which is what lets the header lookup compare
// names exactly. The unsigned char cast is needed because tolower is undefined for negative
// values.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One TCP connection with its read buffer.
struct Conn {
    explicit Conn(asio::io_context& io) : stream(io) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
};

}  // namespace

// Everything below runs on the loop's one thread, except the entry points, which post to it.
struct HttpClient::Impl : std::enable_shared_from_this<HttpClient::Impl> {
    // These four are filled in by create before the thread starts and only read afterwards, so
    // they need no lock.
    ClientOptions options;
    std::string base;
    std::string host_header;
    tcp::resolver::results_type endpoints;

    // Declared before the idle connections so that it is destroyed after them; their sockets refer
    // to it.
    asio::io_context io{1};
    // Keeps the loop running while there is nothing to do. Releasing it is what lets the thread
    // end.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::atomic<bool> stopped{false};
    std::mutex stop_mutex;  // one stop() at a time
    std::mutex post_mutex;  // nothing is posted once stopped is set, so every op runs

    // Loop thread only.
    std::deque<std::unique_ptr<Conn>> idle;
    // Plain pointers: the operation owns the connection and must erase it here before releasing
    // it. A connection is never both busy and idle.
    std::unordered_set<Conn*> busy;  // sockets to close on stop

    bhttp::request<bhttp::string_body> build(const HttpRequest& request) {
        bhttp::request<bhttp::string_body> r;
        r.version(11);
        const bhttp::verb verb = bhttp::string_to_verb(request.method);
        // Setting the unknown verb would throw, so an unrecognised method is passed on as text.
        if (verb == bhttp::verb::unknown)
            r.method_string(request.method);
        else
            r.method(verb);
        r.target(request.target);
        r.set(bhttp::field::host, host_header);
        // Setting replaces a field of the same name, so the last duplicate wins and a Host given
        // by the caller overrides the default.
        for (const auto& h : request.headers) r.set(h.name, h.value);
        r.body() = request.body;
        r.keep_alive(true);
        // Derives Content-Length from the body, so it has to come after the body is set.
        r.prepare_payload();
        return r;
    }

    void close_conn(Conn& c) {
        beast::error_code ec;
        // Errors are ignored because the peer may have gone already. Closing makes pending reads
        // and writes complete with an error, which is how stop and a stream's close end them.
        c.stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        c.stream.socket().close(ec);
    }

    // One request/answer exchange.
    struct Op : std::enable_shared_from_this<Op> {
        // Declared first and so destroyed last, after the connection whose socket depends on the
        // loop inside it.
        std::shared_ptr<Impl> impl;
        // Kept for the whole exchange: the asynchronous write reads from it, and a retry sends it
        // again.
        bhttp::request<bhttp::string_body> req;
        std::function<void(Result<ClientResponse>)> done;
        std::unique_ptr<Conn> conn;
        bool reused = false;
        bool retried = false;
        std::optional<bhttp::response_parser<bhttp::string_body>> parser;

        void finish(Result<ClientResponse> r) {
            if (conn) impl->busy.erase(conn.get());
            // Taking the callback out and clearing the member first means a second finish cannot
            // call it again.
            auto cb = std::move(done);
            done = nullptr;
            if (cb) cb(std::move(r));
        }

        void fail(const char* what, beast::error_code ec) {
            if (conn) {
                impl->busy.erase(conn.get());
                impl->close_conn(*conn);
            }
            // A reused connection the cloud had already closed: nothing of the answer came.
            const bool nothing_read = !parser || !parser->got_some();
            // One retry at most, and only while no byte of an answer has come. On a fresh
            // connection the error is reported at once.
            if (reused && !retried && nothing_read && !impl->stopped.load()) {
                retried = true;
                conn.reset();
                return start();
            }
            conn.reset();
            finish(make_error(ErrorKind::network, std::string(what) + ": " + ec.message()));
        }

        void start() {
            if (impl->stopped.load())
                return finish(make_error(ErrorKind::network, "the client is stopped"));
            // A retry skips the idle list, since other idle connections may be just as stale. The
            // most recently parked one is taken first.
            if (!retried && !impl->idle.empty()) {
                conn = std::move(impl->idle.back());
                impl->idle.pop_back();
                reused = true;
                impl->busy.insert(conn.get());
                return send();
            }
            reused = false;
            conn = std::make_unique<Conn>(impl->io);
            impl->busy.insert(conn.get());
            conn->stream.expires_after(std::chrono::milliseconds(impl->options.connect_timeout_ms));
            conn->stream.async_connect(
                impl->endpoints,
                [self = shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
                    if (ec) return self->fail("connect", ec);
                    beast::error_code ignore;
                    // Turns off Nagle's algorithm so small requests go out without delay; failing
                    // to set it is harmless.
                    self->conn->stream.socket().set_option(tcp::no_delay(true), ignore);
                    self->send();
                });
        }

        void send() {
            // A response parser serves a single message, so each attempt gets a new one.
            parser.emplace();
            parser->body_limit(impl->options.max_body_bytes);
            // One deadline covers both the write and the read, and replaces the connect deadline.
            conn->stream.expires_after(std::chrono::milliseconds(impl->options.request_timeout_ms));
            bhttp::async_write(
                conn->stream, req, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    if (ec) return self->fail("write", ec);
                    bhttp::async_read(self->conn->stream, self->conn->buffer, *self->parser,
                                      [self](beast::error_code rec, std::size_t) {
                                          if (rec) return self->fail("read", rec);
                                          self->answered();
                                      });
                });
        }

        void answered() {
            auto& msg = parser->get();
            ClientResponse out;
            out.status = static_cast<int>(msg.result_int());
            for (const auto& field : msg) {
                out.headers.push_back(
                    Header{lower(field.name_string()), std::string(field.value())});
            }
            out.body = std::move(msg.body());
            const bool keep = msg.keep_alive();
            impl->busy.erase(conn.get());
            // After stop has begun a connection must not be parked, because the idle list may
            // already have been emptied. One beyond max_idle is closed as well.
            if (keep && !impl->stopped.load() && impl->idle.size() < impl->options.max_idle) {
                conn->stream.expires_never();
                impl->idle.push_back(std::move(conn));
            } else {
                impl->close_conn(*conn);
                conn.reset();
            }
            finish(std::move(out));
        }
    };

    // One event stream on a connection of its own.
    struct StreamOp : ClientStream, std::enable_shared_from_this<StreamOp> {
        std::shared_ptr<Impl> impl;
        bhttp::request<bhttp::string_body> req;
        StreamHandlers handlers;
        std::unique_ptr<Conn> conn;
        std::optional<bhttp::response_parser<bhttp::buffer_body>> parser;
        std::array<char, 8192> chunk{};
        std::string text;  // bytes of the body not yet split into frames
        int status = 0;
        // Set by close from any thread, whereas ended is only about reporting the end once.
        std::atomic<bool> closed{false};
        bool ended = false;

        void close() override {
            if (closed.exchange(true)) return;
            // The socket belongs to the loop thread, so closing it is posted there. If the loop
            // refuses, stop is closing the busy sockets itself.
            impl->post([self = shared_from_this()] {
                if (self->conn) self->impl->close_conn(*self->conn);
            });
        }

        void end(Error error) {
            if (ended) return;
            ended = true;
            if (conn) {
                impl->busy.erase(conn.get());
                impl->close_conn(*conn);
            }
            // A stream the caller closed ends silently; on_end reports only ends the caller did
            // not ask for.
            if (!closed.load() && handlers.on_end) handlers.on_end(std::move(error));
        }

        void start() {
            if (impl->stopped.load() || closed.load()) {
                return end(make_error(ErrorKind::network, "the client is stopped"));
            }
            conn = std::make_unique<Conn>(impl->io);
            impl->busy.insert(conn.get());
            conn->stream.expires_after(std::chrono::milliseconds(impl->options.connect_timeout_ms));
            conn->stream.async_connect(impl->endpoints, [self = shared_from_this()](
                                                            beast::error_code ec,
                                                            const tcp::endpoint&) {
                if (ec)
                    return self->end(make_error(ErrorKind::network, "connect: " + ec.message()));
                // This deadline covers the write and the answer's head, and for a status other
                // than 200 the body too.
                self->conn->stream.expires_after(
                    std::chrono::milliseconds(self->impl->options.request_timeout_ms));
                bhttp::async_write(
                    self->conn->stream, self->req, [self](beast::error_code wec, std::size_t) {
                        if (wec)
                            return self->end(
                                make_error(ErrorKind::network, "write: " + wec.message()));
                        self->read_head();
                    });
            });
        }

        void read_head() {
            parser.emplace();
            // An event stream can run without end, so Beast's default body limit would cut it off.
            parser->body_limit(boost::none);
            bhttp::async_read_header(
                conn->stream, conn->buffer, *parser,
                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    if (ec)
                        return self->end(make_error(ErrorKind::network, "read: " + ec.message()));
                    self->status = static_cast<int>(self->parser->get().result_int());
                    // An open stream is quiet between keep-alives; only an error answer is timed.
                    if (self->status == 200) self->conn->stream.expires_never();
                    self->read_body();
                });
        }

        void read_body() {
            if (parser->is_done()) return finished();
            parser->get().body().data = chunk.data();
            parser->get().body().size = chunk.size();
            // read_some hands over what has arrived; a full read would wait for the buffer to fill.
            bhttp::async_read_some(
                conn->stream, conn->buffer, *parser,
                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    // With a buffer body this means only that the chunk is full, so reading goes
                    // on with the space offered again.
                    if (ec == bhttp::error::need_buffer) ec = {};
                    if (ec)
                        return self->end(make_error(ErrorKind::network, "stream: " + ec.message()));
                    // The parser leaves the unused space in size: 7992 left of 8192 means 200
                    // bytes arrived.
                    const std::size_t got = self->chunk.size() - self->parser->get().body().size;
                    self->take(std::string_view(self->chunk.data(), got));
                    self->read_body();
                });
        }

        void take(std::string_view bytes) {
            if (status != 200) {
                // An error answer is kept only for the message in finished, up to 4096 bytes; the
                // rest is read and dropped.
                if (text.size() < 4096) text.append(bytes.substr(0, 4096 - text.size()));
                return;
            }
            for (char c : bytes) {
                // Dropping carriage returns lets one search find the blank line for both line
                // endings. From "data: a\r\n\r\nda" the frame "data: a" is delivered and "da"
                // waits for more bytes.
                if (c != '\r') text.push_back(c);
            }
            std::size_t at;
            while ((at = text.find("\n\n")) != std::string::npos) {
                const std::string frame = text.substr(0, at);
                text.erase(0, at + 2);
                // Checked for each frame because a handler may call close, after which the frames
                // still in the text must not be delivered.
                if (closed.load()) return;
                if (handlers.on_frame && !frame.empty()) handlers.on_frame(frame);
            }
        }

        void finished() {
            // Even an orderly end of a 200 stream is reported as an error, since the caller
            // expects it to stay open.
            if (status == 200) return end(make_error(ErrorKind::network, "the stream ended"));
            end(make_error(status == 401 ? ErrorKind::auth : ErrorKind::network,
                           "HTTP " + std::to_string(status) + ": " + text));
        }
    };

    // Posts `fn` to the loop; false (and nothing posted) once stopped.
    template <class Fn>
    bool post(Fn&& fn) {
        // Checking and posting under one lock keeps stop from slipping in between, which could
        // leave an operation on a loop that has finished.
        std::lock_guard lock(post_mutex);
        if (stopped.load()) return false;
        asio::post(io, std::forward<Fn>(fn));
        return true;
    }

    void stop() {
        // A second caller waits here until the first has joined the thread, then returns at once.
        // Because of that join, stop must not be called from a callback on the loop thread.
        std::lock_guard lock(stop_mutex);
        {
            std::lock_guard post_lock(post_mutex);
            if (stopped.exchange(true)) return;
        }
        // Posted directly, since post refuses work from now on. Closing only queues the completion
        // handlers, so the busy set does not change while it is being walked.
        asio::post(io, [this] {
            for (auto& c : idle) close_conn(*c);
            idle.clear();
            for (Conn* c : busy) close_conn(*c);
        });
        // Without the guard the loop returns once the aborted operations have run their callbacks,
        // so join waits for those callbacks.
        work.reset();
        if (thread.joinable()) thread.join();
    }
};

HttpClient::HttpClient() : m(std::make_shared<Impl>()) {}

// Destroying a std::thread that is still joinable would terminate the program, so the loop is
// stopped first.
HttpClient::~HttpClient() {
    stop();
}

Result<std::unique_ptr<HttpClient>> HttpClient::create(std::string_view base_url,
                                                       ClientOptions options) {
    constexpr std::string_view scheme = "http://";
    if (base_url.substr(0, scheme.size()) != scheme) {
        return make_error(ErrorKind::invalid,
                          "only http:// addresses are supported: " + std::string(base_url));
    }
    std::string_view rest = base_url.substr(scheme.size());
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const auto colon = rest.rfind(':');
    if (rest.empty() || rest.find('/') != std::string_view::npos ||
        colon == std::string_view::npos) {
        return make_error(ErrorKind::invalid,
                          "expected http://host:port, got " + std::string(base_url));
    }
    const std::string host(rest.substr(0, colon));
    const std::string port(rest.substr(colon + 1));
    std::unique_ptr<HttpClient> client(new HttpClient());
    Impl& impl = *client->m;
    impl.options = options;
    impl.base = std::string(scheme) + std::string(rest);
    impl.host_header = std::string(rest);
    beast::error_code ec;
    tcp::resolver resolver(impl.io);
    // Resolved once, blocking the caller; every later connection uses these endpoints, so a
    // changed address needs a new client.
    impl.endpoints = resolver.resolve(host, port, ec);
    if (ec) return make_error(ErrorKind::network, "cannot resolve " + host + ": " + ec.message());
    // Must precede the thread, or run could find no work and return immediately.
    impl.work.emplace(impl.io.get_executor());
    // The reference stays valid because the destructor joins this thread before releasing the
    // Impl.
    impl.thread = std::thread([&impl] { impl.io.run(); });
    return client;
}

void HttpClient::request(HttpRequest request, std::function<void(Result<ClientResponse>)> done) {
    auto op = std::make_shared<Impl::Op>();
    op->impl = m;
    op->req = m->build(request);
    op->done = std::move(done);
    // On a stopped client done runs on the caller's thread, before request returns.
    if (!m->post([op] { op->start(); }))
        op->finish(make_error(ErrorKind::network, "the client is stopped"));
}

std::shared_ptr<ClientStream> HttpClient::stream(HttpRequest request, StreamHandlers handlers) {
    // Added last, so it replaces an Accept header the caller may have set.
    request.headers.push_back(Header{"Accept", "text/event-stream"});
    auto op = std::make_shared<Impl::StreamOp>();
    op->impl = m;
    op->req = m->build(request);
    op->handlers = std::move(handlers);
    // When refused, on_end runs before the caller has the returned stream, so a handler must not
    // rely on having it.
    if (!m->post([op] { op->start(); })) {
        op->ended = true;
        if (op->handlers.on_end)
            op->handlers.on_end(make_error(ErrorKind::network, "the client is stopped"));
    }
    return op;
}

void HttpClient::stop() {
    m->stop();
}

const std::string& HttpClient::base_url() const {
    return m->base;
}

}  // namespace tavrik::server::match
