// bench_bounds: tavrik-cloud (release, loopback) under a hostile crowd while a well-behaved
// client is served beside it: the floods and the client come from loopback addresses of
// their own, and loopback is held to every limit. Prints:
//   - good rounds served (sign-up, write, read, watch, each round on fresh connections)
//     while one address keeps N connections open, opening a new one for each the cloud
//     closes, and while one account keeps asking N watches from many addresses;
//   - the cloud's resident memory under R slow readers of a 1 MiB program file;
//   - the idle cloud's CPU and the good client's p99 with G live games in the tree;
//   - the bytes one account can store in its own node, every field at its longest.
//   bench_bounds [--flood N] [--readers R] [--games G] [--seconds S]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/goal.h"
#include "bench/process_figures.h"
#include "server/testing/test_client.h"

extern char** environ;

using namespace tavrik::bench;
using tavrik::server::testing::RawConnection;
using tavrik::server::testing::TestClient;
using tavrik::server::testing::TestStream;
using Json = nlohmann::json;

namespace {

constexpr const char* k_name = "bench_bounds";
constexpr const char* k_player = "127.0.0.2";
constexpr const char* k_sign_up = "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k";

struct Settings {
    int flood = 20000;
    int readers = 5000;
    int games = 100000;
    int seconds = 20;
};

// Every client is a descriptor: as root the hard limit may be raised too.
void raise_files(std::uint64_t wanted) {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    rlimit want{wanted, wanted};
    if (::setrlimit(RLIMIT_NOFILE, &want) != 0) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
    ::getrlimit(RLIMIT_NOFILE, &r);
    std::printf("open files: %llu\n", static_cast<unsigned long long>(r.rlim_cur));
}

struct Cloud {
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::string admin;

