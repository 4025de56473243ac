/*
 * Loads the fonts once, then draws a runtime's view off-screen and writes it as a PNG. Call
 * open_canvas() only when ok() is true, and shoot() only after open_canvas() succeeds: the fonts
 * and the canvas are dereferenced unchecked.
 */
#include "platform/sdl/gallery_kit.h"

#include <cstdio>
#include <utility>

namespace tavrik::platform {

GalleryKit::GalleryKit(std::string program) : m_program(std::move(program)) {
    auto fonts = Fonts::open(find_asset_dir());
    if (!m_ttf.ok() || !fonts.ok()) {
        std::fprintf(stderr, "%s: no fonts\n", m_program.c_str());
        return;
    }
    m_fonts.emplace(std::move(fonts).value());
}

bool GalleryKit::open_canvas(const engine::ViewMetrics& view) {
    // The canvas keeps this pointer into m_fonts, which outlives it because m_canvas is declared
    // later.
    auto canvas = HeadlessCanvas::create(view, &*m_fonts, 1);
    if (!canvas.ok()) {
        std::fprintf(stderr, "%s: %s\n", m_program.c_str(), canvas.error().message.c_str());
        return false;
    }
    m_canvas = std::move(canvas).value();
    return true;
}

bool GalleryKit::shoot(engine::Runtime& rt, const std::string& path) {
    const Status saved = m_canvas->shoot(rt, path);
    if (!saved.ok()) {
        std::fprintf(stderr, "%s: %s\n", m_program.c_str(), saved.error().message.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace tavrik::platform
