// The software renderer's faster paths (stretched images kept, only the changed part of a
// frame painted again) paint exactly the pixels of SDL's own paths drawing every frame whole,
// frame after frame, on the game's heaviest board: dragged, flicked and let spring back; pegs
// picked from the tray and flown into place; a guess checked and its key pegs flying in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bench/full_board.h"
#include "engine/element.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/headless.h"

namespace tavrik {
namespace {

class RenderPaths : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ttf.ok()) << TTF_GetError();
        auto f = platform::Fonts::open(platform::find_asset_dir());
        ASSERT_TRUE(f.ok()) << f.error().message;
        fonts = std::make_unique<platform::Fonts>(std::move(f).value());
    }

    // Steps `board` through `frames` frames, `act(frame)` before each, rendering each frame
    // both ways; the first frame that differs fails with its number and its first pixel.
    void compare(bench::FullBoard& board, int frames, const std::function<void(int)>& act) {
        auto fast = platform::HeadlessCanvas::create(board.rt.metrics(), fonts.get());
        auto plain = platform::HeadlessCanvas::create(board.rt.metrics(), fonts.get());
        ASSERT_TRUE(fast.ok() && plain.ok());
        plain.value()->set_plain(true);
        long long painted = 0, whole = 0;
        engine::DrawList dl;
        for (int frame = 0; frame < frames; ++frame) {
            act(frame);
            board.rt.step_frame();
            board.rt.draw(dl);
            fast.value()->render(dl, board.rt.images());
            plain.value()->render(dl, board.rt.images());
            painted += fast.value()->last_painted_pixels();
            whole += plain.value()->last_painted_pixels();
            const std::vector<std::uint8_t> a = fast.value()->rgba(), b = plain.value()->rgba();
            if (a == b) continue;
            std::size_t i = 0;
            while (a[i] == b[i]) ++i;
            const int w = fast.value()->width();
            FAIL() << "frame " << frame << " differs first at pixel (" << (i / 4) % w << ", "
                   << (i / 4) / w << ")";
        }
        // A check that the faster path ran at all: it painted less than whole frames.
        EXPECT_LT(painted, whole);
    }

    platform::TtfSession ttf;
    std::unique_ptr<platform::Fonts> fonts;
};

TEST_F(RenderPaths, ADraggedFlickedBoardPaintsAsWholeFrames) {
    bench::FullBoard board;
    // The benchmarks' drag: a finger moving the board up and down, lifted every 1.5 s.
    compare(board, 200, [&](int frame) {
        const int phase = frame % 90;
        const float y = 700 + 260 * static_cast<float>(std::sin(frame * 0.07));
        if (phase == 0)
            board.rt.press(320, y);
        else if (phase == 80)
            board.rt.release(320, y);
        else if (phase < 80)
            board.rt.move(320, y);
    });
}

TEST_F(RenderPaths, PegsPlacedAndAGuessCheckedPaintAsWholeFrames) {
    bench::FullBoard board(8, 3, false);
    int next = 0;
    compare(board, 240, [&](int frame) {
        // A tray peg tapped every 12 frames, so pegs fly while others land; then the guess.
        if (frame % 12 == 0 && next < 8) {
            for (game::Peg* p : board.rt.find_all<game::Peg>()) {
                if (p->color == next && p->in_tray() && !p->busy()) {
                    board.rt.press(p->x, p->y);
                    board.rt.step_frame();
                    board.rt.release(p->x, p->y);
                    ++next;
                    break;
                }
            }
        }
        if (frame == 150) {
            if (engine::Element* guess = board.rt.find("guess_button")) {
                board.rt.press(guess->x, guess->y);
                board.rt.step_frame();
                board.rt.release(guess->x, guess->y);
            }
        }
    });
}

}  // namespace
}  // namespace tavrik
