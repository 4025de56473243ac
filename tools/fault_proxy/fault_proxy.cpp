// The fault proxy: one coroutine per client connection on one event-loop thread.
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include "tools/fault_proxy/fault_proxy.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tavrik::fault_proxy {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
template <class T>
using awaitable = asio::awaitable<T>;

namespace {

constexpr std::size_t k_max_head = 64u << 10;
constexpr std::uint64_t k_max_body = 64u << 20;
constexpr std::string_view k_own_prefix = "/__proxy/";

auto with(error_code& ec) {
    return asio::redirect_error(asio::use_awaitable, ec);
}

bool is_event_stream(std::string_view content_type) {
    return content_type.find("text/event-stream") != std::string_view::npos;
}

std::string_view view(beast::string_view s) {
    return {s.data(), s.size()};
}

// An answer of the proxy's own.
http::response<http::string_body> own_answer(http::status status, std::string body,
                                             bool keep_alive) {
    http::response<http::string_body> res{status, 11};
    res.set(http::field::content_type, "application/json");
    res.body() = std::move(body);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    return res;
}

// Closes with a reset, so the peer sees the connection fail rather than end.
void reset(tcp::socket& socket) {
    error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

void finish(tcp::socket& socket) {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

}  // namespace

std::string ProxyCounts::json() const {
    char text[512];
    std::snprintf(
        text, sizeof text,
        "{\"requests\":%llu,\"forwarded\":%llu,\"refused\":%llu,\"unavailable\":%llu,"
        "\"dropped_answers\":%llu,\"cut_streams\":%llu,\"target_errors\":%llu,"
        "\"faults\":%llu}",
        static_cast<unsigned long long>(requests), static_cast<unsigned long long>(forwarded),
        static_cast<unsigned long long>(refused), static_cast<unsigned long long>(unavailable),
        static_cast<unsigned long long>(dropped_answers),
        static_cast<unsigned long long>(cut_streams),
        static_cast<unsigned long long>(target_errors), static_cast<unsigned long long>(faults()));
    return text;
}

struct FaultProxy::Impl {
    struct Session {
        explicit Session(tcp::socket s) : client(std::move(s)), upstream(client.get_executor()) {}
        tcp::socket client;
        tcp::socket upstream;
        beast::flat_buffer client_buffer;
        beast::flat_buffer upstream_buffer;
    };

    ProxyOptions options;
    FaultPlan plan;
    tcp::endpoint target;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::uint16_t port = 0;
    std::mutex stop_mutex;
    bool stopped = false;
    // Open sessions, touched only on the loop's thread.
    std::list<std::weak_ptr<Session>> sessions;

    std::atomic<std::uint64_t> requests{0}, forwarded{0}, refused{0}, unavailable{0},
        dropped_answers{0}, cut_streams{0}, target_errors{0};

    explicit Impl(ProxyOptions o)
        : options(std::move(o)),
          plan(options.share, options.seed, options.kinds, options.cut_max_events) {}

    void count(Fault fault) {
        switch (fault) {
            case Fault::refuse:
                ++refused;
                break;
            case Fault::unavailable:
                ++unavailable;
                break;
            case Fault::drop_answer:
                ++dropped_answers;
                break;
            case Fault::cut_stream:
                ++cut_streams;
                break;
            case Fault::none:
                break;
        }
    }

    ProxyCounts snapshot() const {
        ProxyCounts c;
        c.requests = requests.load();
        c.forwarded = forwarded.load();
        c.refused = refused.load();
        c.unavailable = unavailable.load();
        c.dropped_answers = dropped_answers.load();
        c.cut_streams = cut_streams.load();
        c.target_errors = target_errors.load();
        return c;
    }

    void close_all() {
        error_code ignored;
        acceptor.close(ignored);
        for (auto& weak : sessions) {
            if (auto s = weak.lock()) {
                finish(s->client);
                finish(s->upstream);
            }
        }
        sessions.clear();
    }

    awaitable<void> accept_loop() {
        for (;;) {
            error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(with(ec));
            if (ec) {
                if (!acceptor.is_open()) co_return;
                continue;  // a client that went before it was taken, or out of descriptors
            }
            socket.set_option(tcp::no_delay(true), ec);
            auto session = std::make_shared<Session>(std::move(socket));
            sessions.remove_if([](const std::weak_ptr<Session>& w) { return w.expired(); });
            sessions.push_back(session);
            asio::co_spawn(io, serve(session), asio::detached);
        }
    }

    awaitable<void> write_own(Session& s, http::response<http::string_body> res) {
        error_code ec;
        const bool keep = res.keep_alive();
        co_await http::async_write(s.client, res, with(ec));
        if (ec || !keep) finish(s.client);
    }

    http::response<http::string_body> serve_own(const http::request<http::string_body>& req,
                                                bool keep_alive) {
        const std::string_view target = view(req.target());
        if (target == "/__proxy/stats" && req.method() == http::verb::get)
            return own_answer(http::status::ok, snapshot().json(), keep_alive);
        if (target == "/__proxy/share" && req.method() == http::verb::put) {
            char* end = nullptr;
            const double share = std::strtod(req.body().c_str(), &end);
            if (end != req.body().c_str() && share >= 0.0 && share <= 1.0) {
                plan.set_share(share);
                return own_answer(http::status::ok, "{\"share\":" + req.body() + "}", keep_alive);
            }
            return own_answer(http::status::bad_request, "{\"error\":\"a share from 0 to 1\"}",
                              keep_alive);
        }
        return own_answer(http::status::not_found, "{\"error\":\"no such proxy endpoint\"}",
                          keep_alive);
    }

    using Head = std::optional<http::response_parser<http::empty_body>>;

    // Sends `req` on the session's connection to the target (opened when needed) and reads
    // the answer's head into `head`; a reused connection the target had closed is opened
    // again once.
    awaitable<bool> forward(Session& s, http::request<http::string_body>& req, Head& head) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            head.emplace();
            head->header_limit(k_max_head);
            if (req.method() == http::verb::head) head->skip(true);
            const bool reused = s.upstream.is_open();
            error_code ec;
            if (!reused) {
                s.upstream_buffer.clear();
                co_await s.upstream.async_connect(target, with(ec));
                if (ec) {
                    finish(s.upstream);
                    co_return false;
                }
                s.upstream.set_option(tcp::no_delay(true), ec);
            }
            co_await http::async_write(s.upstream, req, with(ec));
            if (!ec)
                co_await http::async_read_header(s.upstream, s.upstream_buffer, *head, with(ec));
            if (!ec) co_return true;
            finish(s.upstream);
            // Nothing came back on a connection the target may have closed while idle: the
            // request was not taken, so it goes once more on a fresh connection.
            if (!reused || head->got_some()) co_return false;
        }
        co_return false;
    }

