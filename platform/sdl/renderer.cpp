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

// Turns a draw list into SDL calls, either as a whole frame or, when the last frame can be built
// upon, as changes to it. Shapes gather as triangles in m_shapes and go out through flush(), while
// images and text lines are drawn as textured rectangles. Textures are kept between frames: images
// by id, stretched images by id and size, text by size, face and line, the last two with the least
// recently used dropped first. render() sets the box, clip and target size that the other methods
// read, so it has to run before them.
constexpr Color k_bar_colour{12, 10, 8, 255};

SDL_Color sdl(Color c) {
    return SDL_Color{c.r, c.g, c.b, c.a};
}

}  // namespace

// Keeping stretched images is switched on just for SDL's software renderer, since the kept pixels
// repeat how that renderer stretches and truncates.
Renderer::Renderer(SDL_Renderer* sdl, Fonts* fonts) : m_sdl(sdl), m_fonts(fonts) {
    SDL_SetRenderDrawBlendMode(m_sdl, SDL_BLENDMODE_BLEND);
    SDL_RendererInfo info{};
    m_software = SDL_GetRendererInfo(m_sdl, &info) == 0 && info.name &&
                 SDL_strcmp(info.name, "software") == 0;
    m_keep_stretched = m_software;
}

Renderer::~Renderer() = default;

// Sends the gathered triangles to SDL and empties the batch; without the clear, the next flush
// would draw them again. The indices simply count 0, 1, 2, ..., so each three vertices in a row
// form one triangle. The texture coordinates stay 0 because no texture is bound. The two vectors
// are members, so their memory is reused from flush to flush.
void Renderer::flush() {
    if (m_shapes.empty()) return;
    const std::vector<ShapeBatch::Vertex>& shapes = m_shapes.vertices();
    m_vertices.clear();
    m_indices.clear();
    for (const ShapeBatch::Vertex& v : shapes) {
        m_indices.push_back(static_cast<int>(m_vertices.size()));
        m_vertices.push_back(SDL_Vertex{SDL_FPoint{v.x, v.y}, sdl(v.c), SDL_FPoint{0, 0}});
    }
    SDL_RenderGeometry(m_sdl, nullptr, m_vertices.data(), static_cast<int>(m_vertices.size()),
                       m_indices.data(), static_cast<int>(m_indices.size()));
    m_shapes.clear();
}

void Renderer::render(const engine::DrawList& list, const engine::ImageBank& images,
                      const engine::Letterbox& box, const engine::ViewMetrics& view) {
    m_box = box;
    // Everything outside the view is bars; nothing drawn may spill into them.
    m_clip = SDL_Rect{static_cast<int>(std::lround(box.offset_x)),
                      static_cast<int>(std::lround(box.offset_y)),
                      static_cast<int>(std::lround(view.width * box.scale)),
                      static_cast<int>(std::lround(view.height * box.scale))};
    // The shapes need the same box as images and text, or they would land at another place and
    // scale.
    m_shapes.set_box(box);
    SDL_GetRendererOutputSize(m_sdl, &m_target_w, &m_target_h);
    // The image versions are taken along with the list, so that an image whose pixels changed can
    // be told apart even when its command did not.
    std::vector<std::uint32_t> versions = versions_of(list, images);
    // When draw_changes() declines, the frame is drawn whole. Its commands, versions and
    // footprints are then remembered for the next frame, but only if the target keeps its pixels,
    // as otherwise there would be nothing to build upon.
    if (!draw_changes(list, images, versions)) {
        draw_whole(list, images);
        if (m_keeps_pixels) {
            std::vector<Footprint> footprints;
            footprints.reserve(list.size());
            for (const engine::DrawCmd& cmd : list.commands())
                footprints.push_back(footprint(cmd, images));
            remember(list, std::move(versions), std::move(footprints));
        }
    }
}

