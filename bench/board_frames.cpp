// board_frames: renders the game's boards with the software renderer of the headless canvas
// and writes each frame as a PNG into a folder, for bench/bench_board_frames.sh, which keeps
// their checksums: work on the rendering that changes nothing visible must leave them
// byte-identical. The boards: for 4 to 8 pegs a fresh one and a full one (every row but the
// last scored, the last full of pegs), and the full 8-peg board at three moments of a drag.
//   board_frames FOLDER
#include <cstdio>
#include <memory>
#include <string>

#include "bench/full_board.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/headless.h"

namespace {

using namespace tavrik;

bool shoot(bench::FullBoard& board, platform::Fonts* fonts, const std::string& path) {
    auto canvas = platform::HeadlessCanvas::create(board.rt.metrics(), fonts, 1);
    if (!canvas.ok()) {
        std::fprintf(stderr, "board_frames: no canvas: %s\n", canvas.error().message.c_str());
        return false;
    }
    Status saved = canvas.value()->shoot(board.rt, path);
    if (!saved) {
        std::fprintf(stderr, "board_frames: %s: %s\n", path.c_str(), saved.error().message.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: board_frames FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    platform::TtfSession ttf;
    auto fonts = platform::Fonts::open(platform::find_asset_dir());
    if (!ttf.ok() || !fonts.ok()) {
        std::fprintf(stderr, "board_frames: no fonts\n");
        return 1;
    }
    bool ok = true;
    for (int length = 4; length <= 8; ++length) {
        bench::FullBoard fresh(length, 0, false);
        ok = shoot(fresh, &fonts.value(), dir + "/board" + std::to_string(length) + "_fresh.png") &&
             ok;
        bench::FullBoard full(length);
        ok = shoot(full, &fonts.value(), dir + "/board" + std::to_string(length) + "_full.png") &&
             ok;
    }
    // The drag of the frame benchmarks, caught on its way down, at its lowest and let go.
    bench::FullBoard dragged;
    engine::DrawList dl;
    for (int frame = 1; frame <= 90; ++frame) {
        dragged.frame(dl);
        if (frame == 30 || frame == 45 || frame == 85)
            ok = shoot(dragged, &fonts.value(),
                       dir + "/board8_drag" + std::to_string(frame) + ".png") &&
                 ok;
    }
    return ok ? 0 : 1;
}
