// ChildServer: a server program of a test's or a run's own (tavrik-cloud, the fault proxy)
// started as a child process on loopback with its arguments, its address taken from the first
// line it prints ("... listening on URL"), stopped with SIGTERM (and waited for) when the
// object goes. Its standard output stays open to it; its errors go nowhere. POSIX only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrik::app {

class ChildServer {
public:
    // argv[0] is the program.
    explicit ChildServer(std::vector<std::string> argv) {
        int out[2];
        if (argv.empty() || ::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::close(out[0]);
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (::read(m_out, &c, 1) != 1 || c == '\n') break;
            line += c;
        }
        const std::string lead = "listening on ";
        if (auto at = line.find(lead); at != std::string::npos)
            m_url = line.substr(at + lead.size());
    }
    ~ChildServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    // "http://HOST:PORT", "" when it did not start.
    const std::string& url() const { return m_url; }
    std::string port() const {
        return m_url.empty() ? std::string() : m_url.substr(m_url.rfind(':') + 1);
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_url;
};

}  // namespace tavrik::app
