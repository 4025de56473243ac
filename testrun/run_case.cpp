// The launcher CTest runs for each GoogleTest case: `run_case TEST_BINARY ARGS...` runs the
// case in a fork of the binary's case server (testrun/test_main.cpp), starting the server when
// none is running, and ends as the case's process ended (its exit code, or its signal). The
// case writes to this launcher's own output and error, so CTest sees them as before.
//
// A server is found by a name made from everything the case's process would otherwise inherit
// from this launcher: the binary (path, inode, size and time, so a rebuilt binary gets a new
// server), the working folder, the environment and the processors it may run on.
//
// The binary is run directly instead when the arguments list the tests (CTest's discovery),
// when TAVRIK_CASE_SERVER=0 is set, or when the socket's name would be too long.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testrun/case_wire.h"

extern char** environ;

namespace {

struct Hash {
    std::uint64_t value = 1469598103934665603ull;  // FNV-1a
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
    void add(const std::string& s) { add(s.data(), s.size() + 1); }
};

[[noreturn]] void run_directly(char** argv) {
    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "run_case: cannot run %s\n", argv[1]);
    std::_Exit(127);
}

std::string in_tmpdir(std::uint64_t key, const char* suffix) {
    const char* tmp = std::getenv("TMPDIR");
    char name[64];
    std::snprintf(name, sizeof name, "/tavrik-%016llx%s", static_cast<unsigned long long>(key),
                  suffix);
    return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + name;
}

// The socket of the server for this binary and this launcher's surroundings; empty when the
// binary cannot be read.
std::string socket_path(const std::string& binary) {
    struct stat st {};
    if (::stat(binary.c_str(), &st) != 0) return {};
    Hash h;
    h.add(binary);
    h.add(&st.st_dev, sizeof st.st_dev);
    h.add(&st.st_ino, sizeof st.st_ino);
    h.add(&st.st_size, sizeof st.st_size);
    h.add(&st.st_mtim, sizeof st.st_mtim);
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return {};
    h.add(std::string(cwd.data()));
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::sort(env.begin(), env.end());
    for (const std::string& e : env) h.add(e);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) h.add(&cpus, sizeof cpus);
    return in_tmpdir(h.value, ".sock");
}

// The lock launchers of one binary take turns through; one file a binary, whatever its build.
std::string lock_path(const std::string& binary) {
    Hash h;
    h.add(binary);
    return in_tmpdir(h.value, ".lock");
}

int connect_to(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return sock;
    ::close(sock);
    return -1;
}

// Starts the binary's server in a session of its own, its output thrown away, and waits until
// it accepts connections. Launchers starting at once take turns through a lock file, so one
// server is started for all of them.
int start_server(const std::string& binary, const std::string& path) {
    const int lock = ::open(lock_path(binary).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return -1;
    int sock = connect_to(path);
    if (sock >= 0) {
        ::close(lock);
        return sock;
    }
    ::unlink(path.c_str());  // a server that ended without removing its name
    const std::string flag = tavrik::testrun::k_server_flag + path;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        ::execl(binary.c_str(), binary.c_str(), flag.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    for (int waited_ms = 0; pid > 0 && waited_ms < 60'000; waited_ms += 2) {
        sock = connect_to(path);
        if (sock >= 0) break;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // it could not start
        ::usleep(2000);
    }
    ::close(lock);
    return sock;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_case TEST_BINARY [ARGS...]\n");
        return 2;
    }
    const char* mode = std::getenv("TAVRIK_CASE_SERVER");
    bool listing = false;
    for (int i = 2; i < argc; ++i)
        listing = listing || std::string(argv[i]) == "--gtest_list_tests";
    const std::string path = socket_path(argv[1]);
    if (listing || (mode != nullptr && std::string(mode) == "0") || path.empty() ||
        path.size() + sizeof(".new") > sizeof(sockaddr_un{}.sun_path))
        run_directly(argv);

    int sock = connect_to(path);
    if (sock < 0) sock = start_server(argv[1], path);
    if (sock < 0) run_directly(argv);  // no case had started: running it here runs it once

    const std::vector<std::string> args(argv + 2, argv + argc);
    if (!tavrik::testrun::send_request(sock, args, {0, 1, 2})) {
        std::fprintf(stderr, "run_case: the case server of %s took no request\n", argv[1]);
        return 1;
    }
    int status = 0;
    std::size_t got = 0;
    while (got < sizeof status) {
        const ssize_t n =
            ::recv(sock, reinterpret_cast<char*>(&status) + got, sizeof status - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fprintf(stderr, "run_case: the case server of %s ended without an answer\n",
                         argv[1]);
            return 1;
        }
        got += static_cast<std::size_t>(n);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        // Ends the way the case did, so CTest reports the same signal.
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return 1;
}
