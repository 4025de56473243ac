// bench_soak: tavrik-cloud on loopback with many simulated players playing matches for a
// bounded time, killed (SIGKILL) and restarted on the same data halfway. The players send
// the game's own requests (bench/soak_http.h) at a human pace: they arrive over a ramp, and
// each guesses after a think time drawn around the average, so no burst lines them up.
// Prints matches completed, the road of a guess (sent by its player -> the opponent's stream
// event carrying it) in the steady run, after the restart and over everything, the cloud's
// CPU and memory, and checks the tree at the end: no game lost, half-made or settled twice,
// every acknowledged guess kept.
//
//   bench_soak [--players N] [--addresses A] [--seconds S] [--think-ms M] [--ramp S]
//              [--kill-at S (0: no kill)] [--threads T] [--drain S] [--expiry S]
//              [--cloud-arg ARG]...
// The players come from A loopback addresses (127.1.x.y), in turn, so the cloud's limits per
// client address see players/A players each; --cloud-arg passes an option to tavrik-cloud
// (its limits, say), once for each word.
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "bench/goal.h"
#include "bench/process_figures.h"
#include "bench/soak_check.h"
#include "bench/soak_player.h"
#include "server/testing/test_client.h"

// Handed to posix_spawn() so that the cloud gets this process's environment. POSIX leaves the
// declaration to the program.
extern char** environ;

namespace {

using namespace tavrik::bench;
using tavrik::server::testing::TestClient;

struct Settings {
    int players = 10000;
    int addresses = -1;  // -1: one address for every 20 players
    int seconds = 120;
    int think_ms = 8000;
    int ramp = -1;     // seconds over which the players arrive; -1: 300 a second, at least 5 s
    int kill_at = -1;  // -1: halfway
    int threads = 4;
    // How long games in play may take to finish once time is up; -1: the longest game (12
    // guesses at the longest think time) and 30 s.
    int drain = -1;
    // A game's life: a game one side never learnt of (its answer lost with the killed
    // cloud) is decided by its expiry, which the run waits for. It must outlast the longest
    // game, or sides decide by the expiry while the other side still plays; -1: the longest
    // game and 60 s.
    int expiry = -1;
    std::vector<std::string> cloud_args;
};

// Guesses sent in the first seconds after the restart meet a cloud that every player is
// reconnecting to; they are reported apart from the steady run.
constexpr std::int64_t k_after_restart_ns = 10'000'000'000;

// The cloud process: started on a fixed port and data folder, so a restart finds both.
struct Cloud {
    // -1 means no process is running, which makes kill() do nothing. The destructor therefore does
    // no harm after an explicit kill.
    pid_t pid = -1;
    // Read end of the cloud's standard output. It stays open until kill(), since a child that
    // writes to a pipe without a reader gets SIGPIPE.
    int out = -1;

    bool start(const std::string& dir, std::uint16_t port, const Settings& s) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args = {TAVRIK_CLOUD_BINARY,
                                         "--port",
                                         std::to_string(port),
                                         "--data",
                                         dir,
                                         "--threads",
                                         std::to_string(s.threads),
                                         "--no-bot",
                                         "--sweep",
                                         "1",
                                         "--rematch-window",
                                         "0",
                                         "--expiry",
                                         std::to_string(s.expiry)};
        args.insert(args.end(), s.cloud_args.begin(), s.cloud_args.end());
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
        if (rc != 0) return false;
        std::string line;
        char ch;
        while (::read(out, &ch, 1) == 1 && ch != '\n') line += ch;
        return line.find("listening") != std::string::npos;
    }

    // Waits for the process to be gone before returning. A restart needs that, because the new
    // cloud takes over the same port and data folder.
    void kill(int sig) {
        if (pid <= 0) return;
        ::kill(pid, sig);
        ::waitpid(pid, nullptr, 0);
        ::close(out);
        pid = -1;
    }
    ~Cloud() { kill(SIGTERM); }
};

