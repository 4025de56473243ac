// Soak driver's wire: connecting from a player's source address, HTTP/1.1 answers with a
// length or chunked, and event-stream frames.
#include "bench/soak_http.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdlib>

namespace tavrik::bench {

namespace {

// The value of header `name` (lower case) in `head`, or "".
std::string header_value(const std::string& head, const char* name) {
    // The search starts at the first line break, which skips the status line. parse() cuts the
    // head before its blank line, so the last header has no line break after it and `end` is npos
    // there.
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const std::size_t colon = head.find(':', at);
        const std::size_t end = head.find("\r\n", at);
        // The colon found may belong to a later line; this line then has none and is passed over.
        if (colon == std::string::npos || (end != std::string::npos && colon > end)) continue;
        // The length test is needed because strncasecmp compares only the characters before the
        // colon: a header "Content" would otherwise match "content-length" on its first 7.
        if (::strncasecmp(head.c_str() + at, name, colon - at) == 0 &&
            std::char_traits<char>::length(name) == colon - at) {
            std::size_t v = colon + 1;
            while (v < head.size() && head[v] == ' ') ++v;
            return head.substr(v, (end == std::string::npos ? head.size() : end) - v);
        }
    }
    return {};
}

// Moves whole chunks from `in` to `out`; false on a malformed size line.
bool dechunk(std::string& in, std::string& out, bool& last) {
    for (;;) {
        const std::size_t line_end = in.find("\r\n");
        if (line_end == std::string::npos) return true;
        char* end = nullptr;
        // The size is hexadecimal, and strtoul stops by itself at the line break or at a chunk
        // extension.
        const unsigned long size = std::strtoul(in.c_str(), &end, 16);
        if (end == in.c_str()) return false;
        // An incomplete chunk stays in `in` untouched until more bytes arrive. For
        // "5\r\nhello\r\n" line_end is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed and the data
        // starts at offset 3.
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

bool SoakConn::open(const sockaddr_in& source, std::uint16_t port) {
    // Drops whatever an earlier connection left, so that old bytes are not parsed as part of the
    // new one's answers.
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Binding has to come before connect, since it fixes the source address the server sees.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
        close();
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the normal result on a non-blocking socket; on_writable learns later whether
    // the connection was made.
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        errno != EINPROGRESS) {
        close();
        return false;
    }
    return true;
}

void SoakConn::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    // A queued request is dropped too, so the caller has to queue it again after the next open.
    m_out.clear();
    m_in.clear();
    m_answer.reset();
    m_stream_status = 0;
    m_chunked = false;
    m_text.clear();
    m_frames.clear();
}

void SoakConn::send_request(const std::string& method, const std::string& target,
                            const std::string& body, const std::string& extra_headers,
                            bool stream) {
    m_stream = stream;
    // Nothing is sent here; the text waits in m_out for on_writable. Each line in extra_headers
    // must bring its own line break.
    m_out += method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers;
    if (stream) m_out += "Accept: text/event-stream\r\n";
    if (!body.empty() || method != "GET")
        m_out +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
    m_out += "\r\n" + body;
}

bool SoakConn::on_writable() {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
    // SO_ERROR reports a connect that failed after open() returned.
    if (err != 0) return false;
    while (!m_out.empty()) {
        // MSG_NOSIGNAL makes a closed peer an error return; without it SIGPIPE would end the
        // process.
        const ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL);
        // With the socket buffer full, the unsent rest stays in m_out and wants_write() remains
        // true.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        m_out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

bool SoakConn::on_readable() {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        m_in.append(buf, static_cast<std::size_t>(n));
    }
    return parse();
}

bool SoakConn::parse() {
    if (m_stream) {
        // The head is taken off once; a non-zero status marks that as done, and later calls go
        // straight to the body.
        if (m_stream_status == 0) {
            const std::size_t head_end = m_in.find("\r\n\r\n");
            if (head_end == std::string::npos) return true;
            const std::string head = m_in.substr(0, head_end);
            m_in.erase(0, head_end + 4);
            m_stream_status = std::atoi(head.c_str() + head.find(' ') + 1);
            m_chunked = header_value(head, "transfer-encoding") == "chunked";
            if (m_stream_status != 200) return false;
        }
        bool last = false;
        if (m_chunked) {
            if (!dechunk(m_in, m_text, last)) return false;
        } else {
            m_text += m_in;
            m_in.clear();
        }
        std::size_t end;
        // Chunk borders and frame borders are unrelated, so text gathers in m_text until a blank
        // line closes a frame. A partial frame stays for the next call.
        while ((end = m_text.find("\n\n")) != std::string::npos) {
            StreamFrame f;
            std::size_t at = 0;
            while (at < end) {
                std::size_t nl = m_text.find('\n', at);
                if (nl == std::string::npos || nl > end) nl = end;
                const std::string line = m_text.substr(at, nl - at);
                if (line.rfind("event: ", 0) == 0) f.event = line.substr(7);
                if (line.rfind("data: ", 0) == 0) f.data += line.substr(6);
                at = nl + 1;
            }
            m_text.erase(0, end + 2);
            m_frames.push_back(std::move(f));
        }
        // The final chunk ends the stream, which is reported like a broken connection so that the
        // caller reconnects.
        return !last;
    }
    // One answer is held at a time; later bytes wait in m_in until take_answer has emptied the
    // slot.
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
        // Decodes a copy, because `a` is discarded if the last chunk is not there yet. m_in stays
        // whole, and the next call starts again from the first chunk.
        std::string rest = m_in.substr(head_end + 4);
        bool last = false;
        if (!dechunk(rest, a.body, last)) return false;
        if (!last) return true;
        m_in = rest;
    } else {
        const std::size_t n = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
        // With the head ending at 50 and a length of 10, this waits for 50 + 4 + 10 = 64 bytes.
        if (m_in.size() < head_end + 4 + n) return true;
        a.body = m_in.substr(head_end + 4, n);
        m_in.erase(0, head_end + 4 + n);
    }
    m_answer = std::move(a);
    return true;
}

std::optional<HttpAnswer> SoakConn::take_answer() {
    auto a = std::move(m_answer);
    // A moved-from optional still counts as holding a value, so it must be reset before parse()
    // can fill it again.
    m_answer.reset();
    if (a && !m_in.empty()) parse();
    return a;
}

std::vector<StreamFrame> SoakConn::take_frames() {
    std::vector<StreamFrame> f;
    f.swap(m_frames);
    return f;
}

}  // namespace tavrik::bench
