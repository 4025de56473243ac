// Fitting the view to the display, the drawing surface and the window.
#include "engine/view.h"

#include <algorithm>
#include <cstdint>

namespace tavrik::engine {

// Turns display and window sizes into the view's layout metrics, the drawing surface size and the
// window mapping. The metrics from fit_view are the input of the other two functions, which divide
// by their width or height and rely on both being positive.
ViewMetrics fit_view(int display_w, int display_h) {
    if (display_w <= 0 || display_h <= 0) {
        display_w = 1080;
        display_h = 1920;
    }
    // 64-bit values keep the products below from overflowing on large sizes.
    const std::int64_t w = display_w;
    const std::int64_t h = display_h;
    ViewMetrics m;
    m.width = k_view_width;
    // round(640 / (w / h)) = round(640 h / w), rounding halves up, in integers.
    std::int64_t height = (2 * k_view_width * h + w) / (2 * w);
    // For 1080 x 2340 the rounded height is 1387, which becomes 1388.
    if (height % 2 != 0) ++height;
    m.height = static_cast<int>(std::clamp<std::int64_t>(height, 2, 1 << 20));
    // ratio <= 0.54  <=>  100 w <= 54 h; otherwise floor(0.54 / ratio * 100) / 100.
    if (100 * w <= 54 * h) {
        m.adjustedScale = 1.0;
    } else {
        // Integer division does the floor: 1080 x 1920 gives 103680 / 1080 = 96, so 0.96.
        m.adjustedScale = static_cast<double>((54 * h) / w) / 100.0;
    }
    m.centerX = m.width / 2.0;
    m.centerY = m.height / 2.0;
    return m;
}

SurfaceSize fit_surface(const ViewMetrics& view, int display_w, int display_h) {
    const double aspect = static_cast<double>(view.width) / view.height;
    double width = std::min(view.width, display_w);
    double height = width / aspect;
    if (display_w >= display_h) {
        height = std::min(view.height, display_h);
        width = height * aspect;
    }
    return SurfaceSize{static_cast<int>(width + 0.5), static_cast<int>(height + 0.5)};
}

Letterbox fit_letterbox(const ViewMetrics& view, int window_w, int window_h) {
    Letterbox box;
    // Returning the default scale of 1 avoids a scale of zero, by which to_view_x and to_view_y
    // would divide.
    if (window_w <= 0 || window_h <= 0) return box;
    box.scale = std::min(static_cast<double>(window_w) / view.width,
                         static_cast<double>(window_h) / view.height);
    box.offset_x = (window_w - view.width * box.scale) / 2.0;
    box.offset_y = (window_h - view.height * box.scale) / 2.0;
    return box;
}

}  // namespace tavrik::engine
