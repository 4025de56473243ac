// The tests' HTTP client: POSIX sockets, poll() for time-outs, Content-Length and chunked
// bodies.
#include "server/testing/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tavrik::server::testing {

// Speaks HTTP over blocking sockets, with poll() before each read to bound the wait. TestClient
// sends a request and cuts the answer out of a buffer by its head and Content-Length, keeping the
// connection for the next request. TestStream passes bytes through two buffers: raw bytes become
// decoded text chunk by chunk, and the text is cut into events at blank lines. RawConnection
// leaves sending and reading to the test and parses nothing.
int connect_loopback(std::uint16_t port, const std::string& source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!source.empty()) {
        // The port stays 0, so the system picks a free one on the source address.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // Sends small requests at once instead of holding them back to be merged with later data.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

namespace {

bool send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; otherwise SIGPIPE would by default end the test
        // process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what is available within timeout_ms into buf; 0 on close, -1 on time-out/error.
ssize_t read_some(int fd, std::string& buf, int timeout_ms) {
    // A negative timeout would make poll() wait without limit, so callers that compute the time
    // left must keep it at zero or above.
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r <= 0) return -1;
    char tmp[16384];
    const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n > 0) buf.append(tmp, static_cast<std::size_t>(n));
    return n < 0 ? -1 : n;
}

std::string lower(std::string s) {
    // tolower() is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Parses "HTTP/1.1 200 OK\r\nName: value\r\n...\r\n\r\n"; returns the head's length or 0.
std::size_t parse_head(const std::string& buf, int& status, HeaderList& headers) {
    const auto end = buf.find("\r\n\r\n");
    // The head is not complete yet. Callers read more and parse again from the start, and they
    // remove the head from the buffer themselves.
    if (end == std::string::npos) return 0;
    std::size_t line_end = buf.find("\r\n");
    const std::string first = buf.substr(0, line_end);
    // "HTTP/1.1 " is 9 characters long, so the three digits of the status are at 9 to 11 and the
    // line needs at least 12.
    status = first.size() >= 12 ? std::atoi(first.c_str() + 9) : 0;
    headers.clear();
    std::size_t at = line_end + 2;
    // The last header's line break is the first half of the blank-line mark at `end`, so that line
    // is still found whole and `at` then becomes end + 2. A head without headers starts at end + 2
    // and skips the loop.
    while (at < end) {
        const std::size_t e = buf.find("\r\n", at);
        const std::string line = buf.substr(at, e - at);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            headers.emplace_back(lower(line.substr(0, colon)), value);
        }
        at = e + 2;
    }
    return end + 4;
}

std::string find_header(const HeaderList& headers, const std::string& name) {
    for (const auto& [k, v] : headers) {
        // The first match wins; a missing header and an empty one both give "".
        if (k == name) return v;
    }
    return {};
}

// Decodes whole chunks from `raw` into `out`; sets `last` at the final chunk.
bool take_chunks(std::string& raw, std::string& out, bool& last) {
    bool progressed = false;
    for (;;) {
        const auto eol = raw.find("\r\n");
        if (eol == std::string::npos) return progressed;
        const std::size_t size = std::strtoul(raw.substr(0, eol).c_str(), nullptr, 16);
        // The size line, its line break, the data and the data's line break must all be there, or
        // the chunk stays in `raw` for the next call. For "5\r\nhello\r\n" that is 1 + 2 + 5 + 2 =
        // 10 bytes; the closing "0\r\n\r\n" needs 5.
        if (raw.size() < eol + 2 + size + 2) return progressed;
        out.append(raw, eol + 2, size);
        raw.erase(0, eol + 2 + size + 2);
        progressed = true;
        if (size == 0) {
            last = true;
            return true;
        }
    }
}

}  // namespace

std::string TestResponse::header(const std::string& lower_name) const {
    return find_header(headers, lower_name);
}

Json TestResponse::json() const {
    // The false turns exceptions off, so a test can check is_discarded() on a bad body.
    return Json::parse(body, nullptr, false);
}

TestClient::TestClient(std::uint16_t port, std::string source)
    : m_port(port), m_source(std::move(source)) {}

TestClient::~TestClient() {
    if (m_fd >= 0) ::close(m_fd);
}

