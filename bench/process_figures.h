// Process figures and loopback helpers the cloud benchmarks share: a monotonic clock, a
// free loopback port, and a process's resident memory and CPU time from /proc (alone, or
// with every process it started, for a server with worker processes).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrik::bench {

inline std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A port nothing listens on now (the kernel's pick), for a server started with it.
inline std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// VmRSS of a process in KiB; -1 when it cannot be read.
inline long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// utime + stime of a process in seconds; 0 when it cannot be read.
inline double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const auto sp = text.find(' ', at);
        fields.push_back(text.substr(at, sp - at));
        if (sp == std::string::npos) break;
        at = sp + 1;
    }
    // Fields from the state on: utime is the 12th after it, stime the 13th.
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

// The parent of a process; 0 when it cannot be read.
inline pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) return 0;
    // After ") " come the state and then the parent's id.
    return static_cast<pid_t>(std::atol(text.c_str() + close + 4));
}

// cpu_seconds of a process and of every living process below it (nginx's workers, say).
inline double tree_cpu_seconds(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> links;  // (pid, parent)
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* e = ::readdir(dir)) {
            const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
            if (pid > 0) links.emplace_back(pid, parent_of(pid));
        }
        ::closedir(dir);
    }
    std::vector<pid_t> tree = {root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : links)
            if (parent == tree[i]) tree.push_back(pid);
    double total = 0;
    for (pid_t pid : tree) total += cpu_seconds(pid);
    return total;
}

}  // namespace tavrik::bench