// Clears the target to the bar colour, then draws the list clipped to the view. m_shapes.draw()
// walks the commands and calls back for images, text and flushing. The clip is lifted at the end
// so that it does not limit later drawing, and the painted count is the full target, bars
// included: 1280 x 760 gives 972800.
void Renderer::draw_whole(const engine::DrawList& list, const engine::ImageBank& images) {
    SDL_SetRenderDrawColor(m_sdl, k_bar_colour.r, k_bar_colour.g, k_bar_colour.b, 255);
    SDL_RenderClear(m_sdl);
    SDL_RenderSetClipRect(m_sdl, &m_clip);
    m_shapes.draw(
        list, [&] { flush(); }, [&](const engine::ImageCmd& c) { image(c, images); },
        [&](const engine::TextCmd& c) { text(c); });
    SDL_RenderSetClipRect(m_sdl, nullptr);
    m_painted = static_cast<long long>(m_target_w) * m_target_h;
}

// Draws one image centred on its position. The texture is uploaded on first use and again when the
// bank's version differs from the one stored. If creating it fails, the slot stays without a
// usable texture and the next draw tries again. An image missing from the bank, or less than half
// a pixel wide or high on the target, draws nothing.
void Renderer::image(const engine::ImageCmd& c, const engine::ImageBank& images) {
    const engine::Image* img = images.get(c.image);
    if (!img || img->width <= 0 || img->height <= 0) return;
    ImageTexture& slot = m_images[c.image];
    const std::uint32_t version = images.version(c.image);
    if (!slot.texture || slot.version != version) {
        slot.texture.reset(SDL_CreateTexture(m_sdl, SDL_PIXELFORMAT_ABGR8888,
                                             SDL_TEXTUREACCESS_STATIC, img->width, img->height));
        if (!slot.texture) return;
        SDL_UpdateTexture(slot.texture.get(), nullptr, img->rgba.data(), img->width * 4);
        SDL_SetTextureBlendMode(slot.texture.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(slot.texture.get(), SDL_ScaleModeLinear);
        slot.version = version;
    }
    SDL_Texture* tex = slot.texture.get();
    // The size on the target takes both scales: an image 100 pixels wide with scale_x 0.5 in a box
    // of scale 2 is 100 pixels wide. The sign of a scale only mirrors, through the flip flags
    // below.
    const float w = img->width * std::fabs(c.scale_x) * static_cast<float>(m_box.scale);
    const float h = img->height * std::fabs(c.scale_y) * static_cast<float>(m_box.scale);
    if (w < 0.5f || h < 0.5f) return;
    const SDL_FRect dst{px(c.x) - w / 2, py(c.y) - h / 2, w, h};
    int flip = SDL_FLIP_NONE;
    if (c.scale_x < 0) flip |= SDL_FLIP_HORIZONTAL;
    if (c.scale_y < 0) flip |= SDL_FLIP_VERTICAL;
    SDL_Rect at{};
    if (keeps_stretch(c, *img, at)) {
        if (SDL_Texture* kept = stretched(c.image, version, *img, at.w, at.h)) {
            // The tint is set at each draw rather than baked in, so one kept texture serves
            // differently tinted draws of the same size.
            SDL_SetTextureColorMod(kept, c.tint.r, c.tint.g, c.tint.b);
            SDL_SetTextureAlphaMod(kept, c.tint.a);
            const SDL_FRect whole{static_cast<float>(at.x), static_cast<float>(at.y),
                                  static_cast<float>(at.w), static_cast<float>(at.h)};
            SDL_RenderCopyF(m_sdl, kept, nullptr, &whole);
            return;
        }
    }
    SDL_SetTextureColorMod(tex, c.tint.r, c.tint.g, c.tint.b);
    SDL_SetTextureAlphaMod(tex, c.tint.a);
    SDL_RenderCopyExF(m_sdl, tex, nullptr, &dst, c.rotation, nullptr,
                      static_cast<SDL_RendererFlip>(flip));
}

// Tells whether the image can be drawn from a kept stretch, and where. `at` is filled in only once
// the first test is passed, and the caller may use it only on true. Mirrored and turned images are
// left to SDL, and so is one already at its own size, which needs no stretch.
bool Renderer::keeps_stretch(const engine::ImageCmd& c, const engine::Image& img,
                             SDL_Rect& at) const {
    if (!m_keep_stretched || c.scale_x < 0 || c.scale_y < 0 || c.rotation != 0) return false;
    const float w = img.width * std::fabs(c.scale_x) * static_cast<float>(m_box.scale);
    const float h = img.height * std::fabs(c.scale_y) * static_cast<float>(m_box.scale);
    // The software renderer truncates the rectangle to whole pixels. Drawn whole inside the
    // view, SDL stretches all of the image to that size and blends the result, which the kept
    // pixels repeat; reaching past the edge of the target, it does the same and lets the clip
    // cut the blend. Only an image cut by the view inside the target is stretched from the
    // part that shows.
    at = SDL_Rect{static_cast<int>(px(c.x) - w / 2), static_cast<int>(py(c.y) - h / 2),
                  static_cast<int>(w), static_cast<int>(h)};
    const bool scaled = at.w != img.width || at.h != img.height;
    const bool inside = at.x >= m_clip.x && at.y >= m_clip.y &&
                        at.x + at.w <= m_clip.x + m_clip.w && at.y + at.h <= m_clip.y + m_clip.h;
    const bool past_target =
        at.x < 0 || at.y < 0 || at.x + at.w > m_target_w || at.y + at.h > m_target_h;
    return scaled && (inside || past_target) && at.w > 0 && at.h > 0;
}

// Tells whether drawing the image under a smaller clip gives the same pixels as drawing it whole
// and cutting the result. An image that draws nothing trivially does.
bool Renderer::cut_alike(const engine::ImageCmd& c, const engine::ImageBank& images) const {
    const engine::Image* img = images.get(c.image);
    if (!img || img->width <= 0 || img->height <= 0) return true;
    SDL_Rect at{};
    if (keeps_stretch(c, *img, at)) return true;
    // Mirrored or turned, SDL scales and turns all of the image first and copies the result;
    // at its own size it copies the image as it is. Either way a clip only leaves pixels out.
    if (c.scale_x < 0 || c.scale_y < 0 || c.rotation != 0) return true;
    const float w = img->width * c.scale_x * static_cast<float>(m_box.scale);
    const float h = img->height * c.scale_y * static_cast<float>(m_box.scale);
    // What remains is an upright image with no kept stretch; it passes only if its truncated size
    // is its own. One 64 pixels wide at a total scale of 1.01 is 64.64, which truncates to 64 and
    // is copied as it is.
    return static_cast<int>(w) == img->width && static_cast<int>(h) == img->height;
}

// Returns the image stretched to w x h, made on the first request and then found by id and size. A
// hit moves its key to the front of the use list. An entry of an older version is dropped and made
// anew. On nullptr, image() falls back to letting SDL stretch the original.
SDL_Texture* Renderer::stretched(int image, std::uint32_t version, const engine::Image& img, int w,
                                 int h) {
    const StretchedKey key{image, w, h};
    auto it = m_stretched.find(key);
    if (it != m_stretched.end() && it->second.version == version) {
        m_stretched_lru.splice(m_stretched_lru.begin(), m_stretched_lru, it->second.lru);
        return it->second.texture.get();
    }
    if (it != m_stretched.end()) {
        // The entry's size is taken off exactly as it was added, w * h * 4 bytes, to keep the
        // running total true.
        m_stretched_size -= static_cast<std::size_t>(w) * h * 4;
        m_stretched_lru.erase(it->second.lru);
        m_stretched.erase(it);
    }
    // The stretch SDL makes for a blended draw: all of the image, in its own format, to the
    // destination's size, by SDL's linear stretch.
    SurfacePtr source(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(img.rgba.data()),
                                                         img.width, img.height, 32, img.width * 4,
                                                         SDL_PIXELFORMAT_ABGR8888));
    SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888));
    if (!source || !out || SDL_SoftStretchLinear(source.get(), nullptr, out.get(), nullptr) != 0)
        return nullptr;
    Stretched kept;
    kept.texture.reset(
        SDL_CreateTexture(m_sdl, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h));
    if (!kept.texture) return nullptr;
    SDL_UpdateTexture(kept.texture.get(), nullptr, out->pixels, out->pitch);
    SDL_SetTextureBlendMode(kept.texture.get(), SDL_BLENDMODE_BLEND);
    kept.version = version;
    m_stretched_lru.push_front(key);
    // The entry holds its place in the use list, so a later hit can move it to the front without a
    // search; splice keeps that iterator valid.
    kept.lru = m_stretched_lru.begin();
    SDL_Texture* texture = kept.texture.get();
    m_stretched.emplace(key, std::move(kept));
    m_stretched_size += static_cast<std::size_t>(w) * h * 4;
    // The newest entry is at the front and at least one is left, so the texture about to be
    // returned survives even if it alone exceeds the limit.
    while (m_stretched_size > k_stretched_bytes && m_stretched_lru.size() > 1) {
        // `old` refers into the list's last node, so the node is popped only after the size and
        // the map entry have been dealt with.
        const StretchedKey& old = m_stretched_lru.back();
        m_stretched_size -= static_cast<std::size_t>(old.w) * old.h * 4;
        m_stretched.erase(old);
        m_stretched_lru.pop_back();
    }
    return texture;
}

