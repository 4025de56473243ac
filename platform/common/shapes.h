// ShapeBatch: the draw list's shapes as feathered, colour-shaded triangles in pixels, the
// geometry every renderer draws (SDL's geometry calls on the desktop, WebGL in the browser).
#pragma once

#include <vector>

#include "engine/draw_list.h"
#include "engine/view.h"

namespace tavrik::platform {

// Shapes become triangles with a one-pixel feathered rim (anti-aliasing that works the same
// on every backend, SDL's software one included). Images and text are not shapes: the caller
// draws the batch so far before them, so the command order is kept.
class ShapeBatch {
public:
    struct Vertex {
        float x, y;  // pixels
        engine::Color c;
    };

    // Where the view lands in the target's pixels; applies to the shapes added after.
    void set_box(const engine::Letterbox& box) { m_box = box; }
    const engine::Letterbox& box() const { return m_box; }

    // Adds the triangles of a shape command; false (nothing added) for images and text.
    bool add(const engine::DrawCmd& cmd);

    // Walks a frame's list in order: shapes go into the batch; before an image or a text,
    // `flush()` draws the batch so far (the two go over the shapes before them), then `image`
    // or `text` draws the command. The batch is flushed at the end too.
    template <class Flush, class DrawImage, class DrawText>
    void draw(const engine::DrawList& list, Flush flush, DrawImage image, DrawText text) {
        for (const engine::DrawCmd& cmd : list.commands()) {
            if (add(cmd)) continue;
            flush();
            if (const auto* image_cmd = std::get_if<engine::ImageCmd>(&cmd)) image(*image_cmd);
            if (const auto* text_cmd = std::get_if<engine::TextCmd>(&cmd)) text(*text_cmd);
        }
        flush();
    }

    // Three vertices a triangle, in the order added.
    const std::vector<Vertex>& vertices() const { return m_vertices; }
    bool empty() const { return m_vertices.empty(); }
    void clear() { m_vertices.clear(); }

    float px(float x) const { return static_cast<float>(m_box.offset_x + x * m_box.scale); }
    float py(float y) const { return static_cast<float>(m_box.offset_y + y * m_box.scale); }

private:
    void tri(const Vertex& a, const Vertex& b, const Vertex& c);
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

    engine::Letterbox m_box;
    std::vector<Vertex> m_vertices;
};

// Rounded-rectangle outline points (x0, y0, x1, y1, ...), clockwise from the top left.
std::vector<float> rounded_rect_outline(float x, float y, float w, float h, float corner,
                                        int segments_per_corner);

}  // namespace tavrik::platform
