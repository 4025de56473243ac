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

// Shapes become feathered triangles (platform/common/shapes.h), batched into as few geometry
// calls as the command order allows. Images and text runs are cached as textures.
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
    void flush();
    float px(float x) const { return m_shapes.px(x); }
    float py(float y) const { return m_shapes.py(y); }

    void image(const engine::ImageCmd& c, const engine::ImageBank& images);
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

    struct TextRun {
        TexturePtr texture;
        int w = 0, h = 0;
        std::list<std::string>::iterator lru;
    };
    std::unordered_map<std::string, TextRun> m_text;
    std::list<std::string> m_lru;  // most recent first
};

}  // namespace tavrik::platform
