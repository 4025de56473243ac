// bench_cloud: tavrik-cloud under load on loopback, against the machine's own HTTP limit.
// Starts tavrik-cloud and nginx (same number of server threads and workers), then prints
//   - memory per idle watch stream, and write-to-event latency with each number of watchers,
//   - reads of a small node and durable acknowledged writes per second (wrk),
//   - nginx serving a small static file (wrk, same connections),
//   - on a fresh cloud, the memory a stored finished game holds once the cloud restarted on
//     its data, and how long that restart took per million stored keys,
// and the ratios the goals are stated in: raw (requests per second against nginx's) and per
// core (requests per second of the server's own CPU time over the run, its threads or all
// its worker processes, against nginx's), which is what a machine serving both at its limit
// would see. Needs wrk and nginx (scripts/bench installs them).
//
//   bench_cloud [--threads N] [--connections C] [--seconds S] [--watchers W[,W...]] [--events K]
//               [--readers R] [--cloud BINARY (another build measured)] [--games G]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/goal.h"
#include "bench/process_figures.h"
#include "core/codes.h"
#include "server/testing/test_client.h"

// Measures the cloud server against nginx on the same machine and prints the figures and goals.
// main starts the server as a Child, learns its port from its first output line, signs up a user
// and stores one small node. fan_out then times watch streams with its own epoll client, and
// run_wrk loads nginx, the node reads and the writes one after another. The phases share the
// Settings, the user's token and a temporary directory, which may go only once both servers have
// stopped. FanOut and WrkResult carry the numbers to the report at the end.
extern char** environ;

namespace {

using tavrik::server::testing::TestClient;
using Json = nlohmann::json;
using tavrik::bench::free_port;
using tavrik::bench::now_ns;
using tavrik::bench::rss_kib;

struct Settings {
    int threads = 4;
    int connections = 64;
    int seconds = 5;
    std::vector<int> watchers = {1000, 5000};  // one fan-out run for each
    int events = 200;
    int readers = 4;                          // threads reading the watch streams
    std::string cloud = TAVRIK_CLOUD_BINARY;  // the server measured (--cloud: another build)
    long games = 100000;  // finished games stored for the memory and restart figures; 0: none
};

// A child process; its stdout is readable from `out` when asked for.
struct Child {
    // -1 means there is no process to signal or reap. wait() puts it back to -1, so a second
    // stop() does nothing.
    pid_t pid = -1;
    int out = -1;

    // Looks the program up in PATH. A failed start is not thrown but leaves pid at -1, and the
    // caller notices it by the missing output.
    static Child spawn(const std::vector<std::string>& args, bool capture) {
        Child c;
        int fds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (capture && ::pipe(fds) == 0) {
            // In the child, the pipe's write end becomes stdout and the read end is closed, as
            // only the parent reads.
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
        }
        // The pointers refer into the strings of args, which must stay unchanged until the spawn
        // call returns; the list has to end in a null pointer.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own copy of the write end, or read_all() would wait for an end
        // of file that cannot come while that copy is open.
        if (capture) {
            ::close(fds[1]);
            c.out = fds[0];
        }
        return c;
    }

    // Reads one byte at a time so that nothing after the newline is taken from the pipe. At end of
    // file it returns what it has, which is an empty string if the child died silently.
    std::string read_line() const {
        std::string line;
        char ch;
        while (::read(out, &ch, 1) == 1 && ch != '\n') line += ch;
        return line;
    }

    // Returns only when the write end is closed, normally at the child's exit. Call it before
    // wait(): a child with more output than the pipe holds would block on writing while the parent
    // waits for it.
    std::string read_all() const {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }

    int wait() {
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        if (out >= 0) ::close(out);
        pid = -1;
        out = -1;
        return status;
    }

    // Blocks until the child has really exited, so its files and port are no longer in use when
    // this returns.
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            wait();
        }
    }
};

