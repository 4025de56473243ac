// The solver at full strength: average guesses and time per game for 4x6 (every code) and 8x9.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/random.h"
#include "core/scoring.h"
#include "core/solver.h"

namespace {

using namespace tavrik::core;
using tavrik::Result;

struct Games {
    int played = 0;
    int guesses = 0;
    int worst = 0;
    int failed = 0;  // not broken within the attempts
};

void play(const Pegs& secret, const SolverConfig& config, int limit, Random& random, Games& g) {
    std::vector<Feedback> history;
    for (int turn = 1; turn <= limit; ++turn) {
        Result<Pegs> guess = solve_next(config, history, random);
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

void report(benchmark::State& state, const Games& g, double seconds) {
    state.counters["games"] = g.played;
    state.counters["avg_guesses"] = static_cast<double>(g.guesses) / g.played;
    state.counters["max_guesses"] = g.worst;
    state.counters["failed"] = g.failed;
    state.counters["ms_per_game"] = seconds * 1000 / g.played;
    state.counters["total_s"] = seconds;
}

// Every one of the 1,296 codes of 4 pegs and 6 colours.
void BM_SolverAll4x6(benchmark::State& state) {
    for (auto _ : state) {
        Games g;
        Random random(1);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1296; ++i) {
            const Pegs secret = {i / 216, i / 36 % 6, i / 6 % 6, i % 6, -1, -1, -1, -1};
            play(secret, SolverConfig{4, 6, 1.0}, 12, random, g);
        }
        report(state, g,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// `range(1)` random codes of `range(0)` pegs with the game's colours and attempts.
void BM_SolverRandom(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    for (auto _ : state) {
        Games g;
        Random secrets(2024);
        Random random(77);
        const SolverConfig config{length, get_total_color(length), 1.0};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            play(generate_code(secrets, length, config.colours), config, get_max_guess(length),
                 random, g);
        }
        report(state, g,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(BM_SolverAll4x6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolverRandom)
    ->Args({8, 1000})
    ->Args({5, 200})
    ->Args({6, 100})
    ->Args({7, 200})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
