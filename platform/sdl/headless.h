// HeadlessCanvas: renders draw lists into memory with SDL's software renderer and saves PNGs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/draw_list.h"
#include "engine/image_bank.h"
#include "engine/runtime.h"
#include "engine/view.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/renderer.h"
#include "platform/sdl/sdl_handles.h"

namespace tavrik::platform {

// Needs no display: the surface lives in memory. `pixel_scale` renders at that many pixels a
// view unit (1 gives a 640-pixel-wide picture).
class HeadlessCanvas {
public:
    static Result<std::unique_ptr<HeadlessCanvas>> create(const engine::ViewMetrics& view,
                                                          Fonts* fonts, double pixel_scale = 1);

    void render(const engine::DrawList& list, const engine::ImageBank& images);
    // Writes the last rendered frame as a PNG.
    Status save_png(const std::string& path) const;
    // Draws the runtime's visible view, renders it and writes it as a PNG (the galleries'
    // screenshots).
    Status shoot(engine::Runtime& rt, const std::string& path);
    // The colour of one pixel of the last rendered frame (for tests).
    engine::Color pixel(int x, int y) const;
    // Every pixel of the last rendered frame, row by row, 4 bytes each (R, G, B, A).
    std::vector<std::uint8_t> rgba() const;
    // Draws every frame whole and every image through SDL's own stretch, as the renderer did
    // before it kept stretched images and painted only changes: the reference the faster
    // paths are compared with.
    void set_plain(bool plain);
    // Pixels painted by the last render.
    long long last_painted_pixels() const { return m_renderer->last_painted_pixels(); }
    int width() const { return m_surface->w; }
    int height() const { return m_surface->h; }

private:
    HeadlessCanvas() = default;
    engine::ViewMetrics m_view;
    engine::Letterbox m_box;
    SurfacePtr m_surface;
    RendererPtr m_sdl;
    std::unique_ptr<Renderer> m_renderer;
};

}  // namespace tavrik::platform