struct WrkResult {
    double requests_per_s = 0;
    long answers = 0;  // requests wrk saw answered
    long errors = 0;   // non-2xx answers and socket errors
    std::string p99;
    double server_cpu_s = 0;  // the server's CPU time over the run (all its processes)
    double wall_s = 0;

    // Requests per second of the server's CPU time.
    double per_core() const {
        return server_cpu_s > 0 ? requests_per_s * wall_s / server_cpu_s : 0;
    }
};

// wrk against `url` (with a Lua script when given) while the server `server` serves it.
WrkResult run_wrk(const Settings& s, pid_t server, const std::string& url,
                  const std::string& script = {}) {
    std::vector<std::string> args = {"wrk",
                                     "-t",
                                     std::to_string(s.threads),
                                     "-c",
                                     std::to_string(s.connections),
                                     "-d",
                                     std::to_string(s.seconds) + "s",
                                     "--latency"};
    if (!script.empty()) {
        args.push_back("-s");
        args.push_back(script);
    }
    args.push_back(url);
    const double cpu_before = tavrik::bench::tree_cpu_seconds(server);
    const std::int64_t t0 = now_ns();
    Child wrk = Child::spawn(args, true);
    const std::string text = wrk.read_all();
    wrk.wait();
    WrkResult r;
    r.wall_s = static_cast<double>(now_ns() - t0) / 1e9;
    r.server_cpu_s = tavrik::bench::tree_cpu_seconds(server) - cpu_before;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(" requests in ") != std::string::npos) r.answers = std::atol(line.c_str());
        if (line.find("Requests/sec:") != std::string::npos)
            r.requests_per_s = std::atof(line.c_str() + line.find(':') + 1);
        if (line.find("Non-2xx or 3xx responses:") != std::string::npos)
            r.errors += std::atol(line.c_str() + line.find(':') + 1);
        if (line.find("Socket errors:") != std::string::npos) {
            for (const char* k : {"connect ", "read ", "write ", "timeout "}) {
                const auto at = line.find(k);
                if (at != std::string::npos)
                    r.errors += std::atol(line.c_str() + at + std::strlen(k));
            }
        }
        if (line.find("99%") != std::string::npos) {
            std::istringstream f(line);
            std::string pct;
            f >> pct >> r.p99;
        }
    }
    if (r.requests_per_s == 0) std::fprintf(stderr, "wrk said:\n%s\n", text.c_str());
    return r;
}

// Returns a connected blocking socket that the caller must close, or -1.
int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

struct FanOut {
    double p50_ms = 0, p99_ms = 0, max_ms = 0;
    std::size_t samples = 0, expected = 0;
    double kib_per_stream = 0;
};

