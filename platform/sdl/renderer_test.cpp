// Rendering draw lists off-screen: shapes land where they should, text and images appear.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "platform/sdl/fonts.h"
#include "platform/sdl/headless.h"

namespace tavrik::platform {
namespace {

using engine::Color;

// Gives each test its own fonts, image bank and canvas of one pixel a view unit, so drawing
// coordinates can be used directly to read pixels. Members are destroyed in reverse: the canvas
// goes before the fonts it points to, and the TTF session goes last.
class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ttf.ok()) << TTF_GetError();
        auto f = Fonts::open(find_asset_dir());
        ASSERT_TRUE(f.ok()) << f.error().message;
        fonts = std::make_unique<Fonts>(std::move(f).value());
        // A 1080 by 1920 screen becomes a view 640 wide; 640 * 1920 / 1080 is about 1137.8, hence
        // the 1138 rows the tests expect.
        view = engine::fit_view(1080, 1920);
        auto c = HeadlessCanvas::create(view, fonts.get());
        ASSERT_TRUE(c.ok()) << c.error().message;
        canvas = std::move(c).value();
    }
    // Compares red, green and blue but not alpha; the tolerance absorbs rounding in blending.
    static bool near(Color a, Color b, int tol = 6) {
        return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol &&
               std::abs(a.b - b.b) <= tol;
    }
    // Pixels in a box that differ from the background colour.
    int inked(int x0, int y0, int x1, int y1, Color bg) {
        // The right and bottom bounds are excluded, so boxes that share an edge count no pixel
        // twice. A pixel counts when a channel is more than 30 off, which leaves out the faintest
        // edges.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (!near(canvas->pixel(x, y), bg, 30)) ++n;
        return n;
    }

    TtfSession ttf;
    std::unique_ptr<Fonts> fonts;
    engine::ViewMetrics view;
    std::unique_ptr<HeadlessCanvas> canvas;
    engine::ImageBank images;
};

TEST_F(Headless, ShapesCoverTheirAreaAndNothingElse) {
    const Color bg{20, 40, 60, 255};
    engine::DrawList dl;
    // Covers the bar colour over the whole view, so a pixel close to bg is one that no later shape
    // touched.
    dl.rect(0, 0, 640, 1138, 0, bg);
    dl.circle(100, 100, 40, Color{255, 0, 0, 255});
    dl.rect(300, 300, 100, 50, 10, Color{0, 255, 0, 255});
    dl.line(50, 600, 550, 600, 6, Color{255, 255, 0, 255});
    dl.ring(400, 900, 50, 4, Color{255, 255, 255, 255});
    dl.gradient_rect(0, 1000, 640, 100, 0, Color{0, 0, 0, 255}, Color{255, 255, 255, 255});
    canvas->render(dl, images);
    EXPECT_EQ(canvas->width(), 640);
    EXPECT_EQ(canvas->height(), 1138);
    EXPECT_TRUE(near(canvas->pixel(100, 100), Color{255, 0, 0, 255}));
    // The circle's edge is at y 140, so 135 and 145 test both sides of it while staying clear of
    // the feathering.
    EXPECT_TRUE(near(canvas->pixel(100, 135), Color{255, 0, 0, 255}));
    EXPECT_TRUE(near(canvas->pixel(100, 145), bg));
    EXPECT_TRUE(near(canvas->pixel(350, 325), Color{0, 255, 0, 255}));
    EXPECT_TRUE(near(canvas->pixel(300, 300), bg, 40));  // the rounded corner is cut away
    EXPECT_TRUE(near(canvas->pixel(300, 600), Color{255, 255, 0, 255}));
    EXPECT_TRUE(near(canvas->pixel(300, 610), bg));
    // On the middle of the 4-pixel stroke; the wider tolerance allows for its soft edges.
    EXPECT_TRUE(near(canvas->pixel(450, 900), Color{255, 255, 255, 255}, 40));
    EXPECT_TRUE(near(canvas->pixel(400, 900), bg));  // a ring is hollow
    // The gradient runs from y 1000 to 1100, so near 1002 red is about 5, near 1097 about 247, and
    // halfway about 128.
    const Color top = canvas->pixel(320, 1002), bottom = canvas->pixel(320, 1097);
    EXPECT_LT(top.r, 20);
    EXPECT_GT(bottom.r, 235);
    EXPECT_NEAR(canvas->pixel(320, 1050).r, 128, 12);
}

