// The request run_case sends to a test binary's case server: the arguments of one run and the
// launcher's standard input, output and error, which the case's process writes to directly.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavrik::testrun {

// The flag that makes a test binary serve cases on the socket named after it.
inline constexpr const char* k_server_flag = "--case-server=";
// Arguments a request may carry, in bytes; a longer request is refused.
inline constexpr std::size_t k_max_request = 64 * 1024;

// Sends the arguments, each ended by a NUL, after their length, with the three descriptors in
// the first message. Returns false when the socket failed.
inline bool send_request(int sock, const std::vector<std::string>& args,
                         const std::array<int, 3>& fds) {
    std::string body;
    for (const std::string& a : args) body.append(a).push_back('\0');
    const auto length = static_cast<std::uint32_t>(body.size());
    iovec iov[2] = {{const_cast<std::uint32_t*>(&length), sizeof length},
                    {body.data(), body.size()}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)] = {};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = body.empty() ? 1 : 2;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * 3);
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * 3);
    const std::size_t total = sizeof length + body.size();
    ssize_t sent = ::sendmsg(sock, &msg, MSG_NOSIGNAL);
    if (sent < 0) return false;
    // A stream socket may take a long request in parts; the descriptors went with the first.
    std::string rest = std::string(reinterpret_cast<const char*>(&length), sizeof length) + body;
    for (auto done = static_cast<std::size_t>(sent); done < total;) {
        const ssize_t n = ::send(sock, rest.data() + done, total - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one request: fills args and fds (the descriptors are the receiver's to close).
// Returns false, with no descriptor left open, when the request is cut short or malformed.
inline bool receive_request(int sock, std::vector<std::string>& args, std::array<int, 3>& fds) {
    fds = {-1, -1, -1};
    std::uint32_t length = 0;
    iovec iov{&length, sizeof length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do n = ::recvmsg(sock, &msg, MSG_WAITALL | MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    bool got_fds = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
            c->cmsg_len == CMSG_LEN(sizeof(int) * 3)) {
            std::memcpy(fds.data(), CMSG_DATA(c), sizeof(int) * 3);
            got_fds = true;
        }
    }
    const auto fail = [&] {
        for (int& fd : fds)
            if (fd >= 0) ::close(fd), fd = -1;
        return false;
    };
    if (n != sizeof length || !got_fds || length > k_max_request) return fail();
    std::string body(length, '\0');
    for (std::size_t done = 0; done < length;) {
        const ssize_t r = ::recv(sock, body.data() + done, length - done, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail();
        done += static_cast<std::size_t>(r);
    }
    args.clear();
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t end = body.find('\0', start);
        if (end == std::string::npos) return fail();
        args.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

}  // namespace tavrik::testrun
