// The game screen's frame on its heaviest board: 8 pegs, all 20 rows filled (19 scored, the
// last one full of pegs), the board scrolled by a finger the whole time. Reports the frame
// (step + draw list) and, separately, the software-rendered frame as a share of the 16.7 ms
// budget.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// Building `FullBoard` steps through hundreds of frames to fill the board, which is why it stays
// outside the loop. Iterations then walk through its 90-frame cycle: press, drag, release at 80,
// and a few frames left to run free.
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

// Opens the fonts for the software renderer. `fonts` stays null when either the session or the
// font files fail, and that null is what the canvas is then given.
struct Renderer {
    Renderer() {
        auto f = platform::Fonts::open(platform::find_asset_dir());
        if (ttf.ok() && f.ok()) fonts = std::make_unique<platform::Fonts>(std::move(f.value()));
    }
    // Must stay declared before `fonts`: members are destroyed in reverse order, so the fonts are
    // closed while the session still exists.
    platform::TtfSession ttf;
    std::unique_ptr<platform::Fonts> fonts;
};

void BM_GameFrameSoftwareRendered(benchmark::State& st) {
    Renderer r;
    FullBoard board;
    // The canvas receives a plain pointer to the fonts, so `r` is declared earlier and outlives
    // it.
    auto canvas = platform::HeadlessCanvas::create(board.rt.metrics(), r.fonts.get(), 1);
    if (!canvas.ok()) {
        st.SkipWithError(canvas.error().message.c_str());
        return;
    }
    engine::DrawList dl;
    for (auto _ : st) {
        // The step and the draw list are timed together with the rendering, so this figure is the
        // whole frame and not the renderer's share.
        board.frame(dl);
        canvas.value()->render(dl, board.rt.images());
    }
}
BENCHMARK(BM_GameFrameSoftwareRendered)->Unit(benchmark::kMillisecond);

// One drag of the board rendered twice a frame: by the canvas as the game draws (stretched
// images kept, only what changed painted again) and by SDL's own paths drawing every frame
// whole, as the renderer did before. In the game a frame that looks like the last one never
// reaches the renderer (PresentGate), so the figures are over the frames whose picture moved;
// the drag's frames that show nothing new (the board held at the end of its travel) are
// counted apart.
bool software_rendered(Renderer& r) {
    FullBoard rendered;
    auto fast = platform::HeadlessCanvas::create(rendered.rt.metrics(), r.fonts.get(), 1);
    auto plain = platform::HeadlessCanvas::create(rendered.rt.metrics(), r.fonts.get(), 1);
    if (!fast.ok() || !plain.ok()) {
        std::printf("bench_game: no software canvas: %s\n",
                    (fast.ok() ? plain : fast).error().message.c_str());
        return false;
    }
    plain.value()->set_plain(true);
    engine::DrawList dl, last;
    using clock = std::chrono::steady_clock;
    double fast_ns = 0, plain_ns = 0, slowest_ns = 0;
    long long painted = 0;
    int moved = 0, still = 0;
    constexpr int k_warm = 60, k_frames = 450;  // five lifts of the finger
    for (int f = 0; f < k_warm + k_frames; ++f) {
        rendered.frame(dl);
        const bool changed = !(dl == last);
        last = dl;
        const auto t0 = clock::now();
        fast.value()->render(dl, rendered.rt.images());
        const auto t1 = clock::now();
        plain.value()->render(dl, rendered.rt.images());
        const auto t2 = clock::now();
        if (f < k_warm) continue;
        if (!changed) {
            ++still;
            continue;
        }
        const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        fast_ns += ns;
        slowest_ns = std::max(slowest_ns, ns);
        plain_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        painted += fast.value()->last_painted_pixels();
        ++moved;
    }
    if (moved == 0) {
        std::printf("bench_game: the drag moved nothing\n");
        return false;
    }
    const double pixels = static_cast<double>(fast.value()->width()) * fast.value()->height();
    const double mean_ns = fast_ns / moved, whole_ns = plain_ns / moved;
    const double share = 100.0 * mean_ns / k_budget_ns;
    std::printf(
        "full 8-peg board dragged, rendered by SDL's software renderer at 640 x %d pixels, over "
        "the %d of %d frames whose picture moved (%d showed nothing new):\n"
        "  as the game draws: %.2f ms a frame = %.1f%% of the budget (goal: under 25%%), slowest "
        "%.2f ms; %.0f%% of the pixels painted again\n"
        "  every frame whole by SDL's own paths (the renderer before): %.2f ms = %.1f%%; "
        "%.2fx the time\n",
        rendered.rt.metrics().height, moved, k_frames, still, mean_ns / 1e6, share,
        slowest_ns / 1e6, 100.0 * static_cast<double>(painted) / moved / pixels, whole_ns / 1e6,
        100.0 * whole_ns / k_budget_ns, whole_ns / mean_ns);
    tavrik::bench::print_goal("bench_game",
                              "full 8-peg board software-rendered (frames that move), share of "
                              "the budget",
                              share, tavrik::bench::Relation::under, 25,
                              tavrik::bench::figure(share, " %", 1), "25 %");
    return true;
}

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
    if (!software_rendered(r)) return 1;
    benchmark::Shutdown();
    return 0;
}
