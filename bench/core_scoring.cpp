// Scoring per guess for 4 to 8 pegs: the packed scorer against the per-colour counting reference.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/random.h"
#include "core/scoring.h"

namespace {

using namespace tavrik::core;
using tavrik::Result;

constexpr std::size_t k_pairs = 4096;  // a power of two; fits in L1/L2 as packed codes

struct Pairs {
    std::vector<Pegs> codes, guesses;
    std::vector<PackedCode> packed_codes, packed_guesses;
};

Pairs make_pairs(int length) {
    Random random(static_cast<std::uint64_t>(length) * 7919);
    const int colours = get_total_color(length);
    Pairs p;
    for (std::size_t i = 0; i < k_pairs; ++i) {
        p.codes.push_back(generate_code(random, length, colours));
        p.guesses.push_back(generate_code(random, length, colours));
        p.packed_codes.push_back(pack_code(p.codes.back(), length));
        p.packed_guesses.push_back(pack_code(p.guesses.back(), length));
    }
    return p;
}

// Scores the pairs round-robin with `score(pairs, i, length)`, one pair per iteration.
template <class Scorer>
void run_scoring(benchmark::State& state, Scorer score) {
    const int length = static_cast<int>(state.range(0));
    const Pairs p = make_pairs(length);
    std::size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        const Score s = score(p, i, length);
        sum += s.black * 16 + s.white;
        i = (i + 1) & (k_pairs - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_ScoreReference(benchmark::State& state) {
    run_scoring(state, [](const Pairs& p, std::size_t i, int length) {
        return score_reference(p.codes[i], p.guesses[i], length);
    });
}

void BM_ScorePacked(benchmark::State& state) {
    run_scoring(state, [](const Pairs& p, std::size_t i, int) {
        return score_packed(p.packed_codes[i], p.packed_guesses[i]);
    });
}

// The secret packed once, each guess packed when it is scored (a server scoring submissions).
void BM_ScorePackGuess(benchmark::State& state) {
    run_scoring(state, [](const Pairs& p, std::size_t i, int length) {
        return score_packed(p.packed_codes[i], pack_code(p.guesses[i], length));
    });
}

BENCHMARK(BM_ScoreReference)->DenseRange(4, 8)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_ScorePacked)->DenseRange(4, 8)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_ScorePackGuess)->DenseRange(4, 8)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
