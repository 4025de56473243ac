// Fitting the view to displays, surfaces and windows.
#include "engine/view.h"

#include <gtest/gtest.h>

namespace tavrik::engine {
namespace {

// Checks the three fitting functions against sizes worked out by hand. The surface and letterbox
// tests first build a 640 x 1138 view with fit_view, so a change in its rounding shows up there as
// well.
TEST(FitView, PhoneDisplays) {
    struct Case {
        int w, h, height;
        double scale;
    };
    // 640 x 1186 sits just inside the narrow limit, 64000 against 64044, so its scale stays 1. For
    // 1536 x 2048 the height rounds to 853 and is then made even.
    const Case cases[] = {
        {1080, 1920, 1138, 0.96}, {1080, 2340, 1388, 1.0}, {1536, 2048, 854, 0.72},
        {1080, 2160, 1280, 1.0},  {720, 1280, 1138, 0.96}, {640, 1186, 1186, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const ViewMetrics m = fit_view(c.w, c.h);
        EXPECT_EQ(m.width, 640);
        EXPECT_EQ(m.height, c.height);
        EXPECT_DOUBLE_EQ(m.adjustedScale, c.scale);
        EXPECT_DOUBLE_EQ(m.centerX, 320);
        EXPECT_DOUBLE_EQ(m.centerY, c.height / 2.0);
        EXPECT_EQ(m.height % 2, 0);
    }
}

TEST(FitView, NonsenseDisplaySizesFallBackToAPhone) {
    EXPECT_EQ(fit_view(0, 0), fit_view(1080, 1920));
    // One bad dimension discards both, so the valid 100 is not used.
    EXPECT_EQ(fit_view(-5, 100), fit_view(1080, 1920));
}

TEST(FitSurface, PortraitWideNarrowAndLandscape) {
    const ViewMetrics m = fit_view(1080, 1920);  // 640 x 1138
    EXPECT_EQ(fit_surface(m, 1080, 1920), (SurfaceSize{640, 1138}));
    EXPECT_EQ(fit_surface(m, 480, 853), (SurfaceSize{480, 853}));
    // The height is limited to 1080, and 1080 * 640 / 1138 is about 607.4, rounded to 607.
    EXPECT_EQ(fit_surface(m, 1920, 1080), (SurfaceSize{607, 1080}));
}

TEST(Letterbox, MapsWindowPixelsBackToViewUnits) {
    const ViewMetrics m = fit_view(1080, 1920);
    const Letterbox box = fit_letterbox(m, 1280, 1138);  // wide window: bars left and right
    EXPECT_DOUBLE_EQ(box.scale, 1.0);
    EXPECT_DOUBLE_EQ(box.offset_x, 320);
    EXPECT_DOUBLE_EQ(box.to_view_x(320), 0);
    EXPECT_DOUBLE_EQ(box.to_view_y(569), 569);
    // Both sides are exactly twice the view, so there are no bars and pixel 640 is unit 320.
    const Letterbox hidpi = fit_letterbox(m, 1280, 2276);
    EXPECT_DOUBLE_EQ(hidpi.scale, 2.0);
    EXPECT_DOUBLE_EQ(hidpi.to_view_x(640), 320);
}

}  // namespace
}  // namespace tavrik::engine