// Each player holds three connections and the cloud one per each of them: raises the soft
// limit of open files to the hard one (the cloud, started after, inherits it) and returns how
// many players fit in it, with room for the cloud's own files.
int raise_file_limit() {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    const rlim_t room = r.rlim_cur > 200 ? r.rlim_cur - 200 : 0;
    return static_cast<int>(std::min<rlim_t>(room / 3, 1000000));
}

// The source address of player `index`: one of `addresses` loopback addresses, in turn.
sockaddr_in source_address(int index, int addresses) {
    const auto a = static_cast<unsigned>(index % addresses);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | ((a / 250) << 8) | (a % 250 + 1));
    return source;
}

// Strips line ends from the end of the text, because the token read this way goes into an
// Authorization header. A file that can't be opened gives an empty string.
std::string read_text(const std::string& file) {
    std::ifstream in(file);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The tree's games/ and ended_games/ as the administrator reads them.
TreeView read_tree(std::uint16_t port, const std::string& admin) {
    TestClient http(port);
    // The whole of games/ comes back in one answer, so the read gets a full minute.
    http.timeout_ms = 60000;
    const tavrik::server::testing::HeaderList auth = {{"Authorization", "Bearer " + admin}};
    TreeView view;
    view.games = http.get("/games.json", auth).json();
    view.ended = http.get("/ended_games.json", auth).json();
    // Only an answer that didn't parse as JSON clears ok. A null, as for an empty folder, still
    // counts as read.
    view.ok = !view.games.is_discarded() && !view.ended.is_discarded();
    return view;
}

// Runs the players' loop. `until` returns true when the loop should stop.
class Loop {
public:
    // Keeps references to the world and the players, so both must outlive the loop. m_reg is sized
    // here once with three entries per player, so no player may be added later.
    Loop(SoakWorld& world, std::vector<std::unique_ptr<SoakPlayer>>& players)
        : m_world(world), m_players(players), m_reg(players.size() * 3, -1) {
        m_ep = ::epoll_create1(EPOLL_CLOEXEC);
    }
    ~Loop() { ::close(m_ep); }

    // Queues the player's current due time, with 0 meaning that none is wanted. Earlier entries
    // for the same player stay in the queue, and run() drops them when they surface.
    void schedule(std::size_t i) {
        const std::int64_t due = m_players[i]->due();
        if (due != 0) m_timers.push({due, i});
    }

    template <typename Until>
    void run(Until until) {
        epoll_event events[512];
        while (!until()) {
            std::int64_t wait_ms = 20;
            if (!m_timers.empty())
                wait_ms =
                    std::clamp<std::int64_t>((m_timers.top().first - now_ns()) / 1000000, 0, 20);
            const int n = ::epoll_wait(m_ep, events, 512, static_cast<int>(wait_ms));
            m_world.now_ns = now_ns();
            for (int k = 0; k < n; ++k) {
                m_world.now_ns = now_ns();  // each event's own time, for the latencies
                const std::size_t slot = events[k].data.u64;
                const std::size_t i = slot / 3;
                const auto e = events[k].events;
                m_players[i]->on_event(m_world, static_cast<int>(slot % 3), e & EPOLLIN,
                                       e & EPOLLOUT, e & (EPOLLHUP | EPOLLERR | EPOLLRDHUP));
                sync(i);
            }
            while (!m_timers.empty() && m_timers.top().first <= m_world.now_ns) {
                const auto [at, i] = m_timers.top();
                m_timers.pop();
                if (m_players[i]->due() != at) continue;
                m_world.wake_lag_ms.push_back(static_cast<double>(m_world.now_ns - at) / 1e6);
                m_players[i]->wake(m_world);
                sync(i);
            }
        }
    }

    // Gives every player with nothing due a wake-up within `spread_ns`, evenly over it, so
    // a change of the whole run (time is up) reaches them without waking all at once.
    void wake_spread(std::int64_t spread_ns) {
        const std::int64_t now = now_ns();
        const auto n = static_cast<std::int64_t>(m_players.size());
        for (std::size_t i = 0; i < m_players.size(); ++i) {
            if (m_players[i]->due() != 0) continue;
            m_players[i]->set_due(now + 1 + spread_ns * static_cast<std::int64_t>(i) / n);
            schedule(i);
        }
    }

private:
    // Keeps epoll's interest in each of the player's connections as they now are.
    void sync(std::size_t i) {
        for (int c = 0; c < 3; ++c) {
            SoakConn& conn = m_players[i]->conn(c);
            int& reg = m_reg[i * 3 + static_cast<std::size_t>(c)];
            // The kernel drops a closed descriptor from epoll by itself, so forgetting the number
            // is enough.
            if (!conn.is_open()) {
                reg = -1;
                continue;
            }
            epoll_event ev{};
            // EPOLLOUT is asked for only while there is something to write. An idle socket is
            // nearly always writable, and would otherwise make every epoll_wait() return at once.
            ev.events = EPOLLIN | EPOLLRDHUP | (conn.wants_write() ? EPOLLOUT : 0u);
            ev.data.u64 = i * 3 + static_cast<std::size_t>(c);
            // A new connection can get the number of one just closed, so an equal number doesn't
            // prove that it is registered. The change then fails, and the descriptor is added
            // instead.
            if (reg != conn.fd() || ::epoll_ctl(m_ep, EPOLL_CTL_MOD, conn.fd(), &ev) != 0)
                ::epoll_ctl(m_ep, EPOLL_CTL_ADD, conn.fd(), &ev);
            reg = conn.fd();
        }
        schedule(i);
    }

    SoakWorld& m_world;
    std::vector<std::unique_ptr<SoakPlayer>>& m_players;
    // The descriptor last registered for each player * 3 + connection, or -1 for none.
    std::vector<int> m_reg;
    int m_ep = -1;
    using Timer = std::pair<std::int64_t, std::size_t>;
    // std::greater turns the queue round so that the earliest time is on top.
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> m_timers;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * p))];
}

