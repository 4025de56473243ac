// The solver: average and worst guesses, time per game and slowest guess, for 4x6 (every code,
// under each rule and as hints) and random codes of every length 4..8. The slowest guess is
// given twice: in wall time, and in the CPU time of the thread that worked it out, which is
// what it costs a frame on a core of its own (a shared machine stretches wall time).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/random.h"
#include "core/scoring.h"
#include "core/solver.h"

namespace {

using namespace tavrik::core;
using tavrik::Result;

// How the games are played: by solve_next under either rule, or by the hint alone.
enum Mode { k_most_groups = 0, k_minimax = 1, k_hint = 2 };

struct Games {
    int played = 0;
    int guesses = 0;
    int worst = 0;
    int failed = 0;  // not broken within the attempts
    double slowest_guess_s = 0;
    double slowest_guess_cpu_s = 0;
    std::uint64_t most_work = 0;
};

double thread_cpu_s() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void play(const Pegs& secret, const SolverConfig& config, bool hint, int limit, Random& random,
          Games& g) {
    std::vector<Feedback> history;
    for (int turn = 1; turn <= limit; ++turn) {
        SolverWork work;
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_s();
        Result<Pegs> guess = hint ? solve_hint(config, history, random, &work)
                                  : solve_next(config, history, random, &work);
        g.slowest_guess_cpu_s = std::max(g.slowest_guess_cpu_s, thread_cpu_s() - cpu_start);
        g.slowest_guess_s = std::max(
            g.slowest_guess_s,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        g.most_work = std::max(g.most_work, work.units);
        if (!guess) break;
        const Score score = score_code(secret, guess.value(), config.length);
        if (score.black == config.length) {
            ++g.played;
            g.guesses += turn;
            g.worst = std::max(g.worst, turn);
            return;
        }
        history.push_back({guess.value(), score});
    }
    ++g.played;
    ++g.failed;
    g.guesses += limit;
    g.worst = std::max(g.worst, limit + 1);
}

// `k_hint` gets the same rule as `k_most_groups`; what sets it apart is the `hint` flag handed to
// `play`.
SolverConfig config_for(int length, int colours, Mode mode) {
    SolverConfig config{length, colours, 1.0};
    config.rule = mode == k_minimax ? SolverRule::minimax : SolverRule::most_groups;
    return config;
}

void report(benchmark::State& state, const Games& g, double seconds) {
    state.counters["games"] = g.played;
    state.counters["avg_guesses"] = static_cast<double>(g.guesses) / g.played;
    state.counters["max_guesses"] = g.worst;
    state.counters["failed"] = g.failed;
    state.counters["ms_per_game"] = seconds * 1000 / g.played;
    state.counters["slowest_guess_ms"] = g.slowest_guess_s * 1000;
    state.counters["slowest_cpu_ms"] = g.slowest_guess_cpu_s * 1000;
    state.counters["most_work"] = static_cast<double>(g.most_work);
}

// Every one of the 1,296 codes of 4 pegs and 6 colours, played the way `range(0)` says.
void BM_SolverAll4x6(benchmark::State& state) {
    const auto mode = static_cast<Mode>(state.range(0));
    for (auto _ : state) {
        Games g;
        Random random(1);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1296; ++i) {
            // Writes `i` as four base-6 digits, so the loop meets each code once: 100 gives 0, 2,
            // 4, 4, since 2*36 + 4*6 + 4 = 100. The four unused places hold -1.
            const Pegs secret = {i / 216, i / 36 % 6, i / 6 % 6, i % 6, -1, -1, -1, -1};
            play(secret, config_for(4, 6, mode), mode == k_hint, 12, random, g);
        }
        report(state, g,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// `range(1)` random codes of `range(0)` pegs with the game's colours and attempts, played the
// way `range(2)` says.
void BM_SolverRandom(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    const auto mode = static_cast<Mode>(state.range(2));
    for (auto _ : state) {
        Games g;
        // The secrets have their own generator, with a fixed seed. However many numbers the solver
        // draws from `random`, the modes being compared face the same codes in the same order.
        Random secrets(2024);
        Random random(77);
        const SolverConfig config = config_for(length, get_total_color(length), mode);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            play(generate_code(secrets, length, config.colours), config, mode == k_hint,
                 get_max_guess(length), random, g);
        }
        report(state, g,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// One iteration already plays the whole set of codes, so the count is fixed at 1 instead of
// letting the library repeat it. The range relies on the `Mode` values being consecutive, 0 to 2.
BENCHMARK(BM_SolverAll4x6)
    ->ArgName("mode")
    ->DenseRange(k_most_groups, k_hint)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The names follow the order in which `range(0)` to `range(2)` are read. Each product fixes a
// length and a number of games and adds one run per mode, 15 runs in all.
BENCHMARK(BM_SolverRandom)
    ->ArgNames({"pegs", "games", "mode"})
    ->ArgsProduct({{4}, {500}, {k_most_groups, k_minimax, k_hint}})
    ->ArgsProduct({{5}, {200}, {k_most_groups, k_minimax, k_hint}})
    ->ArgsProduct({{6}, {100}, {k_most_groups, k_minimax, k_hint}})
    ->ArgsProduct({{7}, {200}, {k_most_groups, k_minimax, k_hint}})
    ->ArgsProduct({{8}, {300}, {k_most_groups, k_minimax, k_hint}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
