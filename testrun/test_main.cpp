// The main of every test binary. Run as usual it runs the tests its flags select. With
// --case-server=SOCKET (started by run_case, which CTest runs for each case) it waits on that
// socket and runs each requested case in a fork of itself: every case still gets a process of
// its own, started from the same untouched state, but the binary is loaded, relocated and
// registered with the sanitizers once rather than once per case.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/case_wire.h"

namespace {

using tavrik::testrun::k_server_flag;

// A server with no case running exits after this long; run_case starts another when needed.
constexpr int k_idle_ms = 5000;

struct Server {
    int listen_fd = -1;
    int signal_fd = -1;
    sigset_t old_mask{};
    std::map<pid_t, int> running;  // case process -> the launcher's connection (-1: gone)
};

// In the fork: the launcher's descriptors become 0, 1 and 2, and the case runs as the binary
// would run it with the launcher's arguments; exit() then runs the leak check as usual.
[[noreturn]] void run_case(Server& server, int connection, const char* self,
                           std::vector<std::string> args, const std::array<int, 3>& fds) {
    ::close(server.listen_fd);
    ::close(server.signal_fd);
    ::close(connection);
    for (const auto& [pid, fd] : server.running)
        if (fd >= 0) ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &server.old_mask, nullptr);
    for (int i = 0; i < 3; ++i) {
        ::dup2(fds[i], i);
        if (fds[i] > 2) ::close(fds[i]);
    }
    std::vector<char*> argv{const_cast<char*>(self)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size()) - 1;
    testing::InitGoogleTest(&argc, argv.data());
    std::exit(RUN_ALL_TESTS());
}

void accept_one(Server& server, const char* self) {
    const int connection = ::accept4(server.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::vector<std::string> args;
    std::array<int, 3> fds{};
    if (!tavrik::testrun::receive_request(connection, args, fds)) {
        ::close(connection);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) run_case(server, connection, self, std::move(args), fds);
    for (int fd : fds) ::close(fd);
    if (pid < 0) {
        ::close(connection);  // the launcher sees no answer and says so
        return;
    }
    server.running[pid] = connection;
}

// Answers each finished case's launcher with the case's wait status.
void reap(Server& server) {
    signalfd_siginfo info;
    while (::read(server.signal_fd, &info, sizeof info) == sizeof info) {
    }
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        const auto it = server.running.find(pid);
        if (it == server.running.end()) continue;
        if (it->second >= 0) {
            (void)!::send(it->second, &status, sizeof status, MSG_NOSIGNAL);
            ::close(it->second);
        }
        server.running.erase(it);
    }
}

int serve(const char* self, const std::string& path) {
    Server server;
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child, &server.old_mask);
    server.signal_fd = ::signalfd(-1, &child, SFD_CLOEXEC | SFD_NONBLOCK);
    server.listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bound and listening under another name first, then renamed into place, so a launcher
    // that finds the socket can always connect to it. Launchers start one server at a time
    // (run_case's lock), so the name is free but for one a server that died left.
    const std::string bound = path + ".new";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (server.signal_fd < 0 || server.listen_fd < 0 || bound.size() >= sizeof address.sun_path)
        return 1;
    bound.copy(address.sun_path, bound.size());
    ::unlink(bound.c_str());
    if (::bind(server.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server.listen_fd, 128) != 0 || ::rename(bound.c_str(), path.c_str()) != 0) {
        ::unlink(bound.c_str());
        return 1;
    }
    struct stat own {};
    ::stat(path.c_str(), &own);
    bool closing = false;
    for (;;) {
        std::vector<pollfd> polled = {{server.listen_fd, POLLIN, 0}, {server.signal_fd, POLLIN, 0}};
        std::vector<pid_t> owners;
        for (const auto& [pid, fd] : server.running) {
            if (fd < 0) continue;
            polled.push_back({fd, POLLIN, 0});
            owners.push_back(pid);
        }
        // Once idle the name is removed first, so new launchers start a new server, and the
        // connections already queued are still served before this one exits.
        const int timeout = !server.running.empty() ? -1 : closing ? 0 : k_idle_ms;
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno != EINTR) return 1;
        if (ready == 0) {
            if (closing && server.running.empty()) return 0;
            if (!closing) {
                struct stat now {};
                if (::stat(path.c_str(), &now) == 0 && now.st_ino == own.st_ino)
                    ::unlink(path.c_str());
                closing = true;
            }
            continue;
        }
        if (polled[0].revents & POLLIN) accept_one(server, self);
        if (polled[1].revents & POLLIN) reap(server);
        // The launcher sends nothing after its request: input or a hang-up means it is gone
        // (stopped by a CTest time limit), and its case is stopped too.
        for (std::size_t i = 2; i < polled.size(); ++i) {
            if (polled[i].revents == 0) continue;
            auto it = server.running.find(owners[i - 2]);
            ::kill(it->first, SIGKILL);
            ::close(it->second);
            it->second = -1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]).starts_with(k_server_flag))
        return serve(argv[0], std::string(argv[1] + std::string_view(k_server_flag).size()));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