    bool start(const std::string& dir, const std::string& web) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // The defaults a deployment keeps; only the bot waits longer, so it leaves the
        // benchmark's games alone.
        const std::vector<std::string> args = {
            TAVRIK_CLOUD_BINARY, "--port", "0", "--data", dir, "--web", web, "--bot-delay", "3600"};
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) return false;
        std::string line;
        char ch;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n') line += ch;
        ::close(fds[0]);
        const auto colon = line.rfind(':');
        if (line.find("listening") == std::string::npos || colon == std::string::npos) return false;
        port = static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
        std::ifstream(dir + "/admin-token") >> admin;
        return true;
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// One good round, every part on fresh connections: a new player signs up (from the next of
// many addresses, as new players come), then the player at k_player watches its own number,
// writes it, sees the event and reads it back. Served when all of it came within 5 s.
struct Player {
    std::string uid, token;
};

double good_round(std::uint16_t port, const Player& me, int n, bool& served) {
    const std::int64_t start = now_ns();
    served = false;
    {
        const int k = n % 2000;
        TestClient fresh(
            port, "127.0." + std::to_string(10 + k / 250) + "." + std::to_string(1 + k % 250));
        fresh.timeout_ms = 5000;
        auto made = fresh.post(k_sign_up, R"({"returnSecureToken":true})");
        const Json j = made.json();
        if (made.status != 200 || !j.is_object() || !j.contains("localId")) return 0;
    }
    const std::string target = "/users/" + me.uid + "/profile/coin.json?auth=" + me.token;
    TestStream watch(port, target, {}, k_player);
    if (watch.status() != 200 || !watch.next_data(5000)) return 0;
    TestClient client(port, k_player);
    client.timeout_ms = 5000;
    if (client.put(target, std::to_string(n)).status != 200) return 0;
    auto event = watch.next_data(5000);
    if (!event || event->data.value("data", Json()) != Json(n)) return 0;
    auto read = client.get(target);
    const double ms = static_cast<double>(now_ns() - start) / 1e6;
    served = read.status == 200 && read.body == std::to_string(n) && ms < 5000;
    return ms;
}

Player sign_up(std::uint16_t port, const std::string& from) {
    TestClient c(port, from);
    const Json j = c.post(k_sign_up, R"({"returnSecureToken":true})").json();
    if (!j.is_object() || !j.contains("localId")) return {};
    return {j["localId"].get<std::string>(), j["idToken"].get<std::string>()};
}

struct Served {
    int rounds = 0, served = 0;
    std::vector<double> ms;
    double share() const { return rounds ? 100.0 * served / rounds : 0; }
    double p99() {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
};

Served rounds_for(std::uint16_t port, const Player& me, int seconds) {
    Served out;
    const std::int64_t end = now_ns() + static_cast<std::int64_t>(seconds) * 1000000000;
    for (int n = 1; now_ns() < end; ++n) {
        bool ok = false;
        const double ms = good_round(port, me, n, ok);
        ++out.rounds;
        if (ok) {
            ++out.served;
            out.ms.push_back(ms);
        }
        // Faster than any player, yet within the new connections one address may open (two
        // a round from the player's address, 32 a second).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return out;
}

// A crowd of `count` connections from `addresses` (one per `per_address`), each sending
// `request` once connected, reopened whenever the cloud closes it, until stopped.
class Crowd {
public:
    Crowd(std::uint16_t port, int count, std::vector<std::string> addresses, std::string request)
        : m_port(port),
          m_count(count),
          m_addresses(std::move(addresses)),
          m_request(std::move(request)) {
        m_thread = std::thread([this] { run(); });
    }
    ~Crowd() {
        m_stop = true;
        m_thread.join();
    }
    int open() const { return m_open.load(); }
    long reopened() const { return m_reopened.load(); }

private:
    int connect_one(int i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_addresses[static_cast<std::size_t>(i) % m_addresses.size()].c_str(),
                    &from.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return fd;
    }
    void run() {
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        std::vector<int> slot_of_fd;
        auto add = [&](int i) {
            const int fd = connect_one(i);
            if (fd < 0) return;
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
            ev.data.u64 = (static_cast<std::uint64_t>(i) << 32) | static_cast<std::uint32_t>(fd);
            ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
            ++m_open;
        };
        for (int i = 0; i < m_count && !m_stop; ++i) add(i);
        std::vector<epoll_event> events(1024);
        char sink[4096];
        while (!m_stop) {
            const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 50);
            for (int k = 0; k < n; ++k) {
                const int fd = static_cast<int>(events[k].data.u64 & 0xffffffffu);
                const int i = static_cast<int>(events[k].data.u64 >> 32);
                if (events[k].events & EPOLLOUT) {
                    if (!m_request.empty())
                        (void)::send(fd, m_request.data(), m_request.size(), MSG_NOSIGNAL);
                    epoll_event ev = events[k];
                    ev.events = EPOLLIN | EPOLLRDHUP;
                    ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ev);
                }
                bool gone = events[k].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP);
                if (!gone && (events[k].events & EPOLLIN)) {
                    const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
                    gone = got == 0 || (got < 0 && errno != EAGAIN);
                }
                if (gone) {
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    --m_open;
                    ++m_reopened;
                    add(i);
                }
            }
        }
        ::close(ep);  // the crowd's sockets go with the process's table at the end
    }

    std::uint16_t m_port;
    int m_count;
    std::vector<std::string> m_addresses;
    std::string m_request;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_open{0};
    std::atomic<long> m_reopened{0};
    std::thread m_thread;
};

