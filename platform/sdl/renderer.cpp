// Drawing DrawList commands as feathered triangles, textured quads and cached text runs.
#include "platform/sdl/renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/text_layout.h"
#include "platform/common/shapes.h"

namespace tavrik::platform {

using engine::Color;

namespace {

constexpr Color k_bar_colour{12, 10, 8, 255};

SDL_Color sdl(Color c) {
    return SDL_Color{c.r, c.g, c.b, c.a};
}

}  // namespace

// Untextured geometry uses the renderer's own blend mode, so without this the translucent edges of
// shapes would overwrite what lies beneath.
Renderer::Renderer(SDL_Renderer* sdl, Fonts* fonts) : m_sdl(sdl), m_fonts(fonts) {
    SDL_SetRenderDrawBlendMode(m_sdl, SDL_BLENDMODE_BLEND);
}

// The cached textures belong to the SDL renderer, so this object must be destroyed first;
// HeadlessCanvas gets that order by declaring m_renderer last.
Renderer::~Renderer() = default;

// Sends the pending shape vertices to SDL in one call, then empties the batch so that they are not
// drawn twice. The scratch vectors are members, so their memory is reused from flush to flush.
void Renderer::flush() {
    if (m_shapes.empty()) return;
    const std::vector<ShapeBatch::Vertex>& shapes = m_shapes.vertices();
    m_vertices.clear();
    m_indices.clear();
    for (const ShapeBatch::Vertex& v : shapes) {
        // Indices simply count up, as no vertex is shared: each three in a row make a triangle.
        m_indices.push_back(static_cast<int>(m_vertices.size()));
        m_vertices.push_back(SDL_Vertex{SDL_FPoint{v.x, v.y}, sdl(v.c), SDL_FPoint{0, 0}});
    }
    SDL_RenderGeometry(m_sdl, nullptr, m_vertices.data(), static_cast<int>(m_vertices.size()),
                       m_indices.data(), static_cast<int>(m_indices.size()));
    m_shapes.clear();
}

void Renderer::render(const engine::DrawList& list, const engine::ImageBank& images,
                      const engine::Letterbox& box, const engine::ViewMetrics& view) {
    // Kept for image() and text(), which scale by it. The clear comes before the clip is set and
    // fills the whole target, bars included.
    m_box = box;
    SDL_SetRenderDrawColor(m_sdl, k_bar_colour.r, k_bar_colour.g, k_bar_colour.b, 255);
    SDL_RenderClear(m_sdl);
    // Everything outside the view is bars; nothing drawn may spill into them.
    SDL_Rect clip{static_cast<int>(std::lround(box.offset_x)),
                  static_cast<int>(std::lround(box.offset_y)),
                  static_cast<int>(std::lround(view.width * box.scale)),
                  static_cast<int>(std::lround(view.height * box.scale))};
    SDL_RenderSetClipRect(m_sdl, &clip);
    m_shapes.set_box(box);
    // Images and text are drawn at once while shapes wait in the batch, so the flush callback has
    // to run before them to keep the list's order.
    m_shapes.draw(
        list, [&] { flush(); }, [&](const engine::ImageCmd& c) { image(c, images); },
        [&](const engine::TextCmd& c) { text(c); });
    SDL_RenderSetClipRect(m_sdl, nullptr);
}

// Draws one image centred on the command's position, uploading its pixels only when there is no
// texture yet or the bank's version has changed. An unknown or empty image draws nothing.
void Renderer::image(const engine::ImageCmd& c, const engine::ImageBank& images) {
    const engine::Image* img = images.get(c.image);
    if (!img || img->width <= 0 || img->height <= 0) return;
    ImageTexture& slot = m_images[c.image];
    const std::uint32_t version = images.version(c.image);
    if (!slot.texture || slot.version != version) {
        slot.texture.reset(SDL_CreateTexture(m_sdl, SDL_PIXELFORMAT_ABGR8888,
                                             SDL_TEXTUREACCESS_STATIC, img->width, img->height));
        // The slot stays without a texture, so the next draw tries again.
        if (!slot.texture) return;
        SDL_UpdateTexture(slot.texture.get(), nullptr, img->rgba.data(), img->width * 4);
        SDL_SetTextureBlendMode(slot.texture.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(slot.texture.get(), SDL_ScaleModeLinear);
        slot.version = version;
    }
    SDL_Texture* tex = slot.texture.get();
    // Tint and alpha are state of the shared texture, so they are set for every draw; otherwise
    // the last command's tint would carry over.
    SDL_SetTextureColorMod(tex, c.tint.r, c.tint.g, c.tint.b);
    SDL_SetTextureAlphaMod(tex, c.tint.a);
    // The size ignores the sign of the scale, which becomes a flip below. An 8-pixel image at
    // scale -4 in a box of scale 1 is 32 pixels wide and mirrored.
    const float w = img->width * std::fabs(c.scale_x) * static_cast<float>(m_box.scale);
    const float h = img->height * std::fabs(c.scale_y) * static_cast<float>(m_box.scale);
    if (w < 0.5f || h < 0.5f) return;
    const SDL_FRect dst{px(c.x) - w / 2, py(c.y) - h / 2, w, h};
    int flip = SDL_FLIP_NONE;
    if (c.scale_x < 0) flip |= SDL_FLIP_HORIZONTAL;
    if (c.scale_y < 0) flip |= SDL_FLIP_VERTICAL;
    SDL_RenderCopyExF(m_sdl, tex, nullptr, &dst, c.rotation, nullptr,
                      static_cast<SDL_RendererFlip>(flip));
}

// Lays the text out in view units, so line breaks do not depend on the window's scale, while
// glyphs are made at the real pixel size: 30 units at a box scale of 1.5 use a 45-pixel face.
void Renderer::text(const engine::TextCmd& c) {
    if (!m_fonts || c.text.empty()) return;
    const int pixel_size = std::max(1, static_cast<int>(std::lround(c.size * m_box.scale)));
    const std::vector<std::string> lines =
        engine::layout_text(c.text, c.size, c.bold, c.wrap, *m_fonts);
    const float lh = engine::line_height(c.size);
    const float total = lh * static_cast<float>(lines.size());
    float top = c.y;
    if (c.valign == engine::VAlign::middle) top -= total / 2;
    if (c.valign == engine::VAlign::bottom) top -= total;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float y = top + lh * static_cast<float>(i) + lh / 2;
        // The shadow goes first, so that the line covers it, and takes the text's alpha, so that
        // both fade together.
        if (c.shadow)
            text_line(lines[i], c.x + 2, y + 2, pixel_size, c.bold,
                      engine::k_black.with_alpha(c.color.a / 255.0), c.align);
        text_line(lines[i], c.x, y, pixel_size, c.bold, c.color, c.align);
    }
}

// Draws one line centred vertically on y, with x as its left edge, middle or right edge. The
// texture comes from the cache or is made here; a failure on the way skips the line and caches
// nothing.
void Renderer::text_line(const std::string& line, float x, float y, int pixel_size, bool bold,
                         Color color, engine::Align align) {
    if (line.empty()) return;
    // Size, face and text identify a run, as in "45b:Play"; colour and alignment are left out, so
    // runs differing only in those share a texture.
    const std::string key = std::to_string(pixel_size) + (bold ? "b:" : "r:") + line;
    auto it = m_text.find(key);
    if (it == m_text.end()) {
        TTF_Font* face = m_fonts->face(pixel_size, bold);
        if (!face) return;
        // Rendered once in white; the colour is applied as a modulation when drawn.
        SurfacePtr surface(
            TTF_RenderUTF8_Blended(face, line.c_str(), SDL_Color{255, 255, 255, 255}));
        if (!surface) return;
        TextRun run;
        run.texture.reset(SDL_CreateTextureFromSurface(m_sdl, surface.get()));
        if (!run.texture) return;
        run.w = surface->w;
        run.h = surface->h;
        SDL_SetTextureBlendMode(run.texture.get(), SDL_BLENDMODE_BLEND);
        // m_lru and m_text hold the same keys, and each run keeps its place in the list. Change
        // both together.
        m_lru.push_front(key);
        run.lru = m_lru.begin();
        it = m_text.emplace(key, std::move(run)).first;
        // The new key is at the front, so eviction from the back cannot remove the run about to be
        // drawn, and erasing others leaves its iterator valid.
        while (m_text.size() > k_text_cache_size) {
            m_text.erase(m_lru.back());
            m_lru.pop_back();
        }
    } else {
        // Splicing moves the node itself to the front, so the stored iterator stays good.
        m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
    }
    TextRun& run = it->second;
    SDL_SetTextureColorMod(run.texture.get(), color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(run.texture.get(), color.a);
    float left = px(x);
    if (align == engine::Align::center) left -= run.w / 2.0f;
    if (align == engine::Align::right) left -= static_cast<float>(run.w);
    // Whole pixels keep the glyphs from being resampled and blurred: a run 45 wide centred on 320
    // would start at 297.5 and is moved to 298.
    const SDL_FRect dst{std::round(left), std::round(py(y) - run.h / 2.0f),
                        static_cast<float>(run.w), static_cast<float>(run.h)};
    SDL_RenderCopyF(m_sdl, run.texture.get(), nullptr, &dst);
}

}  // namespace tavrik::platform