// Opens `watchers` streams on one node, measures the cloud's memory for them, then writes
// `events` times and times each event's arrival at every watcher, from just before the write
// is sent. The streams are read by `readers` threads with a share each, so that reading
// thousands of them does not queue up behind one reader and count as the cloud's delay.
FanOut fan_out(const Settings& s, int watchers, std::uint16_t port, pid_t cloud,
               const std::string& path_target, const std::string& write_target) {
    FanOut result;
    const long rss_before = rss_kib(cloud);
    std::vector<int> fds;
    const std::string request =
        "GET " + path_target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    for (int i = 0; i < watchers; ++i) {
        const int fd = connect_loopback(port);
        if (fd < 0) break;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    const std::size_t readers = static_cast<std::size_t>(std::max(1, s.readers));
    std::vector<std::atomic<std::int64_t>> sent(static_cast<std::size_t>(s.events) + 1);
    for (auto& t : sent) t = 0;
    std::vector<std::vector<double>> latencies(readers);
    std::atomic<std::size_t> firsts{0};
    std::atomic<bool> done{false};
    std::atomic<std::size_t> received{0};

    // Reader r reads the streams i with i % readers == r; a frame's "seq" says which write
    // it carries.
    auto read_share = [&](std::size_t r) {
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        std::vector<std::string> buffers(fds.size());
        std::vector<char> seen_first(fds.size(), 0);
        for (std::size_t i = r; i < fds.size(); i += readers) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = static_cast<std::uint32_t>(i);
            ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &ev);
        }
        epoll_event events[256];
        char buf[65536];
        while (!done.load()) {
            const int n = ::epoll_wait(ep, events, 256, 50);
            for (int k = 0; k < n; ++k) {
                const std::uint32_t i = events[k].data.u32;
                const ssize_t got = ::recv(fds[i], buf, sizeof buf, 0);
                const std::int64_t at = now_ns();
                if (got <= 0) continue;
                std::string& b = buffers[i];
                b.append(buf, static_cast<std::size_t>(got));
                std::size_t end;
                while ((end = b.find("\n\n")) != std::string::npos) {
                    const std::string frame = b.substr(0, end);
                    b.erase(0, end + 2);
                    if (frame.find("event: put") == std::string::npos) continue;
                    const auto seq_at = frame.find("\"seq\":");
                    if (seq_at == std::string::npos) {
                        if (!seen_first[i]) {
                            seen_first[i] = 1;
                            ++firsts;
                        }
                        continue;
                    }
                    const long seq = std::atol(frame.c_str() + seq_at + 6);
                    if (seq <= 0 || seq > s.events) continue;
                    const std::int64_t at_sent = sent[static_cast<std::size_t>(seq)].load();
                    if (at_sent > 0) {
                        latencies[r].push_back(static_cast<double>(at - at_sent) / 1e6);
                        received.fetch_add(1);
                    }
                }
            }
        }
        ::close(ep);
    };
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < readers; ++r) threads.emplace_back(read_share, r);

    // Wait until every stream has its first event, then let the cloud settle.
    for (int i = 0; i < 1000 && firsts.load() < fds.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long rss_after = rss_kib(cloud);
    result.kib_per_stream =
        fds.empty() ? 0
                    : static_cast<double>(rss_after - rss_before) / static_cast<double>(fds.size());

    TestClient writer(port);
    for (int k = 1; k <= s.events; ++k) {
        sent[static_cast<std::size_t>(k)] = now_ns();
        auto r = writer.put(write_target, "{\"seq\":" + std::to_string(k) + "}");
        if (r.status != 200) std::fprintf(stderr, "fan-out write %d answered %d\n", k, r.status);
        // Wait until this event reached everyone (or a second passed) before the next one.
        const auto want = static_cast<std::size_t>(k) * fds.size();
        for (int w = 0; w < 5000 && received.load() < want; ++w)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
    for (auto& t : threads) t.join();
    for (int fd : fds) ::close(fd);
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    result.expected = fds.size() * static_cast<std::size_t>(s.events);
    result.samples = all.size();
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        result.p50_ms = all[all.size() / 2];
        result.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
        result.max_ms = all.back();
    }
    return result;
}

// One finished game of 4 pegs as the cloud keeps it once both sides played it out: the node
// the matchmaker deals (its keys and the player nodes' keys), each side's guesses as the game
// writes its progress, and the winner text.
Json stored_game(long n) {
    auto side = [n](const std::string& uid, int guesses, int status) {
        std::vector<tavrik::core::Pegs> pegs;
        for (int g = 0; g < guesses; ++g) {
            tavrik::core::Pegs p{};
            for (int k = 0; k < 4; ++k)
                p[static_cast<std::size_t>(k)] = (g + k + static_cast<int>(n)) % 6;
            pegs.push_back(p);
        }
        return Json{{"uid", uid},
                    {"puzzle", "1234"},
                    {"progress", tavrik::core::progress_to_string(pegs, 4)},
                    {"time", 8 * guesses + 3},
                    {"status", status},
                    {"name", "player" + std::to_string(n % 1000)},
                    {"photo", std::to_string(n % 16)},
                    {"trophy", 1000 + n % 500}};
    };
    const std::string host = "h" + std::to_string(n) + "aaaaaaaaaaaaaaaaaaaaaaa";
    const std::string client = "c" + std::to_string(n) + "aaaaaaaaaaaaaaaaaaaaaaa";
    return Json{{"id", host + "_" + std::to_string(1'800'000'000'000 + n)},
                {"type", 0},
                {"color", 6},
                {"status", 1},
                {"expiry", 1'800'000'000'000 + n},
                {"rematch", 0},
                {"p1", side(host, 5, 2)},
                {"p2", side(client, 7, 3)},
                {"winner", "1_" + host}};
}