// A crowd in processes of its own, `per_process` connections each, so their descriptors do
// not count against this process's (nor one process's limit bound the crowd). Each prints
// what it held when it ends, after `seconds`.
std::vector<pid_t> crowd_processes(std::uint16_t port, int count, int per_process,
                                   const std::vector<std::string>& from, const std::string& request,
                                   int seconds) {
    std::vector<pid_t> pids;
    for (int start = 0; start < count; start += per_process) {
        const int n = std::min(per_process, count - start);
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::string> mine;
            for (std::size_t i = 0; i < from.size(); ++i)
                if (static_cast<int>(i) % ((count + per_process - 1) / per_process) ==
                        start / per_process ||
                    from.size() == 1)
                    mine.push_back(from[i]);
            if (mine.empty()) mine = from;
            long reopened = 0;
            int open = 0;
            {
                Crowd crowd(port, n, mine, request);
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
                open = crowd.open();
                reopened = crowd.reopened();
            }
            std::printf(
                "  crowd of %d from %zu addresses: %d open at the end, %ld closed by the "
                "cloud and opened again\n",
                n, mine.size(), open, reopened);
            std::fflush(stdout);
            ::_exit(0);
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void wait_all(const std::vector<pid_t>& pids) {
    for (pid_t p : pids) ::waitpid(p, nullptr, 0);
}

std::vector<std::string> addresses(int third, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("127.0." + std::to_string(third + i / 250) + "." +
                      std::to_string(1 + i % 250));
    return out;
}

void report_rounds(const char* what, Served s) {
    std::printf("%s: %d of %d good rounds served (%.1f%%), p99 %.1f ms\n", what, s.served, s.rounds,
                s.share(), s.p99());
    print_goal(k_name, std::string("good rounds served, ") + what, s.share(), Relation::at_least,
               95, figure(s.share(), " %", 1), "95 %");
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--flood")
            s.flood = v;
        else if (a == "--readers")
            s.readers = v;
        else if (a == "--games")
            s.games = v;
        else if (a == "--seconds")
            s.seconds = v;
    }
    std::signal(SIGPIPE, SIG_IGN);
    raise_files(1u << 18);
    char templ[] = "/tmp/tavrik-bounds-XXXXXX";
    const std::string dir = ::mkdtemp(templ);
    const std::string web = dir + "/web";
    std::filesystem::create_directories(web);
    {
        // A program file of 1 MiB that does not compress.
        std::mt19937 random(7);
        std::string bytes(1u << 20, '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        std::ofstream(web + "/tavrik-wasm.wasm", std::ios::binary) << bytes;
    }
    Cloud cloud;
    if (!cloud.start(dir + "/cloud", web)) {
        std::fprintf(stderr, "%s: tavrik-cloud did not start\n", k_name);
        return 1;
    }
    const Player me = sign_up(cloud.port, k_player);
    std::printf("cloud on port %u; %d s a phase\n", cloud.port, s.seconds);
    report_rounds("nothing else going on", rounds_for(cloud.port, me, 3));

    {
        std::printf("a flood of %d connections from 127.0.0.3:\n", s.flood);
        const auto crowd =
            crowd_processes(cloud.port, s.flood, 10000, {"127.0.0.3"}, "", s.seconds + 3);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        auto served = rounds_for(cloud.port, me, s.seconds);
        wait_all(crowd);
        report_rounds("a flood of connections from one address", served);
    }
    {
        const Player attacker = sign_up(cloud.port, "127.0.0.4");
        const std::string ask = "GET /users/" + attacker.uid +
                                "/match.json?auth=" + attacker.token +
                                " HTTP/1.1\r\nHost: a\r\nAccept: text/event-stream\r\n\r\n";
        const auto from = addresses(100, (s.flood + 199) / 200);
        std::printf("one account asking %d watches from %zu addresses:\n", s.flood, from.size());
        const auto crowd = crowd_processes(cloud.port, s.flood, 10000, from, ask, s.seconds + 3);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        auto served = rounds_for(cloud.port, me, s.seconds);
        wait_all(crowd);
        report_rounds("a flood of watches from one account", served);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    {
        const long before = rss_kib(cloud.pid);
        std::vector<std::unique_ptr<RawConnection>> readers;
        const auto from = addresses(200, (s.readers + 199) / 200);
        const std::string ask = "GET /play/tavrik-wasm.wasm HTTP/1.1\r\nHost: a\r\n\r\n";
        long peak = before;
        for (int i = 0; i < s.readers; ++i) {
            readers.push_back(std::make_unique<RawConnection>(
                cloud.port, 4096, from[static_cast<std::size_t>(i) % from.size()]));
            readers.back()->send(ask);
            if (i % 100 == 0) peak = std::max(peak, rss_kib(cloud.pid));
        }
        const std::int64_t end = now_ns() + static_cast<std::int64_t>(s.seconds) * 1000000000;
        while (now_ns() < end) {
            peak = std::max(peak, rss_kib(cloud.pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        TestClient reader(cloud.port, "127.0.0.5");
        auto whole = reader.get("/play/tavrik-wasm.wasm");
        std::printf(
            "%d slow readers of the 1 MiB program: resident %.0f MiB before, %.0f MiB at "
            "the peak; a reader that reads got %zu bytes\n",
            s.readers, before / 1024.0, peak / 1024.0, whole.body.size());
        print_goal(k_name, "resident memory under slow readers of the program", peak / 1024.0,
                   Relation::under, 512, figure(peak / 1024.0, " MiB", 0), "512 MB");
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    {
        TestClient admin(cloud.port, "127.0.0.6");
        admin.timeout_ms = 60000;
        const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
        for (int at = 0; at < s.games;) {
            Json batch = Json::object();
            for (int k = 0; k < 1000 && at < s.games; ++k, ++at) {
                const std::string id = "b" + std::to_string(at);
                auto side = [&](const char* who) {
                    return Json{{"uid", id + who}, {"puzzle", "0,1,2,3"}, {"progress", ""},
                                {"time", 0},       {"status", 1},         {"name", "P"},
                                {"photo", "1"},    {"trophy", 1000}};
                };
                batch["games/2_4/" + id] =
                    Json{{"id", id},        {"type", 2},
                         {"color", 4},      {"expiry", now_ms + 2 * 86400000LL},
                         {"p1", side("a")}, {"p2", side("b")}};
            }
            admin.patch("/.json?auth=" + cloud.admin, batch.dump());
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double cpu_before = cpu_seconds(cloud.pid);
        const std::int64_t t0 = now_ns();
        std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
        const double idle = 100.0 * (cpu_seconds(cloud.pid) - cpu_before) /
                            (static_cast<double>(now_ns() - t0) / 1e9);
        std::printf("%d live games: the idle cloud uses %.1f%% of a core, resident %.0f MiB\n",
                    s.games, idle, rss_kib(cloud.pid) / 1024.0);
        print_goal(k_name, "idle CPU with live games", idle, Relation::under, 5,
                   figure(idle, " %", 1), "5 %");
        Served served = rounds_for(cloud.port, me, s.seconds);
        const double p99 = served.p99();
        std::printf("with %d live games: %d of %d rounds, p99 %.1f ms\n", s.games, served.served,
                    served.rounds, p99);
        print_goal(k_name, "good client p99 with live games", p99, Relation::under, 50,
                   figure(p99, " ms", 1), "50 ms");
    }
    {
        // Every field of the own node at its longest: what one account can store there.
        const Player p = sign_up(cloud.port, "127.0.0.7");
        TestClient c(cloud.port, "127.0.0.7");
        std::string name;
        for (int i = 0; i < 12; ++i) name += "\xf0\x9f\x98\x80";  // four bytes each
        const std::string stats(256, '9');
        const Json profile = {{"timestamp", 99999999999999LL},
                              {"nickname", name},
                              {"imageUrl", "https://" + std::string(504, 'p')},
                              {"trophy", 999999999},
                              {"coin", 999999999},
                              {"prize", 999999999},
                              {"weeklyTrophy", -999999999},
                              {"weeklyPrize", 999999999},
                              {"totalGame", stats},
                              {"totalGuess", stats},
                              {"totalCompleted", stats},
                              {"totalWin", stats},
                              {"games", std::string(8192, 'g')},
                              {"nextReward", 99999999999999LL},
                              {"winCounter", 999999999}};
        const Json node = {
            {"profile", profile},
            {"match", std::string(200, 'm')},
            {"fcm", {{"token", std::string(256, 't')}, {"os", std::string(64, 'o')}}}};
        auto put = c.put("/users/" + p.uid + ".json?auth=" + p.token, node.dump());
        auto got = c.get("/users/" + p.uid + ".json?auth=" + p.token);
        std::printf(
            "one account's own node with every field at its longest: %zu bytes (write "
            "answered %d); the cloud refuses a node past 65536\n",
            got.body.size(), put.status);
        print_goal(k_name, "bytes one account stores in its own node",
                   static_cast<double>(got.body.size()), Relation::at_most, 65536,
                   figure(static_cast<double>(got.body.size()), " B", 0), "65536 B");
    }
    cloud.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
