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

void BM_ScoreReference(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const Pairs p = make_pairs(length);
    std::size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        const Score s = score_reference(p.codes[i], p.guesses[i], length);
        sum += s.black * 16 + s.white;
        i = (i + 1) & (k_pairs - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_ScorePacked(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const Pairs p = make_pairs(length);
    std::size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        const Score s = score_packed(p.packed_codes[i], p.packed_guesses[i]);
        sum += s.black * 16 + s.white;
        i = (i + 1) & (k_pairs - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// The secret packed once, each guess packed when it is scored (a server scoring submissions).
void BM_ScorePackGuess(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const Pairs p = make_pairs(length);
    std::size_t i = 0;
    int sum = 0;
    for (auto _ : state) {
        const Score s = score_packed(p.packed_codes[i], pack_code(p.guesses[i], length));
        sum += s.black * 16 + s.white;
        i = (i + 1) & (k_pairs - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ScoreReference)->DenseRange(4, 8);
BENCHMARK(BM_ScorePacked)->DenseRange(4, 8);
BENCHMARK(BM_ScorePackGuess)->DenseRange(4, 8);

}  // namespace