// Leaves (values that are not objects) of `value`: the rows the store keeps for it.
long leaves_of(const Json& value) {
    if (!value.is_object()) return 1;
    long n = 0;
    for (const auto& [key, child] : value.items()) n += leaves_of(child);
    return n;
}

struct Stored {
    long games = 0;
    long leaves = 0;
    double kib_per_game = 0;  // the restarted cloud's memory over an empty one's, per game
    double restart_ms = 0;    // from the start of the process to its listening line
};

// A fresh cloud stores `games` finished games (as the administrator, in updates of a few
// hundred), is stopped and started again on its data: the time the restart takes to load
// them and the memory they then hold.
Stored store_games(const Settings& s, const std::string& dir, long games) {
    Stored out;
    const std::string data = dir + "/store";
    auto start = [&](std::int64_t& started_ns) {
        started_ns = now_ns();
        return Child::spawn({s.cloud, "--port", "0", "--data", data, "--threads",
                             std::to_string(s.threads), "--no-match"},
                            true);
    };
    auto port_of = [](const Child& c) -> std::uint16_t {
        const std::string line = c.read_line();
        if (line.find("listening") == std::string::npos) return 0;
        return static_cast<std::uint16_t>(std::atoi(line.c_str() + line.rfind(':') + 1));
    };
    std::int64_t t0 = 0;
    Child cloud = start(t0);
    const std::uint16_t port = port_of(cloud);
    if (port == 0) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long rss_empty = rss_kib(cloud.pid);
    std::ifstream token_file(data + "/admin-token");
    std::string admin;
    std::getline(token_file, admin);
    TestClient http(port);
    const tavrik::server::testing::HeaderList auth = {{"Authorization", "Bearer " + admin}};
    const long per_update = 400;
    for (long first = 0; first < games; first += per_update) {
        Json update = Json::object();
        for (long n = first; n < std::min(games, first + per_update); ++n)
            update["4_0_" + std::to_string(n % 8) + "/g" + std::to_string(n)] = stored_game(n);
        auto r = http.request("PATCH", "/ended_games.json", update.dump(), auth);
        if (r.status != 200) {
            std::fprintf(stderr, "storing games answered %d: %s\n", r.status, r.body.c_str());
            return out;
        }
    }
    cloud.stop();
    Child again = start(t0);
    if (port_of(again) == 0) return out;
    out.restart_ms = static_cast<double>(now_ns() - t0) / 1e6;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    out.games = games;
    out.leaves = games * leaves_of(stored_game(0));
    out.kib_per_game =
        static_cast<double>(rss_kib(again.pid) - rss_empty) / static_cast<double>(games);
    again.stop();
    return out;
}