    // Ends the session's target connection when the client goes, so a relayed stream stops.
    awaitable<void> watch_client(std::shared_ptr<Session> s) {
        char byte[64];
        for (;;) {
            error_code ec;
            co_await s->client.async_read_some(asio::buffer(byte), with(ec));
            if (ec) break;
        }
        finish(s->upstream);
    }

    awaitable<void> relay_stream(std::shared_ptr<Session> s,
                                 http::response_parser<http::empty_body>& head, Decision d) {
        if (d.fault == Fault::drop_answer) {
            // The watch is open at the target; its client never hears of it.
            count(d.fault);
            finish(s->client);
            finish(s->upstream);
            co_return;
        }
        const auto& h = head.get();
        std::string out = "HTTP/1.1 " + std::to_string(h.result_int()) + " " +
                          std::string(view(h.reason())) + "\r\n";
        for (const auto& field : h) {
            if (field.name() == http::field::content_length ||
                field.name() == http::field::transfer_encoding ||
                field.name() == http::field::connection)
                continue;
            out += std::string(view(field.name_string())) + ": " +
                   std::string(view(field.value())) + "\r\n";
        }
        out += "Transfer-Encoding: chunked\r\n\r\n";
        error_code ec;
        co_await asio::async_write(s->client, asio::buffer(out), with(ec));
        if (ec) {
            finish(s->upstream);
            co_return;
        }
        asio::co_spawn(io, watch_client(s), asio::detached);

        http::response_parser<http::buffer_body> body{std::move(head)};
        body.body_limit(boost::none);
        char piece[16384];
        int events = 0;
        char last = 0;
        bool cut = false;
        while (!body.is_done() && !cut) {
            body.get().body().data = piece;
            body.get().body().size = sizeof piece;
            co_await http::async_read_some(s->upstream, s->upstream_buffer, body, with(ec));
            if (ec == http::error::need_buffer) ec = {};
            if (ec) break;
            std::size_t n = sizeof piece - body.get().body().size;
            if (d.fault == Fault::cut_stream) {
                for (std::size_t i = 0; i < n; ++i) {
                    const bool end_of_event = piece[i] == '\n' && last == '\n';
                    last = end_of_event ? 0 : piece[i];
                    if (end_of_event && ++events == d.cut_after) {
                        n = i + 1;
                        cut = true;
                        break;
                    }
                }
            }
            if (n == 0) continue;
            char size_line[32];
            const int len = std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
            const std::array<asio::const_buffer, 3> chunk = {
                asio::buffer(size_line, static_cast<std::size_t>(len)), asio::buffer(piece, n),
                asio::buffer("\r\n", 2)};
            co_await asio::async_write(s->client, chunk, with(ec));
            if (ec) break;
        }
        if (cut) {
            count(d.fault);
        } else if (!ec && body.is_done()) {
            co_await asio::async_write(s->client, asio::buffer("0\r\n\r\n", 5), with(ec));
        }
        finish(s->client);
        finish(s->upstream);
    }

