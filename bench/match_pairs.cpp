// bench_match: matched pairs per second through find_match_http on loopback. Starts a cloud in
// a temporary folder with its matchmaker in-process, signs players up, and sends their
// requests (two per pair, same category, categories in turn) with a fixed number in flight;
// then the same against a separate matchmaking worker that reaches the tree over REST, and
// in-process again with every sync of the tree's file taking --sync-floor ms (4 by default;
// the file on /dev/shm, so that the floor is all a sync takes: a disk whose fdatasync takes
// that long, where each pairing waiting on its own commit shows). Prints pairs per second, request
// latencies and the ratio to the goal of 500 pairs/s.
//
//   bench_match [--pairs N] [--inflight W] [--workers K] [--threads T] [--sync-floor MS]
#include <stdlib.h>
#include <unistd.h>

#include <ftw.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/goal.h"
#include "protocol/match.h"
#include "server/identity.h"
#include "server/match/doors.h"
#include "server/match/http_client.h"
#include "server/match/service.h"
#include "server/match/sync_tree.h"
#include "server/match/worker.h"
#include "server/request_parse.h"
#include "server/server.h"

namespace {

using namespace tavrik;
using namespace tavrik::server;
using namespace tavrik::server::match;

struct Settings {
    int pairs = 3000;
    int inflight = 64;
    int workers = MatchOptions{}.workers;
    int threads = 4;
    int sync_floor_ms = 4;
};

// What one run() measured. Latencies cover every request, failed ones too, while pairs_per_s
// counts only the answers that reported a pair.
struct Figures {
    double pairs_per_s = 0;
    int joined = 0;
    int failed = 0;
    double p50_ms = 0;
    double p99_ms = 0;
};

struct Player {
    std::string uid;
    std::string token;
};

const char* const k_categories[] = {"1_4", "1_5", "1_6", "1_7", "1_8",
                                    "2_4", "2_5", "2_6", "2_7", "2_8"};
// Read in step with k_categories through the same index, so both lists need ten entries. Each code
// has as many numbers as its category's second figure: "2_8" at index 9 gets the eight numbers of
// "7,6,5,4,3,2,1,0".
const char* const k_codes[] = {"0,1,2,3",         "0,1,2,3,4",      "0,1,2,3,4,5", "0,1,2,3,4,5,6",
                               "0,1,2,3,4,5,6,7", "3,2,1,0",        "4,3,2,1,0",   "5,4,3,2,1,0",
                               "6,5,4,3,2,1,0",   "7,6,5,4,3,2,1,0"};

// Signs the players up one after another, each waiting for the last result, before anything is
// timed. A failed sign-up ends the program, so the returned list has exactly n players.
std::vector<Player> sign_up(Identity& identity, int n) {
    std::vector<Player> out;
    for (int i = 0; i < n; ++i) {
        auto made =
            await<Result<nlohmann::json>>([&](auto done) { identity.sign_up(std::move(done)); });
        if (!made.ok()) {
            std::fprintf(stderr, "sign-up failed: %s\n", made.error().message.c_str());
            std::exit(1);
        }
        out.push_back(Player{made->value("localId", ""), made->value("idToken", "")});
    }
    return out;
}

// Sends every player's request to `url`, `inflight` at a time, in pair order.
Figures run(const std::string& url, const std::string& path, const std::vector<Player>& players,
            int inflight) {
    auto client = HttpClient::create(url);
    if (!client.ok()) {
        std::fprintf(stderr, "%s\n", client.error().message.c_str());
        std::exit(1);
    }
    // The answer callbacks use the locals from here on by reference, so run() may not return
    // before the last callback is through with them.
    std::mutex mutex;
    std::condition_variable slot;
    int busy = 0;
    std::atomic<int> joined{0}, failed{0};
    // Sized up front so that each callback writes its own element. No two callbacks touch the same
    // one, and the vector never moves under them.
    std::vector<double> latency(players.size());
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < players.size(); ++i) {
        {
            // A place is taken before the request is built, so the loop stalls here once
            // `inflight` requests are unanswered and goes on when a callback frees one.
            std::unique_lock lock(mutex);
            slot.wait(lock, [&] { return busy < inflight; });
            ++busy;
        }
        // Players 2k and 2k+1 form pair k and get the same category and code. Players 20 and 21
        // give pair 10, which wraps to index 0: "1_4" with "0,1,2,3".
        const std::size_t pair = i / 2;
        const char* category = k_categories[pair % 10];
        HttpRequest req;
        req.method = "POST";
        req.target = path;
        req.headers.push_back(Header{"Content-Type", "application/json"});
        // The match text for player 0 reads "1_4|0,1,2,3|1000|<uid>||0". Both players of a pair
        // send the same text but for their uid.
        req.body =
            dump_json(nlohmann::json{{"uid", players[i].uid},
                                     {"match", std::string(category) + "|" + k_codes[pair % 10] +
                                                   "|1000|" + players[i].uid + "||0"},
                                     {"token", players[i].token}});
        // Taken after the wait for a place and after the body is built, so the latency holds
        // neither. It is captured by value, as is i, since the loop moves on before the answer
        // comes.
        const auto sent = std::chrono::steady_clock::now();
        (*client)->request(std::move(req), [&, i, sent](Result<ClientResponse> r) {
            latency[i] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                    .count();
            // An answer that is 200 but lacks type "1" adds to neither counter. print() sets
            // joined against the number of pairs, not of requests.
            if (!r.ok() || r->status != 200) {
                ++failed;
            } else if (r->body.find("\"type\":\"1\"") != std::string::npos) {
                ++joined;
            }
            // The latency and counters are written before this lock is taken, so whoever sees busy
            // reach 0 under the mutex also sees them complete.
            std::lock_guard lock(mutex);
            --busy;
            slot.notify_all();
        });
    }
    {
        // Waits for the tail of requests still unanswered when the loop ends. Only then are the
        // elapsed time, the counters and the latencies final.
        std::unique_lock lock(mutex);
        slot.wait(lock, [&] { return busy == 0; });
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (*client)->stop();
    std::sort(latency.begin(), latency.end());
    Figures f;
    f.joined = joined.load();
    f.failed = failed.load();
    // With 3000 joined in 4 s this is 750 pairs/s, which print() shows as a goal ratio of 1.50.
    f.pairs_per_s = f.joined / seconds;
    f.p50_ms = latency[latency.size() / 2];
    // For 6000 requests this is index 5940 of the sorted latencies. Integer division keeps the
    // index below the size for any list that isn't empty.
    f.p99_ms = latency[latency.size() * 99 / 100];
    return f;
}

void print(const char* name, const Figures& f, int pairs) {
    std::printf(
        "%-44s %8.0f pairs/s  (%d of %d paired, %d failed)  latency p50 %.2f ms, p99 %.2f ms  goal "
        "ratio %.2f\n",
        name, f.pairs_per_s, f.joined, pairs, f.failed, f.p50_ms, f.p99_ms, f.pairs_per_s / 500.0);
    tavrik::bench::print_goal("bench_match", std::string("matched pairs, ") + name, f.pairs_per_s,
                              tavrik::bench::Relation::at_least, 500,
                              tavrik::bench::figure(f.pairs_per_s, "/s", 0), "500/s");
}

// A scratch folder in `base`, else in TMPDIR or /tmp.
std::string temp_folder(const char* base = nullptr) {
    if (base == nullptr || ::access(base, W_OK) != 0) base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tavrik-bench-match-XXXXXX";
    char* made = ::mkdtemp(templ.data());
    return made ? made : "";
}

// FTW_DEPTH visits a folder after its contents, so it is empty when remove() gets to it. FTW_PHYS
// keeps the walk from following symbolic links out of the folder. A remove() that fails returns
// nonzero, which stops the walk.
void remove_folder(const std::string& path) {
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

Figures one_setup(const Settings& s, bool full_sync, bool over_rest, int sync_floor_ms = 0) {
    // With a floor, the file goes to a memory file system, whose syncs cost nothing: every
    // sync then takes the floor exactly, whatever the machine's shared disk does meanwhile.
    const std::string dir = temp_folder(sync_floor_ms > 0 ? "/dev/shm" : nullptr);
    Options options;
    options.data_dir = dir + "/cloud";
    options.threads = s.threads;
    options.full_sync = full_sync;
    options.sync_floor_ms = sync_floor_ms;
    options.connection_rate = {};  // every player asks from this one address
    Server cloud(options);
    auto started = cloud.start();
    if (!started.ok()) {
        std::fprintf(stderr, "cloud: %s\n", started.error().message.c_str());
        std::exit(1);
    }
    MatchOptions mo;
    mo.workers = s.workers;
    mo.bot.enabled = false;
    mo.background = false;
    const std::vector<Player> players = sign_up(cloud.identity(), 2 * s.pairs);

    core::SystemClock clock;
    Figures f;
    if (!over_rest) {
        auto verifier = make_local_verifier(cloud.identity());
        MatchBackend backend;
        backend.tree = &cloud.tree_access();
        backend.verifier = verifier.get();
        backend.push = &cloud.push();
        backend.clock = &clock;
        backend.public_url = cloud.url();
        MatchService service(backend, mo);
        if (!service.start().ok()) std::exit(1);
        cloud.set_handler(mo.path, service.endpoint());
        f = run(cloud.url(), mo.path, players, s.inflight);
        service.stop();
    } else {
        WorkerOptions wo;
        wo.cloud_url = cloud.url();
        wo.admin_token = cloud.admin_token();
        wo.match = mo;
        wo.http_threads = s.threads;
        wo.http.new_connections_per_address = {};
        auto worker = MatchWorker::start(wo);
        if (!worker.ok()) {
            std::fprintf(stderr, "worker: %s\n", worker.error().message.c_str());
            std::exit(1);
        }
        f = run("http://127.0.0.1:" + std::to_string((*worker)->port()), mo.path, players,
                s.inflight);
        (*worker)->stop();
    }
    cloud.stop();
    remove_folder(dir);
    return f;
}

// Consumes a flag and its value by moving the caller's i onto the value. A flag with nothing after
// it isn't matched, and text that isn't a number becomes 0 in atoi() and then 1.
bool number_arg(int argc, char** argv, int& i, const char* name, int& out) {
    if (std::strcmp(argv[i], name) != 0 || i + 1 >= argc) return false;
    out = std::max(1, std::atoi(argv[++i]));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        if (!number_arg(argc, argv, i, "--pairs", s.pairs) &&
            !number_arg(argc, argv, i, "--inflight", s.inflight) &&
            !number_arg(argc, argv, i, "--workers", s.workers) &&
            !number_arg(argc, argv, i, "--threads", s.threads) &&
            !number_arg(argc, argv, i, "--sync-floor", s.sync_floor_ms)) {
            std::fprintf(
                stderr,
                "usage: bench_match [--pairs N] [--inflight W] [--workers K] [--threads T] "
                "[--sync-floor MS]\n");
            return 2;
        }
    }
    std::printf(
        "bench_match: %d pairs, %d requests in flight, %d matchmaker workers, %d cloud threads, %u "
        "cores\n",
        s.pairs, s.inflight, s.workers, s.threads, std::thread::hardware_concurrency());
    print("in-process matchmaker, commits synced", one_setup(s, true, false), s.pairs);
    print("in-process matchmaker, commits not synced", one_setup(s, false, false), s.pairs);
    print("worker over REST, commits synced", one_setup(s, true, true), s.pairs);
    const std::string slow =
        "in-process matchmaker, every sync " + std::to_string(s.sync_floor_ms) + " ms";
    print(slow.c_str(), one_setup(s, true, false, s.sync_floor_ms), s.pairs);
    return 0;
}
