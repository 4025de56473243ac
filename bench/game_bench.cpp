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

#include "bench/goal.h"
#include "core/codes.h"
#include "core/session.h"
#include "engine/runtime.h"
#include "game/game_screen.h"
#include "game/peg.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/headless.h"
#include "state/game_state.h"

namespace {

using namespace tavrik;

constexpr double k_budget_ns = 1e9 / 60;

// A long game of 8 pegs in play: 19 scored rows and a full 20th row, the board being dragged.
struct FullBoard {
    FullBoard() : rt(engine::fit_view(1080, 1920), engine::Services{}) {
        state.clock = &clock;
        rt.set_state(&state);
        game::add_game_screen(rt);
        core::Session& s = state.session;
        core::start_classic_session(s, "bench", 8, clock, state.random);
        s.puzzleArray = core::Pegs{0, 1, 2, 3, 4, 5, 6, 7};
        s.puzzle1 = core::code_to_string(s.puzzleArray, 8);
        std::vector<core::Pegs> guesses;
        for (int i = 0; i < 19; ++i) {
            core::Pegs g{};
            for (int j = 0; j < 8; ++j)
                g[static_cast<std::size_t>(j)] = (i + 2 * j) % 9;  // never the code
            guesses.push_back(g);
            s.guessArray[static_cast<std::size_t>(i)] = g;
        }
        s.progress1 = core::progress_to_string(guesses, 8);
        rt.goto_screen("game");
        for (int f = 0; f < 200; ++f) rt.step_frame();
        for (int c = 0; c < 8; ++c) {
            for (game::Peg* p : rt.find_all<game::Peg>()) {
                if (p->color == c && p->in_tray() && !p->busy()) {
                    tap(p->x, p->y);
                    break;
                }
            }
        }
        for (int f = 0; f < 120; ++f) rt.step_frame();
    }
    void tap(float x, float y) {
        rt.press(x, y);
        rt.step_frame();
        rt.release(x, y);
        rt.step_frame();
    }
    // One frame with the finger dragging the board up and down, lifted every 1.5 s so flicks
    // and spring-backs run too.
    void frame(engine::DrawList& dl) {
        const int phase = m_frame++ % 90;
        const float y = 700 + 260 * static_cast<float>(std::sin(m_frame * 0.07));
        if (phase == 0)
            rt.press(320, y);
        else if (phase == 80)
            rt.release(320, y);
        else if (phase < 80)
            rt.move(320, y);
        rt.step_frame();
        rt.draw(dl);
    }

    core::FakeClock clock{1'700'000'000'000};
    GameState state;
    engine::Runtime rt;
    int m_frame = 0;
};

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

template <class Body>
double per_frame_ns(int frames, Body body) {
    for (int i = 0; i < 60; ++i) body();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) body();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           frames;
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
    FullBoard rendered;
    auto canvas = platform::HeadlessCanvas::create(rendered.rt.metrics(), r.fonts.get(), 1);
    if (canvas.ok()) {
        const double soft_ns = per_frame_ns(300, [&] {
            rendered.frame(dl);
            canvas.value()->render(dl, rendered.rt.images());
        });
        std::printf(
            "the same frame rendered by SDL's software renderer at 640 x %d pixels: %.2f ms = "
            "%.1f%% "
            "of the budget\n",
            rendered.rt.metrics().height, soft_ns / 1e6, 100.0 * soft_ns / k_budget_ns);
    }
    benchmark::Shutdown();
    return 0;
}
