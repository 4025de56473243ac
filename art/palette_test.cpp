// The peg palette stays readable for the common colour-vision deficiencies, and the art holds
// together: every peg is opaque in the middle, clear in the corners, and the marks differ.
#include <gtest/gtest.h>

#include <string>

#include "art/colour_science.h"
#include "art/peg_art.h"

namespace tavrik::art {
namespace {

TEST(ColourScience, Ciede2000MatchesPublishedPairs) {
    // Pairs from Sharma, Wu and Dalal's CIEDE2000 test data.
    struct Case {
        Lab x, y;
        double expected;
    };
    const Case cases[] = {
        {{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
        {{50.0, 3.1571, -77.2803}, {50.0, 0.0, -82.7485}, 2.8615},
        {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    };
    for (const Case& c : cases) EXPECT_NEAR(ciede2000(c.x, c.y), c.expected, 1e-4);
}

TEST(Palette, EveryPairStaysApartInNormalProtanAndDeutanVision) {
    const auto& p = peg_palette();
    const std::pair<Vision, const char*> visions[] = {{Vision::normal, "normal"},
                                                      {Vision::protanopia, "protanopia"},
                                                      {Vision::deuteranopia, "deuteranopia"}};
    for (auto [vision, vname] : visions) {
        for (int i = 0; i < k_peg_colours; ++i) {
            for (int j = i + 1; j < k_peg_colours; ++j) {
                const double d = ciede2000(to_lab(p[static_cast<std::size_t>(i)], vision),
                                           to_lab(p[static_cast<std::size_t>(j)], vision));
                EXPECT_GT(d, k_palette_min_difference)
                    << vname << ": " << peg_colour_name(i) << " vs " << peg_colour_name(j);
            }
        }
    }
}

TEST(PegArt, PegsAreOpaqueInsideClearOutsideAndMarksDiffer) {
    engine::ImageBank bank;
    const PegArt art = make_peg_art(bank);
    const int mid = k_peg_image_size / 2;
    auto alpha = [&](int id, int x, int y) {
        const auto* img = bank.get(id);
        return img->rgba[(static_cast<std::size_t>(y) * img->width + x) * 4 + 3];
    };
    for (int c = 0; c < k_peg_colours; ++c) {
        SCOPED_TRACE(peg_colour_name(c));
        EXPECT_EQ(alpha(art.peg[c], mid, mid), 255);
        EXPECT_EQ(alpha(art.peg[c], 0, 0), 0);
        EXPECT_NE(bank.get(art.peg[c])->rgba, bank.get(art.marked[c])->rgba);
        for (int d = 0; d < c; ++d)
            EXPECT_NE(bank.get(art.marked[c])->rgba, bank.get(art.marked[d])->rgba);
    }
    // Asking again finds the same images instead of rendering new ones.
    const PegArt again = make_peg_art(bank);
    EXPECT_EQ(again.peg, art.peg);
    EXPECT_EQ(again.hole, art.hole);
    EXPECT_EQ(bank.size(), 2 * k_peg_colours + 4);
}

TEST(PegArt, KeyPegsShowAnEdgeAgainstTheirOwnColour) {
    // A black key peg on a black board and a white one on white: the rim must still differ.
    const engine::Image black = render_key_peg(true, k_key_image_size);
    const engine::Image white = render_key_peg(false, k_key_image_size);
    auto at = [](const engine::Image& img, int x, int y) {
        return img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
    };
    const int mid = k_key_image_size / 2;
    const int rim = mid + static_cast<int>(0.78 * mid);  // just inside the dome's edge
    EXPECT_GT(at(black, rim, mid) - at(black, mid + 4, mid + 4), 60);
    EXPECT_GT(at(white, mid + 4, mid + 4) - at(white, rim, mid), 60);
}

}  // namespace
}  // namespace tavrik::art