bool TestClient::connect() {
    if (m_fd >= 0) return true;
    m_fd = connect_loopback(m_port, m_source);
    // Left-over bytes belong to the old connection and would be taken for the start of the next
    // answer.
    m_buffer.clear();
    return m_fd >= 0;
}

TestResponse TestClient::request(const std::string& method, const std::string& target,
                                 const std::string& body, const HeaderList& headers) {
    std::string req =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n";
    bool has_type = false;
    for (const auto& [k, v] : headers) {
        req += k + ": " + v + "\r\n";
        has_type = has_type || lower(k) == "content-type";
    }
    if (!body.empty() && !has_type) req += "Content-Type: application/json\r\n";
    // These methods state a length of 0 even without a body, so the server can tell that none
    // follows.
    if (!body.empty() || method == "PUT" || method == "POST" || method == "PATCH") {
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    req += "\r\n" + body;

    // The server may have closed the kept connection since the last request, which shows as a
    // failed send or as no answer. The second round then goes out on a new connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connect()) return {};
        if (!send_all(m_fd, req)) {
            ::close(m_fd);
            m_fd = -1;
            continue;
        }
        TestResponse r;
        // One deadline for head and body together, set anew for the second attempt.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::size_t head = 0;
        bool closed = false;
        auto left = [&] {
            return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        };
        while ((head = parse_head(m_buffer, r.status, r.headers)) == 0) {
            const ssize_t n = read_some(m_fd, m_buffer, std::max(1, left()));
            if (n <= 0) {
                closed = true;
                break;
            }
        }
        if (closed) {
            ::close(m_fd);
            m_fd = -1;
            // Once part of an answer has come, the request is not repeated.
            if (m_buffer.empty() && attempt == 0) continue;  // a stale keep-alive connection
            return {};
        }
        m_buffer.erase(0, head);
        const std::string length = r.header("content-length");
        // An answer without Content-Length is given an empty body.
        const std::size_t want = length.empty() ? 0 : std::stoul(length);
        while (m_buffer.size() < want) {
            if (read_some(m_fd, m_buffer, std::max(1, left())) <= 0) break;
        }
        // If reading stopped early, the body is shorter than Content-Length says, and the status
        // and headers are still returned.
        r.body = m_buffer.substr(0, want);
        m_buffer.erase(0, std::min(want, m_buffer.size()));
        // The server will close this connection, so it is dropped now and the next request opens a
        // new one.
        if (lower(r.header("connection")) == "close") {
            ::close(m_fd);
            m_fd = -1;
        }
        return r;
    }
    return {};
}

std::string TestClient::raw(const std::string& bytes, int timeout) {
    // A connection of its own, so odd bytes don't disturb the one that request() keeps.
    const int fd = connect_loopback(m_port, m_source);
    if (fd < 0) return {};
    // The result is ignored because the server may answer and close before it has taken all the
    // bytes, and that answer is still worth reading.
    send_all(fd, bytes);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    while (std::chrono::steady_clock::now() < deadline) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        if (read_some(fd, out, std::max(1, left)) <= 0) break;
    }
    ::close(fd);
    return out;
}