// Splits a text command into lines and hands each one on with its position, pixel size and colour;
// y is the middle of the line. Drawing and footprints both go through here, so they agree on lines
// and shadows. With a line height of 20, three lines aligned to the middle at y = 100 start at 70
// and have their middles at 80, 100 and 120.
template <class Each>
void Renderer::text_lines(const engine::TextCmd& c, Each each) {
    if (!m_fonts || c.text.empty()) return;
    const int pixel_size = std::max(1, static_cast<int>(std::lround(c.size * m_box.scale)));
    // Laid out at the size in view units, not in pixels, so the line breaks do not shift with the
    // window's scale.
    const std::vector<std::string> lines =
        engine::layout_text(c.text, c.size, c.bold, c.wrap, *m_fonts);
    const float lh = engine::line_height(c.size);
    const float total = lh * static_cast<float>(lines.size());
    float top = c.y;
    if (c.valign == engine::VAlign::middle) top -= total / 2;
    if (c.valign == engine::VAlign::bottom) top -= total;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float y = top + lh * static_cast<float>(i) + lh / 2;
        // The shadow goes first so that the text covers it, and it fades with the text's own
        // alpha.
        if (c.shadow)
            each(lines[i], c.x + 2, y + 2, pixel_size,
                 engine::k_black.with_alpha(c.color.a / 255.0));
        each(lines[i], c.x, y, pixel_size, c.color);
    }
}

