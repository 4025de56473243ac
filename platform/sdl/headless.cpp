// Off-screen rendering for tests and headless runs.
#include "platform/sdl/headless.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>

namespace tavrik::platform {

// Draws a frame into a surface in memory and hands it back as a PNG, as raw bytes or pixel by
// pixel. create() builds a chain: the surface, SDL's software renderer drawing into it, and the
// Renderer that issues the draws; the first two failures come back as errors. render() fills the
// surface, and save_png(), rgba() and pixel() read whatever the last call left there, so a render
// has to come first. shoot() runs the whole path for a runtime.
Result<std::unique_ptr<HeadlessCanvas>> HeadlessCanvas::create(const engine::ViewMetrics& view,
                                                               Fonts* fonts, double pixel_scale) {
    std::unique_ptr<HeadlessCanvas> c(new HeadlessCanvas());
    c->m_view = view;
    // Rounded, and at least one pixel a side: 640 units at a scale of 0.5 make 320 pixels, and a
    // scale of 0 still makes 1.
    const int w = std::max(1, static_cast<int>(std::lround(view.width * pixel_scale)));
    const int h = std::max(1, static_cast<int>(std::lround(view.height * pixel_scale)));
    c->m_surface.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888));
    if (!c->m_surface)
        return make_error(ErrorKind::io, std::string("cannot make a surface: ") + SDL_GetError());
    c->m_sdl.reset(SDL_CreateSoftwareRenderer(c->m_surface.get()));
    if (!c->m_sdl)
        return make_error(ErrorKind::io, std::string("no software renderer: ") + SDL_GetError());
    c->m_box = engine::fit_letterbox(view, w, h);
    c->m_renderer = std::make_unique<Renderer>(c->m_sdl.get(), fonts);
    // The surface keeps its pixels from one render to the next.
    c->m_renderer->set_keeps_pixels(true);
    return c;
}

void HeadlessCanvas::render(const engine::DrawList& list, const engine::ImageBank& images) {
    m_renderer->render(list, images, m_box, m_view);
    // Has SDL carry out drawing it may still hold queued, so the surface is complete before it is
    // read.
    SDL_RenderPresent(m_sdl.get());
}

Status HeadlessCanvas::shoot(engine::Runtime& rt, const std::string& path) {
    engine::DrawList dl;
    rt.draw(dl);
    render(dl, rt.images());
    return save_png(path);
}

Status HeadlessCanvas::save_png(const std::string& path) const {
    if (IMG_SavePNG(m_surface.get(), path.c_str()) != 0)
        return make_error(ErrorKind::io, "cannot write " + path + ": " + IMG_GetError());
    return Ok{};
}

std::vector<std::uint8_t> HeadlessCanvas::rgba() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(m_surface->w) * m_surface->h * 4);
    const auto* pixels = static_cast<const std::uint8_t*>(m_surface->pixels);
    const std::size_t row = static_cast<std::size_t>(m_surface->w) * 4;
    // Copied row by row because a surface's pitch may be larger than its width times 4.
    for (int y = 0; y < m_surface->h; ++y)
        std::copy_n(pixels + static_cast<std::size_t>(y) * m_surface->pitch, row,
                    out.begin() + static_cast<std::ptrdiff_t>(y * row));
    return out;
}

void HeadlessCanvas::set_plain(bool plain) {
    m_renderer->set_keeps_pixels(!plain);
    m_renderer->set_keep_stretched(!plain);
}

engine::Color HeadlessCanvas::pixel(int x, int y) const {
    // Outside the surface the answer is a default Color, with no read from memory.
    if (x < 0 || y < 0 || x >= m_surface->w || y >= m_surface->h) return {};
    const auto* row = static_cast<const std::uint8_t*>(m_surface->pixels) + y * m_surface->pitch;
    const std::uint8_t* p = row + x * 4;  // ABGR8888 is R, G, B, A in memory order
    return engine::Color{p[0], p[1], p[2], p[3]};
}

}  // namespace tavrik::platform