    // Sends the head and half the body of `res`, then closes.
    awaitable<void> cut_answer(Session& s, http::response<http::string_body>& res) {
        const std::size_t half = res.body().size() / 2;
        res.content_length(res.body().size());
        http::response_serializer<http::string_body> serializer{res};
        error_code ec;
        co_await http::async_write_header(s.client, serializer, with(ec));
        if (!ec)
            co_await asio::async_write(s.client, asio::buffer(res.body().data(), half), with(ec));
        finish(s.client);
    }

    awaitable<void> serve(std::shared_ptr<Session> s) {
        for (;;) {
            error_code ec;
            http::request_parser<http::empty_body> head;
            head.header_limit(k_max_head);
            co_await http::async_read_header(s->client, s->client_buffer, head, with(ec));
            if (ec) break;
            const bool own =
                view(head.get().target()).substr(0, k_own_prefix.size()) == k_own_prefix;
            Decision d;
            if (!own) {
                ++requests;
                d = plan.next();
            }
            if (d.fault == Fault::refuse) {
                count(d.fault);
                reset(s->client);
                break;
            }
            if (beast::iequals(head.get()[http::field::expect], "100-continue")) {
                static const std::string k_continue = "HTTP/1.1 100 Continue\r\n\r\n";
                co_await asio::async_write(s->client, asio::buffer(k_continue), with(ec));
                if (ec) break;
            }
            http::request_parser<http::string_body> whole{std::move(head)};
            whole.body_limit(k_max_body);
            co_await http::async_read(s->client, s->client_buffer, whole, with(ec));
            if (ec) break;
            http::request<http::string_body> req = whole.release();
            const bool keep = req.keep_alive() && options.keep_alive;

            if (own) {
                co_await write_own(*s, serve_own(req, keep));
                if (!keep) break;
                continue;
            }
            if (d.fault == Fault::unavailable) {
                count(d.fault);
                co_await write_own(
                    *s, own_answer(http::status::service_unavailable,
                                   "{\"error\":\"the fault proxy answers 503 (injected)\"}", keep));
                if (!keep) break;
                continue;
            }

            req.erase(http::field::expect);
            Head rhead;
            if (!co_await forward(*s, req, rhead)) {
                ++target_errors;
                co_await write_own(
                    *s,
                    own_answer(http::status::bad_gateway,
                               "{\"error\":\"the fault proxy cannot reach its target\"}", keep));
                if (!keep) break;
                continue;
            }
            ++forwarded;
            if (is_event_stream(view(rhead->get()[http::field::content_type]))) {
                co_await relay_stream(s, *rhead, d);
                break;
            }
            http::response_parser<http::string_body> answer{std::move(*rhead)};
            answer.body_limit(k_max_body);
            co_await http::async_read(s->upstream, s->upstream_buffer, answer, with(ec));
            if (ec) {
                ++target_errors;
                finish(s->upstream);
                co_await write_own(
                    *s, own_answer(http::status::bad_gateway,
                                   "{\"error\":\"the target's answer broke off\"}", false));
                break;
            }
            http::response<http::string_body> res = answer.release();
            if (!res.keep_alive()) finish(s->upstream);
            if (d.fault == Fault::drop_answer) {
                count(d.fault);
                finish(s->client);
                break;
            }
            if (d.fault == Fault::cut_stream) {
                count(d.fault);
                co_await cut_answer(*s, res);
                break;
            }
            res.keep_alive(keep);
            co_await http::async_write(s->client, res, with(ec));
            if (ec || !keep) break;
        }
        finish(s->client);
        finish(s->upstream);
    }
};

