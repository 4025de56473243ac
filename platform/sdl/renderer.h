// Renderer: draws a DrawList with an SDL renderer (GPU window or software surface alike).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/draw_list.h"
#include "engine/image_bank.h"
#include "engine/view.h"
#include "platform/common/shapes.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/sdl_handles.h"

namespace tavrik::platform {

// A box of a target's pixels, x0 and y0 in it, x1 and y1 just past it.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Shapes become feathered triangles (platform/common/shapes.h), batched into as few geometry
// calls as the command order allows. Images and text runs are cached as textures.
class Renderer {
public:
    // Does not own the SDL renderer; `fonts` may be null (text is then skipped).
    Renderer(SDL_Renderer* sdl, Fonts* fonts);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears to the bar colour, then draws the list into the letterboxed view. On a target
    // that keeps its pixels (set_keeps_pixels) only the part of the frame that differs from
    // the last one drawn is painted again: the same pixels for less work.
    void render(const engine::DrawList& list, const engine::ImageBank& images,
                const engine::Letterbox& box, const engine::ViewMetrics& view);

    // Whether the target still holds the last frame when the next one is drawn: an off-screen
    // surface does, and so does the window's framebuffer under SDL's software renderer until
    // the window loses its pixels (forget_last_frame). Only the software renderer is trusted
    // with it; GPU back buffers are undefined after a present.
    void set_keeps_pixels(bool on) {
        m_keeps_pixels = on && m_software;
        m_have_frame = false;
    }
    // The next frame is drawn whole.
    void forget_last_frame() { m_have_frame = false; }
    // Pixels painted by the last render (all of the target for a whole frame), for tests and
    // benchmarks.
    long long last_painted_pixels() const { return m_painted; }

    // Text run textures kept for reuse; the least recently used go first beyond this.
    static constexpr std::size_t k_text_cache_size = 768;
    std::size_t cached_text_runs() const { return m_text.size(); }

    // On SDL's software renderer a scaled image is stretched again on every draw, into a
    // surface made for that draw. An image drawn whole inside the clip keeps its stretched
    // pixels at each size it is drawn, made by the same stretch, and is then only blended:
    // the same pixels for a third of the work. Pixels kept up to this many bytes, the least
    // recently drawn going first; off (SDL's own path for every image) for comparisons.
    static constexpr std::size_t k_stretched_bytes = 8u << 20;
    void set_keep_stretched(bool on) { m_keep_stretched = on && m_software; }
    std::size_t stretched_images() const { return m_stretched.size(); }

private:
    // A command's pixels, conservatively: every pixel drawing it may touch.
    using Footprint = PixelBox;
    void draw_whole(const engine::DrawList& list, const engine::ImageBank& images);
    // Paints again the part of the frame that differs from the one on the target; false when
    // it cannot tell (the whole frame must be drawn).
    bool draw_changes(const engine::DrawList& list, const engine::ImageBank& images,
                      const std::vector<std::uint32_t>& versions);
    // The damage less what opaque images drawn after every change (from command `from` on)
    // cover, and then grown until no image that clipping would draw differently is cut by it.
    Footprint uncovered(Footprint damage, const engine::DrawList& list, std::size_t from,
                        const engine::ImageBank& images);
    Footprint widened(Footprint damage, const engine::DrawList& list,
                      const std::vector<Footprint>& footprints, const engine::ImageBank& images);
    void draw_damage(const engine::DrawList& list, const engine::ImageBank& images,
                     const std::vector<Footprint>& footprints, const Footprint& damage);
    Footprint footprint(const engine::DrawCmd& cmd, const engine::ImageBank& images);
    std::vector<std::uint32_t> versions_of(const engine::DrawList& list,
                                           const engine::ImageBank& images) const;
    void remember(const engine::DrawList& list, std::vector<std::uint32_t> versions,
                  std::vector<Footprint> footprints);
    void flush();
    float px(float x) const { return m_shapes.px(x); }
    float py(float y) const { return m_shapes.py(y); }

    void image(const engine::ImageCmd& c, const engine::ImageBank& images);
    // Whether the image is drawn from its kept stretched pixels, and where (`at`). Those
    // pixels are the same whatever the clip cuts off, so such a draw may be cut anywhere.
    bool keeps_stretch(const engine::ImageCmd& c, const engine::Image& img, SDL_Rect& at) const;
    // Whether the image covers a rectangle (`at`) with opaque pixels, hiding what lies below.
    bool opaque_cover(const engine::ImageCmd& c, const engine::ImageBank& images, SDL_Rect& at);
    std::unordered_map<int, std::pair<std::uint32_t, bool>> m_opaque;  // image: version, opaque
    // Whether a clip leaves the pixels of the image that it keeps as they are unclipped.
    bool cut_alike(const engine::ImageCmd& c, const engine::ImageBank& images) const;
    // The image's pixels stretched to w x h as SDL's software renderer stretches them, kept;
    // null when they cannot be made.
    SDL_Texture* stretched(int image, std::uint32_t version, const engine::Image& img, int w,
                           int h);
    void text(const engine::TextCmd& c);
    void text_line(const std::string& line, float x, float y, int pixel_size, bool bold,
                   engine::Color color, engine::Align align);

    SDL_Renderer* m_sdl;
    Fonts* m_fonts;
    engine::Letterbox m_box;
    ShapeBatch m_shapes;
    std::vector<SDL_Vertex> m_vertices;
    std::vector<int> m_indices;

    struct ImageTexture {
        TexturePtr texture;
        std::uint32_t version = 0;
    };
    std::unordered_map<int, ImageTexture> m_images;

    bool m_software = false;
    bool m_keep_stretched = false;
    SDL_Rect m_clip{};                   // the view, in the target's pixels
    int m_target_w = 0, m_target_h = 0;  // the target's size in pixels
    struct StretchedKey {
        int image, w, h;
        bool operator==(const StretchedKey&) const = default;
    };
    struct StretchedHash {
        std::size_t operator()(const StretchedKey& k) const {
            return std::hash<long long>()((static_cast<long long>(k.image) << 32) ^
                                          (static_cast<long long>(k.w) << 16) ^ k.h);
        }
    };
    struct Stretched {
        TexturePtr texture;
        std::uint32_t version = 0;
        std::list<StretchedKey>::iterator lru;
    };
    std::unordered_map<StretchedKey, Stretched, StretchedHash> m_stretched;
    std::list<StretchedKey> m_stretched_lru;  // most recent first
    std::size_t m_stretched_size = 0;         // bytes of pixels kept

    struct TextRun {
        TexturePtr texture;
        int w = 0, h = 0;
        std::list<std::string>::iterator lru;
    };
    std::unordered_map<std::string, TextRun> m_text;
    std::list<std::string> m_lru;  // most recent first
    // A line's run, made when missing (null when it cannot be), and where it lands.
    TextRun* text_run(const std::string& line, int pixel_size, bool bold);
    SDL_FRect text_place(const TextRun& run, float x, float y, engine::Align align) const;
    // Calls `each(line, x, y, pixel_size, colour)` for every run a text command draws, in
    // order (its shadow first).
    template <class Each>
    void text_lines(const engine::TextCmd& c, Each each);

    // The frame on the target, when it keeps its pixels.
    bool m_keeps_pixels = false;
    bool m_have_frame = false;
    engine::DrawList m_frame;
    std::vector<std::uint32_t> m_frame_versions;  // each command's image version, 0 if none
    std::vector<Footprint> m_frame_footprints;
    engine::Letterbox m_frame_box;
    SDL_Rect m_frame_clip{};
    long long m_painted = 0;
};

}  // namespace tavrik::platform