// Works out the box of target pixels a command may touch, by joining the boxes of its parts. A
// command that draws nothing returns the default Footprint.
Renderer::Footprint Renderer::footprint(const engine::DrawCmd& cmd,
                                        const engine::ImageBank& images) {
    // A pixel of margin round every edge: SDL truncates positions and sizes to whole pixels,
    // and a shape's feathered rim reaches into the pixel its last vertex lies in.
    Footprint out;
    bool any = false;
    const auto cover = [&](float x0, float y0, float x1, float y1) {
        // Edges at 10.2 and 20.7 become 9 and 22: rounded outwards, then one pixel further.
        const Footprint f{static_cast<int>(std::floor(x0)) - 1,
                          static_cast<int>(std::floor(y0)) - 1, static_cast<int>(std::ceil(x1)) + 1,
                          static_cast<int>(std::ceil(y1)) + 1};
        // The first box replaces the default one, which would otherwise be joined in and could
        // stretch the result.
        if (!any) out = f;
        out = Footprint{std::min(out.x0, f.x0), std::min(out.y0, f.y0), std::max(out.x1, f.x1),
                        std::max(out.y1, f.y1)};
        any = true;
    };
    if (const auto* c = std::get_if<engine::ImageCmd>(&cmd)) {
        const engine::Image* img = images.get(c->image);
        if (!img || img->width <= 0 || img->height <= 0) return out;
        const float w = img->width * std::fabs(c->scale_x) * static_cast<float>(m_box.scale);
        const float h = img->height * std::fabs(c->scale_y) * static_cast<float>(m_box.scale);
        // Turned, it stays inside the circle through its corners.
        const float rx = c->rotation == 0 ? w / 2 : std::hypot(w, h) / 2;
        // A turned image of 30 x 40 has a diagonal of 50, so it reaches at most 25 pixels from its
        // centre either way.
        const float ry = c->rotation == 0 ? h / 2 : rx;
        cover(px(c->x) - rx, py(c->y) - ry, px(c->x) + rx, py(c->y) + ry);
    } else if (const auto* t = std::get_if<engine::TextCmd>(&cmd)) {
        text_lines(*t, [&](const std::string& line, float x, float y, int pixel_size, Color) {
            if (line.empty()) return;
            // Measuring uses the same cached run that drawing uses, so this may render the line
            // and fill the cache.
            if (const TextRun* run = text_run(line, pixel_size, t->bold)) {
                const SDL_FRect at = text_place(*run, x, y, t->align);
                cover(at.x, at.y, at.x + at.w, at.y + at.h);
            }
        });
    } else {
        // A batch of its own gives the vertices of this one shape without disturbing those waiting
        // in m_shapes.
        ShapeBatch one;
        one.set_box(m_box);
        one.add(cmd);
        for (const ShapeBatch::Vertex& v : one.vertices()) cover(v.x, v.y, v.x, v.y);
    }
    return out;
}

