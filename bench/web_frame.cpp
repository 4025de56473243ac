// The full 8-peg board's frame (step + draw list, the board dragged) timed the same way on
// the desktop and in the browser: bench/bench_web.sh runs this program natively and as
// WebAssembly in chromium and sets the two against each other. The figure is the fastest of
// several rounds, so that other work on a shared machine weighs on it as little as it can.
// Its goal is the desktop's for the same frame (bench_game): under 12 % of the frame budget.
#include <algorithm>
#include <cstdio>

#include "bench/full_board.h"
#include "bench/goal.h"

int main() {
    tavrik::bench::FullBoard board;
    tavrik::engine::DrawList dl;
    double best = 0;
    for (int round = 0; round < 9; ++round) {
        const double ns = tavrik::bench::per_frame_ns(1000, [&] { board.frame(dl); });
        best = round == 0 ? ns : std::min(best, ns);
    }
    std::printf("web_frame: %.0f ns a frame (fastest of 9 rounds of 1000), %zu commands\n", best,
                dl.size());
    const double share = 100.0 * best / (1e9 / 60);
    tavrik::bench::print_goal(
        "bench_web_frame", "full 8-peg board frame, step + draw list, share of the budget", share,
        tavrik::bench::Relation::under, 12, tavrik::bench::figure(share, " %"), "12 %");
    return 0;
}