RawConnection::RawConnection(std::uint16_t port, int receive_buffer, const std::string& source) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return;
    // The buffer size has to be set before connecting, as TCP settles its window scaling in the
    // handshake. That is why connect_loopback, which returns a connected socket, is not used here.
    if (receive_buffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!source.empty()) {
        if (::inet_pton(AF_INET, source.c_str(), &addr.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            // Leaves m_fd at -1, which is how connected() reports the failure.
            close();
            return;
        }
    }
    // The same struct served as the source address for bind(), with port 0; from here on it holds
    // the destination.
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

bool RawConnection::send(const std::string& bytes) {
    return m_fd >= 0 && send_all(m_fd, bytes);
}

bool RawConnection::closed_within(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Data that came before the close has to be read first, or the end would not be seen. The
    // descriptor stays open after the peer has gone, so connected() remains true until close().
    while (m_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left < 0) return false;
        // With 0 ms left this still polls once without waiting, so a timeout of 0 checks what is
        // already there.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[16384];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) return true;  // the end, or a reset
        m_received.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

void RawConnection::close() {
    if (m_fd >= 0) ::close(m_fd);
    // Makes a second close, such as the destructor's after a test's own, do nothing; the old
    // number may by then belong to another descriptor.
    m_fd = -1;
}

TestStream::TestStream(std::uint16_t port, const std::string& target, const HeaderList& headers,
                       const std::string& source) {
    m_fd = connect_loopback(port, source);
    if (m_fd < 0) return;
    std::string req =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    req += "\r\n";
    if (!send_all(m_fd, req)) {
        close();
        return;
    }
    HeaderList head_fields;
    std::size_t head = 0;
    while ((head = parse_head(m_raw, m_status, head_fields)) == 0) {
        // The 10 seconds apply to each read, not to the whole head. On failure m_status is still
        // 0.
        if (read_some(m_fd, m_raw, 10000) <= 0) {
            close();
            return;
        }
    }
    // What followed the head is already the start of the stream and stays for decode_chunks().
    m_raw.erase(0, head);
    if (m_status != 200) {
        // An error answer is read as a plain body measured by Content-Length, not as chunks.
        const std::string length = find_header(head_fields, "content-length");
        const std::size_t want = length.empty() ? 0 : std::stoul(length);
        while (m_raw.size() < want && read_some(m_fd, m_raw, 5000) > 0) {
        }
        m_error_body = m_raw.substr(0, want);
        close();
    }
}

TestStream::~TestStream() {
    close();
}

void TestStream::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool TestStream::fill(int timeout_ms) {
    if (m_fd < 0 || m_end) return false;
    const ssize_t n = read_some(m_fd, m_raw, timeout_ms);
    // Only a close by the peer marks the end here; a time-out or a read error returns false with
    // m_end unset, and ended() relies on that difference.
    if (n == 0) m_end = true;
    if (n <= 0) return false;
    decode_chunks();
    return true;
}

bool TestStream::decode_chunks() {
    bool last = false;
    const bool got = take_chunks(m_raw, m_text, last);
    if (last) m_end = true;
    return got;
}

std::optional<TestEvent> TestStream::next(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Looks at what is already buffered before any reading: bytes that came with the head are
        // not decoded yet, and events received before the stream ended can still be handed out.
        decode_chunks();
        const auto end = m_text.find("\n\n");
        // Chunks and events need not line up: one chunk may hold several events or part of one.
        // The rest stays in m_text for the next call.
        if (end != std::string::npos) {
            const std::string frame = m_text.substr(0, end);
            m_text.erase(0, end + 2);
            TestEvent ev;
            std::size_t at = 0;
            while (at <= frame.size()) {
                std::size_t e = frame.find('\n', at);
                // The frame was cut before its blank line, so its last line has no line break;
                // `at` then becomes size + 1 and ends the loop.
                if (e == std::string::npos) e = frame.size();
                const std::string line = frame.substr(at, e - at);
                // rfind with position 0 tests for a prefix. From "event: put" the name is what
                // follows the 7 characters of "event: ". If a field is repeated, the last one
                // counts.
                if (line.rfind("event: ", 0) == 0) ev.name = line.substr(7);
                if (line.rfind("data: ", 0) == 0) ev.raw_data = line.substr(6);
                if (line.rfind("watch: ", 0) == 0) ev.watch = line.substr(7);
                at = e + 1;
            }
            // Missing or malformed data gives discarded JSON and no exception; raw_data keeps the
            // text as it came.
            ev.data = Json::parse(ev.raw_data, nullptr, false);
            return ev;
        }
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        if (left <= 0 || !fill(left)) return std::nullopt;
    }
}

std::optional<TestEvent> TestStream::next_data(int timeout_ms) {
    // One deadline for the whole call, so a run of keep-alives cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        // At 0 next() still returns an event that is already buffered, but reads nothing more.
        auto ev = next(std::max(0, left));
        if (!ev || ev->name != "keep-alive") return ev;
    }
}

bool TestStream::ended(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!m_end) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        if (left <= 0) return false;
        // fill() also returns false when it has just seen the peer close, so m_end decides. Events
        // read on the way stay in m_text, and next() can still return them.
        if (!fill(left) && !m_end) return false;
    }
    return true;
}

}  // namespace tavrik::server::testing
