// One runtime frame with 500 elements (step + timers + draw list), as a share of the frame budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "bench/goal.h"
#include "engine/runtime.h"

namespace {

using namespace tavrik::engine;

constexpr double k_budget_ns = 1e9 / 60;

// A typical element: moves a little each frame, re-arms a timer, draws an image, a shadow
// and, for one in ten, a line of text.
class Busy final : public Element {
public:
    // The index drives the name, first timer, position, depth and image, so the load is the same
    // from run to run.
    explicit Busy(int i) : Element(i % 2 ? "peg" : "hole"), m_i(i) {}
    void on_create() override {
        // First delays are spread over 1 to 30, with 16 or 17 of the 500 elements on each value.
        // Re-arming with a constant 30 keeps them spread instead of letting all timers fire
        // together.
        set_timer(0, 1 + m_i % 30);
        set_hit_circle(20);
    }
    void on_timer(int) override {
        set_timer(0, 30);
        ++m_ticks;
    }
    // Keeps x within 40 to 600 and y within 96 to 1079, however long the benchmark runs. Seven
    // depths are shared out among the elements.
    void on_step() override {
        m_phase += 0.05f;
        x = 320 + 280 * std::sin(m_phase + m_i);
        y = 100 + (m_i % 40) * 25 + 4 * std::cos(m_phase);
        depth = static_cast<float>(m_i % 7);
    }
    // With 500 elements this makes 1,050 drawing calls a frame: 500 shadows, 500 images and 50
    // texts.
    void on_draw(DrawList& dl) override {
        dl.shaded_circle(x + 3, y + 4, 22, Color{0, 0, 0, 90}, Color{0, 0, 0, 0});
        dl.image(m_i % 9, x, y, 0.35f);
        if (m_i % 10 == 0) dl.text("08", x, y - 30, 24, k_white);
    }

private:
    int m_i;
    float m_phase = 0;
    int m_ticks = 0;
};

// The elements are created before the loop, so their set-up isn't timed, and one draw list serves
// all the frames.
void BM_Frame500(benchmark::State& state) {
    Runtime rt(fit_view(1080, 1920), Services{});
    for (int i = 0; i < 500; ++i) rt.create<Busy>(0, 0, i);
    DrawList dl;
    for (auto _ : state) {
        rt.step_frame();
        rt.draw(dl);
        benchmark::DoNotOptimize(dl.size());
    }
    state.counters["cmds"] = static_cast<double>(dl.size());
}
BENCHMARK(BM_Frame500);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Measured once more outside the framework for the summary line.
    Runtime rt(fit_view(1080, 1920), Services{});
    for (int i = 0; i < 500; ++i) rt.create<Busy>(0, 0, i);
    DrawList dl;
    constexpr int k_frames = 2000;
    // Untimed frames first, so that start-up costs such as early allocations don't weigh on the
    // average.
    for (int i = 0; i < 100; ++i) {
        rt.step_frame();
        rt.draw(dl);
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < k_frames; ++i) {
        rt.step_frame();
        rt.draw(dl);
    }
    // The mean over 2,000 frames. 500,000 ns, for example, is printed as 500.0 us and 3.00% of the
    // budget.
    const double per_frame_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
        k_frames;
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "runtime frame, 500 elements (step + draw list): %.1f us = %.2f%% of the 16.7 ms "
        "frame budget (goal: under 6%%)\n",
        per_frame_ns / 1e3, 100.0 * per_frame_ns / k_budget_ns);
    const double share = 100.0 * per_frame_ns / k_budget_ns;
    // Smaller is better here, so the relation is `under`, and the share is passed in percent to
    // match the 6.
    tavrik::bench::print_goal("bench_engine", "runtime frame, 500 elements, share of the budget",
                              share, tavrik::bench::Relation::under, 6,
                              tavrik::bench::figure(share, " %"), "6 %");
    benchmark::Shutdown();
    return 0;
}