bool parse_settings(int argc, char** argv, Settings& s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--players")
            s.players = v;
        else if (a == "--addresses")
            s.addresses = v;
        else if (a == "--ramp")
            s.ramp = std::max(v, 0);
        else if (a == "--cloud-arg")
            s.cloud_args.push_back(argv[i + 1]);
        else if (a == "--seconds")
            s.seconds = v;
        else if (a == "--think-ms")
            s.think_ms = std::max(v, 10);
        else if (a == "--kill-at")
            s.kill_at = v;
        else if (a == "--threads")
            s.threads = v;
        else if (a == "--drain")
            s.drain = v;
        else if (a == "--expiry")
            s.expiry = std::max(v, 60);
        else
            return false;
    }
    if (s.addresses < 0) s.addresses = std::max(1, (s.players + 19) / 20);
    const int longest_game_s = 12 * s.think_ms * 3 / 2 / 1000;
    if (s.drain < 0) s.drain = longest_game_s + 30;
    if (s.expiry < 0) s.expiry = std::max(60, longest_game_s + 60);
    if (s.ramp < 0) s.ramp = std::max(5, s.players / 300);
    return argc % 2 == 1 && s.players > 0 && s.players <= 60000 && s.addresses >= 1 &&
           s.addresses <= 60000;
}