void Renderer::text(const engine::TextCmd& c) {
    text_lines(c, [&](const std::string& line, float x, float y, int pixel_size, Color color) {
        text_line(line, x, y, pixel_size, c.bold, color, c.align);
    });
}

// Finds or renders a line of text as a texture. The key joins size, face and text, as in
// "21b:Hello", so the same words in another size or weight are another run. m_fonts must not be
// null here; text_lines() sees to that by returning early. The pointer is meant for use at once,
// since a later call may evict the run.
Renderer::TextRun* Renderer::text_run(const std::string& line, int pixel_size, bool bold) {
    const std::string key = std::to_string(pixel_size) + (bold ? "b:" : "r:") + line;
    auto it = m_text.find(key);
    if (it != m_text.end()) {
        m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
        return &it->second;
    }
    TTF_Font* face = m_fonts->face(pixel_size, bold);
    if (!face) return nullptr;
    // Rendered once in white; the colour is applied as a modulation when drawn.
    SurfacePtr surface(TTF_RenderUTF8_Blended(face, line.c_str(), SDL_Color{255, 255, 255, 255}));
    if (!surface) return nullptr;
    TextRun run;
    run.texture.reset(SDL_CreateTextureFromSurface(m_sdl, surface.get()));
    if (!run.texture) return nullptr;
    run.w = surface->w;
    run.h = surface->h;
    SDL_SetTextureBlendMode(run.texture.get(), SDL_BLENDMODE_BLEND);
    m_lru.push_front(key);
    run.lru = m_lru.begin();
    it = m_text.emplace(key, std::move(run)).first;
    // The new run is at the front of the use list, and runs are evicted from the back, the longest
    // unused first.
    while (m_text.size() > k_text_cache_size) {
        m_text.erase(m_lru.back());
        m_lru.pop_back();
    }
    return &it->second;
}

// Gives a run its rectangle on the target: x is its left edge, centre or right edge by the
// alignment, y its vertical middle. The corner is rounded so the texture's pixels fall on whole
// target pixels: a run 45 wide centred on pixel 100 starts at 77.5, rounded to 78.
SDL_FRect Renderer::text_place(const TextRun& run, float x, float y, engine::Align align) const {
    float left = px(x);
    if (align == engine::Align::center) left -= run.w / 2.0f;
    if (align == engine::Align::right) left -= static_cast<float>(run.w);
    return SDL_FRect{std::round(left), std::round(py(y) - run.h / 2.0f), static_cast<float>(run.w),
                     static_cast<float>(run.h)};
}

void Renderer::text_line(const std::string& line, float x, float y, int pixel_size, bool bold,
                         Color color, engine::Align align) {
    // SDL_ttf makes no surface for empty text, so a blank line only takes up its height in the
    // layout.
    if (line.empty()) return;
    TextRun* run = text_run(line, pixel_size, bold);
    if (!run) return;
    // The run is shared by draws in different colours, a shadow and its text among them, so colour
    // and alpha are set before each copy.
    SDL_SetTextureColorMod(run->texture.get(), color.r, color.g, color.b);
    SDL_SetTextureAlphaMod(run->texture.get(), color.a);
    const SDL_FRect dst = text_place(*run, x, y, align);
    SDL_RenderCopyF(m_sdl, run->texture.get(), nullptr, &dst);
}

}  // namespace tavrik::platform
