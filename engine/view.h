// Fitting the game's fixed-width portrait view to a display: the layout metrics.
#pragma once

namespace tavrik::engine {

inline constexpr int k_view_width = 640;

// The metrics every element sizes itself by. Set once at start-up.
struct ViewMetrics {
    int width = k_view_width;    // always 640 units
    int height = 1138;           // 640 / (display width / height), rounded, made even
    double adjustedScale = 1.0;  // 1 on narrow displays, smaller on wide ones
    double centerX = 320.0;
    double centerY = 569.0;

    bool operator==(const ViewMetrics&) const = default;
};

// Computes the metrics for a display of the given size in pixels. Exact for the usual
// phone sizes: the arithmetic is done in integers, so 1080 x 1920 gives a scale of exactly
// 0.96 rather than 0.95 from a rounding error. Non-positive sizes fall back to 1080 x 1920.
ViewMetrics fit_view(int display_w, int display_h);

// Size of the drawing surface that shows the view on the display: the view's own size on a
// portrait display at least 640 pixels wide, a narrower portrait display's own width, and on a
// landscape display the largest size that fits its height, always in the view's proportions.
struct SurfaceSize {
    int width = 0;
    int height = 0;
    bool operator==(const SurfaceSize&) const = default;
};
SurfaceSize fit_surface(const ViewMetrics& view, int display_w, int display_h);

// Where the view lands inside a window of the given pixel size: uniformly scaled to fit and
// centred, with bars on the two spare sides.
struct Letterbox {
    double scale = 1.0;     // pixels per view unit
    double offset_x = 0.0;  // pixels left of the view
    double offset_y = 0.0;  // pixels above the view

    // Converts a window pixel to view units.
    double to_view_x(double px) const { return (px - offset_x) / scale; }
    double to_view_y(double py) const { return (py - offset_y) / scale; }
};
Letterbox fit_letterbox(const ViewMetrics& view, int window_w, int window_h);

}  // namespace tavrik::engine
