// Blocking sockets on loopback, one thread per connection; only for tests.
#include "net/testing/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace tavrik::net::testing {

// Serves scripted HTTP over blocking sockets: the acceptor thread gives each connection its own
// thread, which reads a request, runs the handler and repeats until the peer, the handler or
// stop() ends it. The handler writes through RawConnection, whose calls also watch the server's
// shared stop flag, so a blocked script gives way at shutdown. A mutex guards the lists of open
// sockets and threads. Sends may be partial, so this one loops until all bytes are handed over;
// MSG_NOSIGNAL makes a vanished peer an error instead of a fatal SIGPIPE.
bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (m_stopping->load()) return false;
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawConnection::answer(int status, std::string_view body, std::string_view content_type) {
    // The reason phrase is a filler. The exact length lets the client find the end of the body
    // while the connection stays open for another request.
    std::string head = "HTTP/1.1 " + std::to_string(status) +
                       " X\r\nContent-Type: " + std::string(content_type) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return send(head) && send(body);
}

bool RawConnection::wait_ms(int ms) {
    // Waits in slices of at most 5 ms, so a stop or a hang-up is noticed long before a long wait
    // would end.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (m_stopping->load()) return false;
        // A readable socket with nothing to read means the peer hung up.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
            char c;
            // Peeking leaves any bytes of a next request in the socket for read_request.
            if (::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
        }
    }
    return !m_stopping->load();
}

LoopbackServer::LoopbackServer(Handler handler) : m_handler(std::move(handler)) {
    m_listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads the choice back.
    addr.sin_port = 0;
    ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen_fd, 64);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, when the socket is listening and the port is known, so a client may connect as
    // soon as the constructor returns.
    m_acceptor = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop(). A
    // handler must not call this: its thread would be joining itself.
    if (m_stopping.exchange(true)) return;
    ::shutdown(m_listen_fd, SHUT_RDWR);
    // With the acceptor gone, no new socket or thread can be added to the lists handled below.
    if (m_acceptor.joinable()) m_acceptor.join();
    ::close(m_listen_fd);
    {
        std::lock_guard lock(m_mutex);
        // Wakes threads waiting for their peer. The lock is released before the joins because
        // serve() needs it to finish.
        for (int fd : m_open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : m_threads) t.join();
    m_threads.clear();
}

void LoopbackServer::accept_loop() {
    while (!m_stopping.load()) {
        pollfd p{m_listen_fd, POLLIN, 0};
        // The 20 ms limit returns control to the loop's check of the stop flag.
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept(m_listen_fd, nullptr, nullptr);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++m_accepted;
        std::lock_guard lock(m_mutex);
        // Listed before its thread starts, so serve() finds the entry to erase even if the
        // connection ends at once.
        m_open_fds.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

namespace {

// Reads one request (head and Content-Length body); false when the connection ended.
bool read_request(int fd, std::string& buffer, RawRequest& out, const std::atomic<bool>& stop) {
    // Appends one chunk of whatever has arrived to the buffer, waking every 20 ms to look at the
    // stop flag.
    auto fill = [&]() {
        char chunk[4096];
        while (!stop.load()) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 20);
            if (r == 0) continue;
            if (r < 0) return false;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    };
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) return false;
    std::string head = buffer.substr(0, head_end);
    // Bytes after the blank line stay in the buffer; they are the body and perhaps the start of
    // the next request.
    buffer.erase(0, head_end + 4);
    out = RawRequest{};
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
    out.method = first.substr(0, s1);
    // The target lies between the first and last space: in "GET /a?b HTTP/1.1" these are at 3 and
    // 8, giving the 4 characters "/a?b".
    out.target = first.substr(s1 + 1, s2 - s1 - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        // The last header line has no line break left, as the head was cut before its closing
        // blank line.
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t v = line.find_first_not_of(' ', colon + 1);
            // A repeated header keeps its last value.
            out.headers[name] = v == std::string::npos ? "" : line.substr(v);
        }
        pos = end + 2;
    }
    std::size_t length = 0;
    if (auto it = out.headers.find("content-length"); it != out.headers.end())
        length = std::stoul(it->second);
    while (buffer.size() < length)
        if (!fill()) return false;
    // With a length of 5 and 8 bytes buffered, 5 become the body and 3 wait for the next call.
    // Without the header the body is empty.
    out.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

}  // namespace

void LoopbackServer::serve(int fd) {
    std::string buffer;
    RawRequest request;
    while (read_request(fd, buffer, request, m_stopping)) {
        ++m_requests;
        // Fresh for each request, but the socket stays the same. Handlers of different connections
        // can run at once, so state they share needs its own locking.
        RawConnection connection;
        connection.m_fd = fd;
        connection.m_stopping = &m_stopping;
        m_handler(request, connection);
        if (connection.m_close) break;
    }
    ::shutdown(fd, SHUT_RDWR);
    // Erasing and closing under one lock keeps stop() from shutting down a descriptor number that
    // is closed and already reused.
    std::lock_guard lock(m_mutex);
    m_open_fds.erase(std::remove(m_open_fds.begin(), m_open_fds.end(), fd), m_open_fds.end());
    ::close(fd);
}

}  // namespace tavrik::net::testing
