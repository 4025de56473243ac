// The game screen's frame on its heaviest board: 8 pegs, all 20 rows filled (19 scored, the
// last one full of pegs), the board scrolled by a finger the whole time. Reports the frame
// (step + draw list) and, separately, the software-rendered frame as a share of the 16.7 ms
// budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/full_board.h"
#include "bench/goal.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/headless.h"

namespace {

using namespace tavrik;
using tavrik::bench::FullBoard;
using tavrik::bench::per_frame_ns;

constexpr double k_budget_ns = 1e9 / 60;

void BM_GameFrameScrolling(benchmark::State& st) {
    FullBoard board;
    engine::DrawList dl;
    for (auto _ : st) {
        board.frame(dl);
        benchmark::DoNotOptimize(dl.size());
    }
    st.counters["cmds"] = static_cast<double>(dl.size());
    st.counters["elements"] = static_cast<double>(board.rt.live_elements().size());
}
BENCHMARK(BM_GameFrameScrolling);

struct Renderer {
    Renderer() {
        auto f = platform::Fonts::open(platform::find_asset_dir());
        if (ttf.ok() && f.ok()) fonts = std::make_unique<platform::Fonts>(std::move(f.value()));
    }
    platform::TtfSession ttf;
    std::unique_ptr<platform::Fonts> fonts;
};

void BM_GameFrameSoftwareRendered(benchmark::State& st) {
    Renderer r;
    FullBoard board;
    auto canvas = platform::HeadlessCanvas::create(board.rt.metrics(), r.fonts.get(), 1);
    if (!canvas.ok()) {
        st.SkipWithError(canvas.error().message.c_str());
        return;
    }
    engine::DrawList dl;
    for (auto _ : st) {
        board.frame(dl);
        canvas.value()->render(dl, board.rt.images());
    }
}
BENCHMARK(BM_GameFrameSoftwareRendered)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The summary, measured once more outside the framework.
    FullBoard board;
    engine::DrawList dl;
    const double frame_ns = per_frame_ns(3000, [&] { board.frame(dl); });
    std::printf(
        "game frame, 8-peg board, 20 rows filled, scrolling (step + draw list, %zu commands): "
        "%.1f us = %.2f%% of the 16.7 ms frame budget (goal: under 12%%)\n",
        dl.size(), frame_ns / 1e3, 100.0 * frame_ns / k_budget_ns);
    const double share = 100.0 * frame_ns / k_budget_ns;
    tavrik::bench::print_goal("bench_game", "game frame, full 8-peg board, share of the budget",
                              share, tavrik::bench::Relation::under, 12,
                              tavrik::bench::figure(share, " %"), "12 %");
    Renderer r;
    FullBoard rendered;
    auto canvas = platform::HeadlessCanvas::create(rendered.rt.metrics(), r.fonts.get(), 1);
    if (canvas.ok()) {
        const double soft_ns = per_frame_ns(300, [&] {
            rendered.frame(dl);
            canvas.value()->render(dl, rendered.rt.images());
        });
        const double soft_share = 100.0 * soft_ns / k_budget_ns;
        std::printf(
            "the same frame rendered by SDL's software renderer at 640 x %d pixels: %.2f ms = "
            "%.1f%% of the budget (goal: under 25%%)\n",
            rendered.rt.metrics().height, soft_ns / 1e6, soft_share);
        tavrik::bench::print_goal(
            "bench_game", "full 8-peg board software-rendered, share of the budget", soft_share,
            tavrik::bench::Relation::under, 25, tavrik::bench::figure(soft_share, " %", 1), "25 %");
    } else {
        std::printf("bench_game: no software canvas: %s\n", canvas.error().message.c_str());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