// "1000,5000" -> {1000, 5000}; numbers below 1 are dropped.
std::vector<int> counts(const std::string& text) {
    std::vector<int> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (const int n = std::atoi(item.c_str()); n > 0) out.push_back(n);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--threads")
            s.threads = v;
        else if (a == "--connections")
            s.connections = v;
        else if (a == "--seconds")
            s.seconds = v;
        else if (a == "--watchers")
            s.watchers = counts(argv[i + 1]);
        else if (a == "--events")
            s.events = v;
        else if (a == "--readers")
            s.readers = v;
        else if (a == "--cloud")
            s.cloud = argv[i + 1];
        else if (a == "--games")
            s.games = std::max(0, v);
        else {
            std::fprintf(
                stderr,
                "usage: bench_cloud [--threads N] [--connections C] [--seconds S] "
                "[--watchers W[,W...]] [--events K] [--readers R] [--cloud BINARY] [--games G]\n");
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    char templ[] = "/tmp/tavrik-cloud-load-XXXXXX";
    const std::string dir = ::mkdtemp(templ);

    // The benchmark reads and watches paths of its own below the user's node (fan/), which
    // the game's rules refuse as keys a user node does not have: it runs with the users' read
    // and write rule alone, so every request still goes through the rules. Its writes, each a
    // new key, go to a node of the user's own outside users/: there they would grow the
    // player's node past the bound every player write is measured against (64 KiB), which
    // no player's node can, and each write would measure a node of megabytes.
    const std::string rules = dir + "/rules.json";
    std::ofstream(rules)
        << R"({"rules":{"users":{"$uid":{".read":"auth != null && auth.uid === $uid",)"
        << R"(".write":"auth != null && auth.uid === $uid"}},)"
        << R"("load":{"$uid":{".read":"auth != null && auth.uid === $uid",)"
        << R"(".write":"auth != null && auth.uid === $uid"}}}})";
    // The load comes from one address and its watchers from one account: the cloud is told
    // so, as a deployment behind one front would be.
    Child cloud =
        Child::spawn({s.cloud, "--port", "0", "--data", dir + "/cloud", "--threads",
                      std::to_string(s.threads), "--rules", rules, "--per-address", "100000",
                      "--connection-rate", "0", "--watches-per-account", "100000"},
                     true);
    const std::string line = cloud.read_line();
    if (line.find("listening") == std::string::npos) {
        std::fprintf(stderr, "tavrik-cloud did not start: %s\n", line.c_str());
        return 1;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(line.c_str() + line.rfind(':') + 1));
    TestClient http(port);
    auto signed_up = http.post("/identitytoolkit.googleapis.com/v1/accounts:signUp",
                               R"({"returnSecureToken":true})");
    const Json user = signed_up.json();
    const std::string uid = user.value("localId", ""), token = user.value("idToken", "");
    const std::string node = R"({"coin":250,"nickname":"bench","trophy":1200})";
    if (http.put("/users/" + uid + "/profile.json?auth=" + token, node).status != 200) {
        std::fprintf(stderr, "could not write the benchmark's node\n");
        return 1;
    }

    std::printf(
        "bench_cloud: %d server threads and nginx workers, wrk %d threads x %d connections x %d s, "
        "%u cores\n",
        s.threads, s.threads, s.connections, s.seconds, std::thread::hardware_concurrency());

    // Watches first, on a fresh process, so memory freed by the other phases cannot hide
    // what the streams cost; the memory per stream is that of the first run.
    std::vector<std::pair<int, FanOut>> fans;
    for (int w : s.watchers)
        fans.emplace_back(
            w, fan_out(s, w, port, cloud.pid, "/users/" + uid + "/fan.json?auth=" + token,
                       "/users/" + uid + "/fan.json?auth=" + token));

    // nginx with a private configuration, serving the same bytes as the node.
    const std::string ngx = dir + "/nginx";
    std::system(("mkdir -p " + ngx + "/www " + ngx + "/tmp").c_str());
    std::ofstream(ngx + "/www/small.json") << node;
    const std::uint16_t ngx_port = free_port();
    // Tuned as a static server would be in production, so the ratios are against the
    // machine's real HTTP limit: the file's descriptor and metadata cached, sendfile, no log.
    std::ofstream(ngx + "/nginx.conf")
        << "worker_processes " << s.threads << ";\ndaemon off;\npid " << ngx
        << "/nginx.pid;\nerror_log " << ngx << "/error.log;\n"
        << "events { worker_connections 4096; multi_accept on; use epoll; }\nhttp {\n"
        << "  access_log off;\n  server_tokens off;\n  sendfile on;\n  tcp_nopush on;\n"
        << "  tcp_nodelay on;\n  keepalive_timeout 65;\n  keepalive_requests 100000000;\n"
        << "  open_file_cache max=1000 inactive=60s;\n  open_file_cache_valid 60s;\n"
        << "  open_file_cache_min_uses 1;\n  open_file_cache_errors on;\n"
        << "  client_body_temp_path " << ngx << "/tmp;\n  proxy_temp_path " << ngx
        << "/tmp;\n  fastcgi_temp_path " << ngx << "/tmp;\n  uwsgi_temp_path " << ngx
        << "/tmp;\n  scgi_temp_path " << ngx
        << "/tmp;\n  default_type application/json;\n  server {\n    listen 127.0.0.1:" << ngx_port
        << ";\n    location / { root " << ngx << "/www; }\n  }\n}\n";
    Child nginx = Child::spawn(
        {"nginx", "-p", ngx, "-c", ngx + "/nginx.conf", "-e", ngx + "/error.log"}, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const WrkResult base =
        run_wrk(s, nginx.pid, "http://127.0.0.1:" + std::to_string(ngx_port) + "/small.json");
    nginx.stop();
    const WrkResult reads = run_wrk(s, cloud.pid,
                                    "http://127.0.0.1:" + std::to_string(port) + "/users/" + uid +
                                        "/profile.json?auth=" + token);
    // Every write is a new key: "<thread>_<n>". wrk gives each thread its own `id` through
    // setup(), so the script must not declare one of its own, which would hide it.
    const std::string lua = dir + "/writes.lua";
    std::ofstream(lua)
        << "local n = 0\nlocal threads = 0\n"
           "function setup(thread) threads = threads + 1; thread:set('id', threads) end\n"
           "function request()\n  n = n + 1\n"
           "  return wrk.format('PUT', '/load/"
        << uid << "/' .. id .. '_' .. n .. '.json?auth=" << token
        << "', {['Content-Type'] = 'application/json'}, '{\"v\":' .. n .. "
           "',\"s\":\"text\"}')\nend\n";
    const WrkResult writes =
        run_wrk(s, cloud.pid, "http://127.0.0.1:" + std::to_string(port) + "/", lua);
    const Json stored = http.get("/load/" + uid + ".json?shallow=true&auth=" + token).json();
    const long keys = stored.is_object() ? static_cast<long>(stored.size()) : 0;
    cloud.stop();
    const Stored games = s.games > 0 ? store_games(s, dir, s.games) : Stored{};
    std::system(("rm -rf " + dir).c_str());

    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const double read_ratio = ratio(reads.requests_per_s, base.requests_per_s);
    const double write_ratio = ratio(writes.requests_per_s, base.requests_per_s);
    const double read_core_ratio = ratio(reads.per_core(), base.per_core());
    const double write_core_ratio = ratio(writes.per_core(), base.per_core());
    auto cores = [](const WrkResult& r) { return r.wall_s > 0 ? r.server_cpu_s / r.wall_s : 0; };
    std::printf("nginx static file:        %10.0f req/s (p99 %s); %.2f cores, %.0f req/s a core\n",
                base.requests_per_s, base.p99.c_str(), cores(base), base.per_core());
    std::printf(
        "reads of a small node:    %10.0f req/s (p99 %s, errors %ld); %.2f cores, %.0f req/s a "
        "core\n"
        "                          = %.2f x nginx, %.2f x nginx per core (goal >= 0.90 per core)\n",
        reads.requests_per_s, reads.p99.c_str(), reads.errors, cores(reads), reads.per_core(),
        read_ratio, read_core_ratio);
    std::printf(
        "durable acknowledged writes: %7.0f /s   (p99 %s, errors %ld); %.2f cores, %.0f /s a "
        "core\n"
        "                          = %.2f x nginx (goal >= 0.20), %.2f x nginx per core\n",
        writes.requests_per_s, writes.p99.c_str(), writes.errors, cores(writes), writes.per_core(),
        write_ratio, write_core_ratio);
    std::printf("keys stored by the writes:  %ld for %ld answers (each write is a new key)\n", keys,
                writes.answers);
    for (const auto& [w, fan] : fans)
        std::printf(
            "watch fan-out, %d watchers, %d writes: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu of "
            "%zu events; goal p99 < 20 ms)\n",
            w, s.events, fan.p50_ms, fan.p99_ms, fan.max_ms, fan.samples, fan.expected);
    const double kib_per_stream = fans.empty() ? 0 : fans.front().second.kib_per_stream;
    std::printf("memory per idle stream:   %10.1f KiB, %d streams (goal < 64 KiB)\n",
                kib_per_stream, fans.empty() ? 0 : fans.front().first);
    const double restart_per_million =
        games.leaves > 0 ? games.restart_ms * 1e6 / static_cast<double>(games.leaves) : 0;
    if (s.games > 0)
        std::printf(
            "stored finished games:    %ld games, %ld keys: %.2f KiB a game once restarted; "
            "restart "
            "%.0f ms = %.0f ms per million keys\n",
            games.games, games.leaves, games.kib_per_game, games.restart_ms, restart_per_million);
    using tavrik::bench::figure;
    using tavrik::bench::print_goal;
    using tavrik::bench::Relation;
    print_goal("bench_cloud", "reads of a small node, share of nginx's rate per core",
               read_core_ratio, Relation::at_least, 0.9, figure(read_core_ratio, "x"), "0.90x");
    print_goal("bench_cloud", "durable writes, share of nginx's rate", write_ratio,
               Relation::at_least, 0.2, figure(write_ratio, "x"), "0.20x");
    // Answers without an error, and writes that left a key of their own.
    const double clean =
        ratio(static_cast<double>(reads.answers + writes.answers - reads.errors - writes.errors),
              static_cast<double>(reads.answers + writes.answers));
    print_goal("bench_cloud", "reads and writes answered without an error", clean,
               Relation::at_least, 1, figure(100 * clean, " %"), "100 %");
    print_goal("bench_cloud", "acknowledged writes stored as keys of their own",
               ratio(static_cast<double>(keys), static_cast<double>(writes.answers)),
               Relation::at_least, 1,
               std::to_string(keys) + " of " + std::to_string(writes.answers), "all");
    for (const auto& [w, fan] : fans) {
        print_goal("bench_cloud", "write-to-event p99, " + std::to_string(w) + " watchers",
                   fan.p99_ms, Relation::under, 20, figure(fan.p99_ms, " ms"), "20 ms");
        print_goal("bench_cloud", "events that reached every watcher, " + std::to_string(w),
                   ratio(static_cast<double>(fan.samples), static_cast<double>(fan.expected)),
                   Relation::at_least, 1,
                   std::to_string(fan.samples) + " of " + std::to_string(fan.expected), "all");
    }
    print_goal("bench_cloud", "memory per idle stream", kib_per_stream, Relation::under, 64,
               figure(kib_per_stream, " KiB", 1), "64 KiB");
    if (s.games > 0) {
        // A million finished games in 16 GiB, and a million keys loaded within two seconds.
        print_goal("bench_cloud", "memory per stored finished game", games.kib_per_game,
                   Relation::under, 16, figure(games.kib_per_game, " KiB"), "16 KiB");
        print_goal("bench_cloud", "restart per million stored keys", restart_per_million,
                   Relation::under, 2000, figure(restart_per_million, " ms", 0), "2000 ms");
    }
    return 0;
}
