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
#include "platform/sdl/fonts.h"
#include "platform/sdl/sdl_handles.h"

namespace tavrik::platform {

// Shapes become triangles with a one-pixel feathered rim (anti-aliasing that works the same
// on every SDL backend, the software one included), batched into as few geometry calls as
// the command order allows. Images and text runs are cached as textures.
class Renderer {
public:
    // Does not own the SDL renderer; `fonts` may be null (text is then skipped).
    Renderer(SDL_Renderer* sdl, Fonts* fonts);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears to the bar colour, then draws the list into the letterboxed view.
    void render(const engine::DrawList& list, const engine::ImageBank& images,
                const engine::Letterbox& box, const engine::ViewMetrics& view);

    // Text run textures kept for reuse; the least recently used go first beyond this.
    static constexpr std::size_t k_text_cache_size = 768;
    std::size_t cached_text_runs() const { return m_text.size(); }

private:
    struct Vertex {
        float x, y;
        engine::Color c;
    };
    void tri(const Vertex& a, const Vertex& b, const Vertex& c);
    void flush();
    float px(float x) const { return m_box.offset_x + x * m_box.scale; }
    float py(float y) const { return m_box.offset_y + y * m_box.scale; }

    template <class EdgeColour>
    void fill_convex(const std::vector<float>& outline, float cx, float cy, engine::Color centre,
                     EdgeColour edge, float feather);
    void shaded_disc(float cx, float cy, float r, engine::Color centre, engine::Color edge);
    void ring(const engine::RingCmd& c);
    void rect(const engine::RectCmd& c);
    void rect_outline(const engine::RectOutlineCmd& c);
    void line(const engine::LineCmd& c);
    void shadow(const engine::ShadowCmd& c);
    void polygon(const engine::PolygonCmd& c);
    void image(const engine::ImageCmd& c, const engine::ImageBank& images);
    void text(const engine::TextCmd& c);
    void text_line(const std::string& line, float x, float y, int pixel_size, bool bold,
                   engine::Color color, engine::Align align);

    SDL_Renderer* m_sdl;
    Fonts* m_fonts;
    engine::Letterbox m_box;
    std::vector<SDL_Vertex> m_vertices;
    std::vector<int> m_indices;

    struct ImageTexture {
        TexturePtr texture;
        std::uint32_t version = 0;
    };
    std::unordered_map<int, ImageTexture> m_images;

    struct TextRun {
        TexturePtr texture;
        int w = 0, h = 0;
        std::list<std::string>::iterator lru;
    };
    std::unordered_map<std::string, TextRun> m_text;
    std::list<std::string> m_lru;  // most recent first
};

// Rounded-rectangle outline points (x0, y0, x1, y1, ...), clockwise from the top left.
std::vector<float> rounded_rect_outline(float x, float y, float w, float h, float corner,
                                        int segments_per_corner);

}  // namespace tavrik::platform
