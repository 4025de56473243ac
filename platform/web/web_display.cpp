// Drawing on WebGL: shapes as the shared feathered triangles, images as textured quads, text
// runs rendered by the canvas with the game's fonts and kept as textures (tavrik_web.js).
#include "platform/web/web_display.h"

#include <algorithm>
#include <cmath>

#include "engine/text_layout.h"
#include "platform/web/browser.h"
#include "platform/web/web_services.h"

namespace tavrik::platform {

namespace {
// The desktop renderer's bar colour.
constexpr engine::Color k_bar_colour{12, 10, 8, 255};

// The memory layout tavrik_gl_triangles takes: two 4-byte floats and four colour bytes, 8 + 4 =
// 12. The order of the fields matters as much as their size, because the vertices cross over as
// raw bytes.
struct PackedVertex {
    float x, y;
    std::uint8_t r, g, b, a;
};
// Padding or a new field would shift every vertex after the first, so a changed size stops the
// build.
static_assert(sizeof(PackedVertex) == 12);
}  // namespace

engine::Letterbox WebDisplay::letterbox() const {
    return engine::fit_letterbox(m_view, tavrik_canvas_width(), tavrik_canvas_height());
}

// Shapes, images and text share one box per frame. It is computed once here, told to the page,
// used for the clip rectangle and then given to m_shapes.
void WebDisplay::present(const engine::DrawList& list, const engine::ImageBank& images) {
    const engine::Letterbox box = letterbox();
    tavrik_set_letterbox(box.offset_x, box.offset_y, box.scale);
    // Everything outside the view is bars; nothing drawn may spill into them.
    tavrik_gl_begin(k_bar_colour.r, k_bar_colour.g, k_bar_colour.b,
                    static_cast<int>(std::lround(box.offset_x)),
                    static_cast<int>(std::lround(box.offset_y)),
                    static_cast<int>(std::lround(m_view.width * box.scale)),
                    static_cast<int>(std::lround(m_view.height * box.scale)));
    // Must come before draw(): image() and text() take their scale and pixel positions from this
    // box.
    m_shapes.set_box(box);
    m_shapes.draw(
        list, [&] { flush(); }, [&](const engine::ImageCmd& c) { image(c, images); },
        [&](const engine::TextCmd& c) { text(c); });
}

void WebDisplay::flush() {
    // With no triangles collected there is nothing to send. Otherwise the batch is cleared after
    // sending, so the next flush does not draw the same triangles again.
    if (m_shapes.empty()) return;
    std::vector<PackedVertex> packed;
    packed.reserve(m_shapes.vertices().size());
    for (const ShapeBatch::Vertex& v : m_shapes.vertices())
        packed.push_back(PackedVertex{v.x, v.y, v.c.r, v.c.g, v.c.b, v.c.a});
    tavrik_gl_triangles(packed.data(), static_cast<int>(packed.size()));
    m_shapes.clear();
}

void WebDisplay::image(const engine::ImageCmd& c, const engine::ImageBank& images) {
    const engine::Image* img = images.get(c.image);
    if (!img || img->width <= 0 || img->height <= 0) return;
    // A texture is reused as long as both id and version match. Checking the id alone would keep
    // showing old pixels after the image changed.
    const std::uint32_t version = images.version(c.image);
    if (!tavrik_gl_has_image(c.image, version))
        tavrik_gl_upload_image(c.image, version, img->width, img->height, img->rgba.data());
    const float scale = static_cast<float>(m_shapes.box().scale);
    // The sign of a scale means a flip, not a size, so the size uses its absolute value. An image
    // 100 wide with scale_x -0.5 in a box of scale 2 is 100 pixels wide and has flip_x set.
    const float w = img->width * std::fabs(c.scale_x) * scale;
    const float h = img->height * std::fabs(c.scale_y) * scale;
    // Less than half a pixel in either direction would hardly show, so the quad is skipped.
    if (w < 0.5f || h < 0.5f) return;
    tavrik_gl_image(c.image, m_shapes.px(c.x), m_shapes.py(c.y), w, h, c.rotation, c.scale_x < 0,
                    c.scale_y < 0, c.tint.r, c.tint.g, c.tint.b, c.tint.a);
}

void WebDisplay::text(const engine::TextCmd& c) {
    if (c.text.empty()) return;
    const double scale = m_shapes.box().scale;
    // Glyphs are rendered at their final pixel size instead of being stretched: size 20 at scale
    // 1.3 gives 26. Very small text is held at 1 pixel.
    const int pixel_size = std::max(1, static_cast<int>(std::lround(c.size * scale)));
    // Wrapped with the measure the layout used.
    WebTextMeasure measure;
    // Wrapping works in view units with the unscaled size, so the line breaks do not depend on the
    // canvas size.
    const std::vector<std::string> lines =
        engine::layout_text(c.text, c.size, c.bold, c.wrap, measure);
    const float lh = engine::line_height(c.size);
    const float total = lh * static_cast<float>(lines.size());
    // c.y is the top, middle or bottom of the whole block. Three lines of height 24 centred on 100
    // start at 100 - 36 = 64, and their middles lie at 76, 100 and 124.
    float top = c.y;
    if (c.valign == engine::VAlign::middle) top -= total / 2;
    if (c.valign == engine::VAlign::bottom) top -= total;
    const int align = c.align == engine::Align::left ? 0 : c.align == engine::Align::center ? 1 : 2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An empty line draws nothing but still takes its height, because y is computed from the
        // index.
        if (lines[i].empty()) continue;
        const float y = top + lh * static_cast<float>(i) + lh / 2;
        // The shadow goes first so the text covers it. Its offset of 2 is in view units and so
        // grows with the scale, and it takes the text's alpha so that both fade together.
        if (c.shadow) {
            const engine::Color s = engine::k_black.with_alpha(c.color.a / 255.0);
            tavrik_gl_text(lines[i].c_str(), pixel_size, c.bold, m_shapes.px(c.x + 2),
                           m_shapes.py(y + 2), align, s.r, s.g, s.b, s.a);
        }
        tavrik_gl_text(lines[i].c_str(), pixel_size, c.bold, m_shapes.px(c.x), m_shapes.py(y),
                       align, c.color.r, c.color.g, c.color.b, c.color.a);
    }
}

}  // namespace tavrik::platform
