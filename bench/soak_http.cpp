// Soak driver's wire: the game's requests built as net/ builds them and written as libcurl
// writes them, connecting from a player's source address, HTTP/1.1 answers with a length or
// chunked, and event streams read by the game's own parser.
#include "bench/soak_http.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <strings.h>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "net/tree_path.h"
#include "protocol/cloud.h"
#include "protocol/path.h"

namespace tavrik::bench {

namespace wire {

namespace {

const std::pair<std::string, std::string> k_json_type{"Content-Type", "application/json"};

// `path` must split into segments the tree accepts, since the value is read right after the
// assert. The result carries no query; callers append their own.
std::string tree_target(std::string_view path) {
    auto segments = net::split_path(path);
    assert(segments.ok() && "a soak player asked for a path the tree refuses: fix the player");
    return net::rest_url("", segments.value());
}

// Returns the auth parameter without a leading "?" or "&", so callers place the separator. An
// empty token gives an empty string, which makes the request anonymous. Encoding keeps a reserved
// character in the token from ending the parameter early.
std::string auth_query(const std::string& token) {
    return token.empty()
               ? std::string()
               : std::string(protocol::k_param_auth) + "=" + protocol::percent_encode(token);
}

}  // namespace

SoakRequest sign_up() {
    return {
        "POST", std::string(protocol::k_sign_up), {k_json_type}, R"({"returnSecureToken":true})"};
}

SoakRequest write_node(std::string_view path, std::string json, const std::string& token) {
    std::string query = auth_query(token);
    // "&" joins the two parameters only when a token came first; without one, the print parameter
    // directly follows the "?" added below, so the "?" here is unconditional.
    query += (query.empty() ? "" : "&") + std::string(protocol::k_param_print) + "=silent";
    return {"PUT", tree_target(path) + "?" + query, {k_json_type}, std::move(json)};
}

SoakRequest write_text(std::string_view path, std::string_view text, const std::string& token) {
    // The text travels as a JSON string, quoted and escaped by the library. The replace handler
    // substitutes invalid UTF-8, where the default handler would throw.
    return write_node(path,
                      nlohmann::json(std::string(text))
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                      token);
}

SoakRequest watch(std::string_view path, const std::string& token) {
    const std::string query = auth_query(token);
    SoakRequest r{"GET",
                  tree_target(path) + (query.empty() ? "" : "?" + query),
                  {{"Accept", std::string(protocol::k_event_stream_type)}},
                  {}};
    // The flag makes SoakConn read the answer as an open-ended run of events and keeps the
    // connection from counting as busy.
    r.stream = true;
    return r;
}

SoakRequest register_push(const std::string& token) {
    return {"POST",
            std::string(protocol::k_push_register),
            {k_json_type, {std::string(protocol::k_header_authorization), "Bearer " + token}},
            nlohmann::json::object().dump()};
}

SoakRequest push_stream(const std::string& device_token) {
    SoakRequest r{
        "GET",
        std::string(protocol::k_push_stream) + "?token=" + protocol::percent_encode(device_token),
        {{"Accept", std::string(protocol::k_event_stream_type)}},
        {}};
    r.stream = true;
    return r;
}

SoakRequest post_json(std::string target, std::string body) {
    return {"POST", std::move(target), {k_json_type}, std::move(body)};
}

std::string bytes(const SoakRequest& r, const std::string& host) {
    // libcurl's own lines first (its Accept only where the request names none), then the
    // request's, then the length of a body sent with CURLOPT_POSTFIELDS (every method but GET
    // and DELETE); the transport turns "Expect: 100-continue" off.
    std::string out = r.method + " " + r.target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // Header names are case-insensitive, so "accept" in the request also suppresses the default
    // line; two Accept lines would otherwise go out.
    bool accept = false;
    for (const auto& [name, value] : r.headers)
        accept = accept || ::strcasecmp(name.c_str(), "Accept") == 0;
    if (!accept) out += "Accept: */*\r\n";
    out += "Accept-Encoding: deflate, gzip, br, zstd\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    if (r.method != "GET" && r.method != "DELETE")
        out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    // The extra CRLF is the blank line that ends the head; parse() looks for the same mark in
    // answers.
    return out + "\r\n" + r.body;
}

}  // namespace wire

namespace {

// The value of header `name` (lower case) in `head`, or "".
std::string header_value(const std::string& head, const char* name) {
    std::size_t at = 0;
    // The search starts at the first CRLF, which skips the status line. After a line that doesn't
    // match, `at` stands at that line's start, so the next find reaches its end and the loop moves
    // on by one line.
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const std::size_t colon = head.find(':', at);
        const std::size_t end = head.find("\r\n", at);
        if (colon == std::string::npos || (end != std::string::npos && colon > end)) continue;
        // The comparison covers only the characters before the colon, so the length check is
        // needed too: a header named "Content" would otherwise match "content-length" on its first
        // 7 characters.
        if (::strncasecmp(head.c_str() + at, name, colon - at) == 0 &&
            std::char_traits<char>::length(name) == colon - at) {
            std::size_t v = colon + 1;
            while (v < head.size() && head[v] == ' ') ++v;
            return head.substr(v, (end == std::string::npos ? head.size() : end) - v);
        }
    }
    return {};
}

std::int64_t clock_ns(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A kernel timestamp (the real-time clock) on the steady clock the driver times with.
std::int64_t steady_from_realtime(const timespec& at) {
    const std::int64_t real = static_cast<std::int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
    // The offset between the clocks is measured at each call, so later adjustments of the
    // real-time clock are followed. With real time at 1000 s and monotonic at 40 s, the offset is
    // 960 s and a stamp of 999.5 s becomes 39.5 s.
    return real - (clock_ns(CLOCK_REALTIME) - clock_ns(CLOCK_MONOTONIC));
}

// Moves whole chunks from `in` to `out`; false on a malformed size line.
bool dechunk(std::string& in, std::string& out, bool& last) {
    for (;;) {
        const std::size_t line_end = in.find("\r\n");
        // Running out of bytes is no error: true with `last` untouched means wait for more, and
        // the partial chunk stays in `in`.
        if (line_end == std::string::npos) return true;
        char* end = nullptr;
        const unsigned long size = std::strtoul(in.c_str(), &end, 16);
        if (end == in.c_str()) return false;
        // A chunk moves only once its closing CRLF is there as well. For "5\r\nhello\r\n",
        // line_end is 1 and 1 + 2 + 5 + 2 = 10 bytes are needed; "hello" is copied from offset 3
        // and all 10 bytes are erased.
        if (in.size() < line_end + 2 + size + 2) return true;
        out.append(in, line_end + 2, size);
        in.erase(0, line_end + 2 + size + 2);
        if (size == 0) {
            last = true;
            return true;
        }
    }
}

}  // namespace

// True means the connection is made or under way, not that it succeeded: the socket is
// non-blocking, and on_writable() learns the outcome. Any earlier connection is closed first, so
// no bytes or parser state carry over.
bool SoakConn::open(const sockaddr_in& source, std::uint16_t port) {
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The kernel's receive time comes with every read.
    const int stamps = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
    ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPING, &stamps, sizeof stamps);
    // Binding before connecting is what fixes the client address the cloud sees. A source port of
    // 0, as the driver passes, lets the kernel pick one.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
        close();
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        errno != EINPROGRESS) {
        close();
        return false;
    }
    return true;
}