// The road's samples sent in [from, to), in milliseconds.
std::vector<double> road_between(const SoakWorld& w, std::int64_t from, std::int64_t to) {
    std::vector<double> out;
    for (const auto& [sent, ms] : w.road)
        if (sent >= from && sent < to) out.push_back(ms);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!parse_settings(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: bench_soak [--players N] [--addresses A] [--seconds S] "
                     "[--think-ms M] [--ramp S] [--kill-at S] [--threads T] [--drain S] "
                     "[--expiry S] [--cloud-arg ARG]...\n");
        return 2;
    }
    if (s.kill_at < 0) s.kill_at = s.seconds / 2;
    ::signal(SIGPIPE, SIG_IGN);
    // A machine whose open-file limit cannot hold every player's connections runs as many
    // as it holds, and the goal on the number of players says it fell short.
    const int asked = s.players;
    const int room = raise_file_limit();
    if (s.players > room) {
        std::printf(
            "bench_soak: a process may open at most %d files here (the hard limit), and the "
            "cloud holds three connections a player: running %d players of the %d asked\n",
            room * 3 + 200, room, asked);
        s.players = room;
    }
    char templ[] = "/tmp/tavrik-soak-XXXXXX";
    const std::string dir = std::string(::mkdtemp(templ)) + "/cloud";
    const std::uint16_t port = free_port();
    Cloud cloud;
    if (!cloud.start(dir, port, s)) {
        std::fprintf(stderr, "bench_soak: tavrik-cloud did not start\n");
        return 1;
    }
    const std::string admin = read_text(dir + "/admin-token");
    std::printf(
        "bench_soak: %d players from %d loopback addresses, arriving over %d s; %d s of play, "
        "a guess every %d ms on average (%d to %d); games expire after %d s, %d s to finish "
        "them; %d cloud threads, kill at %d s, %u cores\n",
        s.players, std::min(s.addresses, s.players), s.ramp, s.seconds, s.think_ms, s.think_ms / 2,
        s.think_ms * 3 / 2, s.expiry, s.drain, s.threads, s.kill_at,
        std::thread::hardware_concurrency());
    std::fflush(stdout);

    SoakWorld world;
    world.port = port;
    world.match_path = TAVRIK_MATCH_PATH;
    world.think_ms = s.think_ms;
    std::vector<std::unique_ptr<SoakPlayer>> players;
    for (int i = 0; i < s.players; ++i)
        players.push_back(std::make_unique<SoakPlayer>(i, 0x50a1c0de + static_cast<unsigned>(i),
                                                       source_address(i, s.addresses)));
    Loop loop(world, players);

    const long rss_base = rss_kib(cloud.pid);
    const std::int64_t t0 = now_ns();
    world.now_ns = t0;
    // Players arrive evenly over the ramp.
    const std::int64_t ramp_ns = std::min<std::int64_t>(s.ramp, s.seconds) * 1000000000LL;
    for (std::size_t i = 0; i < players.size(); ++i) {
        players[i]->set_due(t0 + 1 + ramp_ns * static_cast<std::int64_t>(i) / s.players);
        loop.schedule(i);
    }
    auto connected = [&] {
        return static_cast<std::size_t>(std::count_if(
            players.begin(), players.end(), [](const auto& p) { return p->connected(); }));
    };
    const std::int64_t kill_ns = t0 + static_cast<std::int64_t>(s.kill_at) * 1000000000LL;
    const std::int64_t end_ns = t0 + static_cast<std::int64_t>(s.seconds) * 1000000000LL;
    const bool kill = s.kill_at > 0 && s.kill_at < s.seconds;

    // Memory is read with every player connected: just before the kill, and at the end.
    long rss_peak = 0;
    std::size_t connected_at_peak = 0;
    auto sample_memory = [&] {
        const long rss = rss_kib(cloud.pid);
        const std::size_t n = connected();
        if (n > 0 && (connected_at_peak == 0 ||
                      static_cast<double>(rss - rss_base) / static_cast<double>(n) >
                          static_cast<double>(rss_peak - rss_base) /
                              static_cast<double>(connected_at_peak))) {
            rss_peak = rss;
            connected_at_peak = n;
        }
    };

    double cpu_first = 0;
    double restart_ms = 0;
    SurvivalReport survival;
    std::int64_t decided_at_kill = 0;
    std::int64_t restarted_ns = 0;
    if (kill) {
        loop.run([&] { return now_ns() >= kill_ns; });
        sample_memory();
        cpu_first = cpu_seconds(cloud.pid);
        const auto acked = world.acked_sides;  // no answer can come once it is dead
        decided_at_kill = world.matches_decided;
        const std::int64_t k0 = now_ns();
        cloud.kill(SIGKILL);
        if (!cloud.start(dir, port, s)) {
            std::fprintf(stderr, "bench_soak: tavrik-cloud did not restart\n");
            return 1;
        }
        restarted_ns = now_ns();
        restart_ms = static_cast<double>(restarted_ns - k0) / 1e6;
        survival = check_survival(acked, world.games, read_tree(port, admin));
    }
    loop.run([&] { return now_ns() >= end_ns; });
    sample_memory();
    const double run_s = static_cast<double>(now_ns() - t0) / 1e9;
    const double cpu_total = cpu_first + cpu_seconds(cloud.pid);

    // Time is up: games in play are finished, nobody asks for another. Players learn it at
    // their next wake-up, which those waiting for a match get within a think time.
    world.matching = false;
    loop.wake_spread(static_cast<std::int64_t>(s.think_ms) * 1000000);
    const std::int64_t drain_end = now_ns() + static_cast<std::int64_t>(s.drain) * 1000000000LL;
    auto busy = [&] {
        return std::any_of(players.begin(), players.end(),
                           [](const auto& p) { return !p->idle(); });
    };
    loop.run([&] { return !busy() || now_ns() >= drain_end; });
    const bool drained = !busy();
    int described = 0;
    for (const auto& p : players)
        if (!p->idle() && described++ < 10)
            std::printf("busy at the end: %s\n", p->describe().c_str());

    // Decided games move to ended_games/ at the next sweep, and games a side never learnt of
    // at their expiry: read until none of the players' games is left in games/.
    TreeView tree;
    const std::int64_t settle_end =
        now_ns() + (static_cast<std::int64_t>(s.expiry) + 15) * 1000000000LL;
    for (;;) {
        tree = read_tree(port, admin);
        bool moving = false;
        if (tree.games.is_object())
            for (const auto& [category, games] : tree.games.items())
                for (const auto& [id, game] : games.items())
                    if (world.games.count(id)) moving = true;
        if (!moving || now_ns() >= settle_end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const FinalReport final = check_final(world, tree, wall_ms);
    cloud.kill(SIGTERM);
    std::system(("rm -rf " + dir.substr(0, dir.rfind('/'))).c_str());

    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    const double driver_cpu =
        static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
        static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    // The steady run: guesses sent once every player had arrived and before time was up,
    // leaving out those sent between the kill and the end of the restart's first seconds.
    const std::int64_t steady_from = t0 + ramp_ns;
    std::vector<double> steady = road_between(world, steady_from, kill ? kill_ns : end_ns);
    if (kill) {
        const std::vector<double> late =
            road_between(world, restarted_ns + k_after_restart_ns, end_ns);
        steady.insert(steady.end(), late.begin(), late.end());
    }
    const std::vector<double> after_restart =
        kill ? road_between(world, kill_ns, restarted_ns + k_after_restart_ns)
             : std::vector<double>();
    const std::vector<double> everything = road_between(world, t0, INT64_MAX);
    const double p99 = percentile(steady, 0.99);
    const double kib_per_player =
        connected_at_peak == 0
            ? 0
            : static_cast<double>(rss_peak - rss_base) / static_cast<double>(connected_at_peak);
    std::printf("matches completed (both winner texts acknowledged): %lld (%lld before the kill)\n",
                static_cast<long long>(world.matches_decided),
                static_cast<long long>(decided_at_kill));
    std::printf(
        "guesses acknowledged: %lld; retries after failures: %lld; 429 answers: %lld; "
        "other refusals: %lld; connections lost: %lld; idle ones closed by the cloud: %lld; "
        "games told by push: %lld\n",
        static_cast<long long>(world.guesses_acked), static_cast<long long>(world.retries),
        static_cast<long long>(world.answers_429), static_cast<long long>(world.refused),
        static_cast<long long>(world.reconnects), static_cast<long long>(world.idle_closed),
        static_cast<long long>(world.pushes));
    for (const auto& [what, n] : world.refusals)
        std::printf("  refused: %s, %lld times\n", what.c_str(), static_cast<long long>(n));
    auto road_line = [](const char* what, const std::vector<double>& v) {
        std::printf(
            "guess sent -> opponent's stream event, %s: p50 %.2f ms, p99 %.2f ms, max %.2f ms "
            "(%zu samples)\n",
            what, percentile(v, 0.5), percentile(v, 0.99), percentile(v, 1.0), v.size());
    };
    road_line("steady run", steady);
    if (kill) road_line("first 10 s after the restart", after_restart);
    road_line("whole run with the drain", everything);
    std::printf(
        "the driver's own lateness, each wake-up against its time: p50 %.2f ms, p99 %.2f ms, "
        "max %.2f ms (%zu wake-ups; a stream event is timed by the kernel's receive time, a "
        "guess from its last byte sent)\n",
        percentile(world.wake_lag_ms, 0.5), percentile(world.wake_lag_ms, 0.99),
        percentile(world.wake_lag_ms, 1.0), world.wake_lag_ms.size());
    std::printf("cloud CPU: %.1f s in %.1f s = %.2f cores; driver CPU %.1f s\n", cpu_total, run_s,
                cpu_total / run_s, driver_cpu);
    std::printf(
        "cloud memory: %ld KiB before the players, %ld KiB with %zu connected = %.1f KiB "
        "per connected player\n",
        rss_base, rss_peak, connected_at_peak, kib_per_player);
    if (kill) {
        std::printf(
            "kill at %d s: restarted and listening in %.0f ms; acknowledged player "
            "nodes kept %d of %d, lost %d; matchmaking requests already taken: %lld\n",
            s.kill_at, restart_ms, survival.kept, survival.sides, survival.lost,
            static_cast<long long>(world.lost_requests));
        for (const auto& e : survival.examples) std::printf("  lost: %s\n", e.c_str());
    }
    std::printf(
        "end: %s; %d games: %d decided, %d by expiry, %d moved to ended_games, %d unfinished; "
        "lost %d, half-made %d, in both places %d, wrong winner %d, settled twice %d, "
        "unknown %d; acknowledged sides kept %d of %d\n",
        drained ? "every game finished" : "drain time ran out", final.games, final.decided,
        final.expired, final.ended, final.unfinished, final.lost, final.half_made, final.in_both,
        final.wrong_winner, final.double_settled, final.strangers, final.guesses.kept,
        final.guesses.sides);
    for (const auto& e : final.examples) std::printf("  fault: %s\n", e.c_str());
    for (const auto& e : final.guesses.examples) std::printf("  lost: %s\n", e.c_str());

    const std::string who = std::to_string(s.players) + " players";
    print_goal("bench_soak", "players in the run", s.players, Relation::at_least, asked,
               std::to_string(s.players), std::to_string(asked));
    print_goal("bench_soak", "p99 guess sent to opponent's event, steady run, " + who, p99,
               Relation::under, 50, figure(p99, " ms"), "50 ms");
    print_goal("bench_soak", "cloud memory per connected player", kib_per_player, Relation::under,
               64, figure(kib_per_player, " KiB", 1), "64 KiB");
    // Whole games and kept guesses as shares, so the goal is "all of them".
    const int faulty = final.lost + final.half_made + final.in_both + final.wrong_winner +
                       final.double_settled + final.unfinished;
    const double whole = final.games == 0 ? 0 : 1.0 - static_cast<double>(faulty) / final.games;
    print_goal("bench_soak", "games whole, decided by the rule, settled once", whole,
               Relation::at_least, 1, figure(100 * whole, " %", 1), "100 %");
    const int sides = final.guesses.sides + survival.sides;
    const double kept = sides == 0 ? 0
                                   : static_cast<double>(final.guesses.kept + survival.kept) /
                                         static_cast<double>(sides);
    print_goal("bench_soak", "acknowledged guesses kept (restart and end)", kept,
               Relation::at_least, 1, figure(100 * kept, " %", 1), "100 %");
    const bool ok = final.clean() && survival.lost == 0 && tree.ok;
    return ok ? 0 : 1;
}