FaultProxy::FaultProxy() = default;

FaultProxy::~FaultProxy() {
    stop();
}

std::unique_ptr<FaultProxy> FaultProxy::start(ProxyOptions options, std::string* error) {
    std::unique_ptr<FaultProxy> proxy(new FaultProxy());
    proxy->m = std::make_unique<Impl>(std::move(options));
    Impl& p = *proxy->m;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<FaultProxy>();
    };
    error_code ec;
    tcp::resolver resolver(p.io);
    auto targets =
        resolver.resolve(p.options.target_host, std::to_string(p.options.target_port), ec);
    if (ec || targets.empty())
        return fail("cannot resolve the target " + p.options.target_host + ": " + ec.message());
    p.target = targets.begin()->endpoint();
    const auto address = asio::ip::make_address(p.options.host, ec);
    if (ec) return fail("not an address to listen on: " + p.options.host);
    const tcp::endpoint at{address, p.options.port};
    p.acceptor.open(at.protocol(), ec);
    if (!ec) p.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) p.acceptor.bind(at, ec);
    if (!ec) p.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return fail("cannot listen on " + p.options.host + ":" + std::to_string(p.options.port) +
                    ": " + ec.message());
    p.port = p.acceptor.local_endpoint().port();
    asio::co_spawn(p.io, p.accept_loop(), asio::detached);
    p.thread = std::thread([&p] { p.io.run(); });
    return proxy;
}

std::uint16_t FaultProxy::port() const {
    return m->port;
}

std::string FaultProxy::url() const {
    return "http://" + m->options.host + ":" + std::to_string(m->port);
}

ProxyCounts FaultProxy::counts() const {
    return m->snapshot();
}

void FaultProxy::set_share(double share) {
    m->plan.set_share(share);
}

void FaultProxy::stop() {
    if (!m) return;
    {
        std::lock_guard lock(m->stop_mutex);
        if (m->stopped) return;
        m->stopped = true;
    }
    // With the acceptor and every connection closed the coroutines end and the loop runs out.
    asio::post(m->io, [impl = m.get()] { impl->close_all(); });
    if (m->thread.joinable()) m->thread.join();
}

}  // namespace tavrik::fault_proxy