TEST_F(Headless, TextAndOutlinedTextInk) {
    const Color bg{40, 40, 40, 255};
    engine::DrawList dl;
    dl.rect(0, 0, 640, 1138, 0, bg);
    dl.text("Tavrik", 320, 200, 60, engine::k_white);
    dl.outlined_text("Loading... 80%", 320, 400, 30);
    dl.text("left#aligned", 20, 600, 30, engine::k_white, engine::Align::left, engine::VAlign::top);
    canvas->render(dl, images);
    // Minimum counts rather than exact ones, so small differences in glyph shapes do not fail the
    // test.
    EXPECT_GT(inked(120, 160, 520, 240, bg), 500);
    EXPECT_GT(inked(150, 380, 490, 420, bg), 300);
    EXPECT_EQ(inked(0, 160, 100, 240, bg), 0);     // centred text stays centred
    EXPECT_GT(inked(20, 600, 200, 636, bg), 100);  // first line
    EXPECT_GT(inked(20, 636, 200, 672, bg), 100);  // "#" made a second line
}

TEST_F(Headless, ImagesAreTintedScaledAndCached) {
    engine::Image img;
    img.width = img.height = 8;
    img.rgba.assign(8 * 8 * 4, 255);
    const int id = images.put("white", img);
    engine::DrawList dl;
    dl.rect(0, 0, 640, 1138, 0, engine::k_black);
    dl.image(id, 100, 100, 4, 0, Color{0, 0, 255, 255});
    canvas->render(dl, images);
    EXPECT_TRUE(near(canvas->pixel(100, 100), Color{0, 0, 255, 255}));
    // Eight pixels at scale 4 span 32, from 84 to 116 around 100: 114 is inside and 120 outside.
    EXPECT_TRUE(near(canvas->pixel(114, 114), Color{0, 0, 255, 255}));
    EXPECT_TRUE(near(canvas->pixel(120, 120), engine::k_black));
    // Replacing the pixels under the same name shows the new ones.
    img.rgba.assign(8 * 8 * 4, 0);
    // Every fourth byte is alpha, so the new picture is opaque black, which the blue tint leaves
    // black.
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    images.put("white", img);
    // The list is unchanged and still carries the first id, so a stale cached texture would show
    // up as blue.
    canvas->render(dl, images);
    EXPECT_TRUE(near(canvas->pixel(100, 100), engine::k_black));
}

TEST_F(Headless, SavesAReadablePng) {
    engine::DrawList dl;
    dl.circle(320, 569, 100, Color{200, 50, 50, 255});
    canvas->render(dl, images);
    const std::string path = ::testing::TempDir() + "/headless_test.png";
    ASSERT_TRUE(canvas->save_png(path).ok());
    SDL_RWops* f = SDL_RWFromFile(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Zeroed, so a short read fails the checks below instead of comparing leftover bytes.
    unsigned char magic[8] = {};
    SDL_RWread(f, magic, 1, 8);
    SDL_RWclose(f);
    // A PNG's signature has these letters in its second to fourth bytes.
    EXPECT_EQ(magic[1], 'P');
    EXPECT_EQ(magic[2], 'N');
    EXPECT_EQ(magic[3], 'G');
    // A folder that does not exist must come back as an error status.
    EXPECT_FALSE(canvas->save_png("/nonexistent-dir/x.png").ok());
}

}  // namespace
}  // namespace tavrik::platform