// Can be called repeatedly. Answers and events not yet taken are dropped, so a caller that wants
// them takes them first.
void SoakConn::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_in.clear();
    m_answer.reset();
    m_stream = false;
    m_busy = false;
    m_stream_status = 0;
    m_chunked = false;
    m_parser.reset();
    m_events.clear();
}

void SoakConn::send(const SoakRequest& request, std::uint16_t port) {
    m_stream = request.stream;
    m_busy = !request.stream;
    // Appending keeps the order when an earlier request still has unsent bytes.
    m_out += wire::bytes(request, "127.0.0.1:" + std::to_string(port));
    // As the game's transport puts a request on the wire when it is started. A socket still
    // connecting takes nothing yet; the rest goes when it is writable, and a broken one is
    // found broken there.
    flush();
}

// True means the socket is still usable, not that everything went out: what the kernel did not
// take stays in m_out for the next writable event.
bool SoakConn::flush() {
    while (!m_out.empty()) {
        const ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        m_out.erase(0, static_cast<std::size_t>(n));
        // Stamped only when the buffer empties, so a request sent in pieces is timed by its last
        // byte. If 200 of 300 bytes are taken first, the stamp waits for the other 100.
        if (m_out.empty()) m_written_ns = clock_ns(CLOCK_MONOTONIC);
    }
    return true;
}

bool SoakConn::on_writable() {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
    // A non-blocking connect reports its failure here, through the socket's pending error, before
    // any byte is tried.
    if (err != 0) return false;
    return flush();
}

// Reads until the kernel has nothing left, then parses once. False means the connection is over:
// closed by the peer, failed, or carrying an answer that parse() refuses.
bool SoakConn::on_readable() {
    char buf[16384];
    alignas(cmsghdr) char control[256];
    for (;;) {
        iovec io{buf, sizeof buf};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd, &msg, 0);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        // The current time is the fallback for a read that brings no software stamp. Each read
        // overwrites the value, so events parsed after several reads all carry the last one's
        // time.
        m_received_ns = clock_ns(CLOCK_MONOTONIC);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPING) {
                scm_timestamping stamp{};
                // Copied out instead of cast, so nothing depends on the alignment of the control
                // data.
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                if (stamp.ts[0].tv_sec != 0) m_received_ns = steady_from_realtime(stamp.ts[0]);
            }
        }
        m_in.append(buf, static_cast<std::size_t>(n));
    }
    return parse();
}

// Returns true when more bytes are needed as well as on success; false tells the caller to give
// the connection up.
bool SoakConn::parse() {
    if (m_stream) {
        // The head is consumed once, and a nonzero status marks it as done. Only close() sets it
        // back to zero, so a new stream needs a freshly opened connection.
        if (m_stream_status == 0) {
            const std::size_t head_end = m_in.find("\r\n\r\n");
            if (head_end == std::string::npos) return true;
            const std::string head = m_in.substr(0, head_end);
            m_in.erase(0, head_end + 4);
            // For "HTTP/1.1 200 OK" the space is at 8 and the number is read from 9. With no
            // space, npos + 1 wraps to 0, and reading from the start of such a line normally gives
            // no 200, so it is refused.
            m_stream_status = std::atoi(head.c_str() + head.find(' ') + 1);
            m_chunked = header_value(head, "transfer-encoding") == "chunked";
            if (m_stream_status != 200) return false;
        }
        bool last = false;
        std::string text;
        if (m_chunked) {
            if (!dechunk(m_in, text, last)) return false;
        } else {
            text.swap(m_in);
        }
        const bool fits = m_parser.feed(text, [this](net::StreamEvent&& e) {
            m_events.push_back({std::move(e), m_received_ns});
        });
        // The final chunk of a stream counts as a lost connection, but events found before it are
        // already queued.
        return fits && !last;
    }
    // One answer is held at a time; bytes of a following one wait in m_in until take_answer()
    // makes room.
    if (m_answer) return true;
    const std::size_t head_end = m_in.find("\r\n\r\n");
    if (head_end == std::string::npos) return true;
    const std::string head = m_in.substr(0, head_end);
    const std::size_t sp = head.find(' ');
    if (sp == std::string::npos) return false;
    HttpAnswer a;
    a.status = std::atoi(head.c_str() + sp + 1);
    const std::string length = header_value(head, "content-length");
    if (header_value(head, "transfer-encoding") == "chunked") {
        // Works on a copy, because dechunk() consumes what it reads: if the last chunk has not
        // come, m_in must still hold the whole answer for the next attempt.
        std::string rest = m_in.substr(head_end + 4);
        bool last = false;
        if (!dechunk(rest, a.body, last)) return false;
        if (!last) return true;
        m_in = rest;
    } else {
        // An answer with neither chunks nor a length is taken as having an empty body.
        const std::size_t n = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
        if (m_in.size() < head_end + 4 + n) return true;
        a.body = m_in.substr(head_end + 4, n);
        m_in.erase(0, head_end + 4 + n);
    }
    m_answer = std::move(a);
    m_busy = false;
    return true;
}

std::optional<HttpAnswer> SoakConn::take_answer() {
    auto a = std::move(m_answer);
    // Moving from an optional leaves it engaged, so without the reset the next parse() would
    // believe an answer is still waiting.
    m_answer.reset();
    // Bytes already read cause no further readable event, so a following answer in m_in has to be
    // parsed now.
    if (a && !m_in.empty()) parse();
    return a;
}

std::vector<TimedEvent> SoakConn::take_events() {
    std::vector<TimedEvent> e;
    // The swap hands over the queued events and leaves the queue empty, so each event is delivered
    // once.
    e.swap(m_events);
    return e;
}

}  // namespace tavrik::bench
