// DrawList builders: every builder shifts world units into view units.
#include "engine/draw_list.h"

#include <utility>

namespace tavrik::engine {

// Each builder appends one command to m_cmds, with the origin given to set_origin subtracted from
// its positions, while sizes, scales and angles pass through unchanged. The shift happens during
// the call, so the origin must be set before the builders that rely on it, and changing it later
// does not move stored commands. Text takes a longer path: text and outlined_text fill a TextCmd
// in world units and pass it to add, which does the shift.
void DrawList::circle(float x, float y, float radius, Color color) {
    m_cmds.emplace_back(CircleCmd{x - m_ox, y - m_oy, radius, color, color});
}

void DrawList::shaded_circle(float x, float y, float radius, Color centre, Color edge) {
    m_cmds.emplace_back(CircleCmd{x - m_ox, y - m_oy, radius, centre, edge});
}

void DrawList::ring(float x, float y, float radius, float thickness, Color color) {
    m_cmds.emplace_back(RingCmd{x - m_ox, y - m_oy, radius, thickness, color});
}

void DrawList::rect(float x, float y, float w, float h, float corner, Color color) {
    // The same colour at top and bottom gives a flat fill; circle does likewise with its centre
    // and edge.
    m_cmds.emplace_back(RectCmd{x - m_ox, y - m_oy, w, h, corner, color, color});
}

void DrawList::gradient_rect(float x, float y, float w, float h, float corner, Color top,
                             Color bottom) {
    m_cmds.emplace_back(RectCmd{x - m_ox, y - m_oy, w, h, corner, top, bottom});
}

void DrawList::rect_outline(float x, float y, float w, float h, float corner, float thickness,
                            Color color) {
    m_cmds.emplace_back(RectOutlineCmd{x - m_ox, y - m_oy, w, h, corner, thickness, color});
}

void DrawList::line(float x1, float y1, float x2, float y2, float thickness, Color color) {
    m_cmds.emplace_back(LineCmd{x1 - m_ox, y1 - m_oy, x2 - m_ox, y2 - m_oy, thickness, color});
}

void DrawList::shadow(float x, float y, float w, float h, float corner, float blur, Color color) {
    m_cmds.emplace_back(ShadowCmd{x - m_ox, y - m_oy, w, h, corner, blur, color});
}

void DrawList::polygon(std::vector<float> points, Color color) {
    // Testing i + 1 against the size keeps an empty list from being read, where size() - 1 would
    // wrap around. `points` was taken by value, so the shift does not touch the caller's own
    // vector.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        points[i] -= m_ox;
        points[i + 1] -= m_oy;
    }
    m_cmds.emplace_back(PolygonCmd{std::move(points), color});
}

void DrawList::image(int image, float x, float y, float scale, float rotation, Color tint) {
    m_cmds.emplace_back(ImageCmd{image, x - m_ox, y - m_oy, scale, scale, rotation, tint});
}

void DrawList::image_scaled(int image, float x, float y, float scale_x, float scale_y,
                            float rotation, Color tint) {
    m_cmds.emplace_back(ImageCmd{image, x - m_ox, y - m_oy, scale_x, scale_y, rotation, tint});
}

namespace {
// Leaves x and y in world units, because add subtracts the origin and doing it here too would
// shift the text twice. `bold` and `wrap` keep their defaults.
TextCmd make_text(std::string text, float x, float y, float size, Color color, Align align,
                  VAlign valign, bool shadow) {
    TextCmd cmd;
    cmd.text = std::move(text);
    cmd.x = x;
    cmd.y = y;
    cmd.size = size;
    cmd.color = color;
    cmd.align = align;
    cmd.valign = valign;
    cmd.shadow = shadow;
    return cmd;
}
}  // namespace

void DrawList::text(std::string text, float x, float y, float size, Color color, Align align,
                    VAlign valign) {
    add(make_text(std::move(text), x, y, size, color, align, valign, false));
}

void DrawList::outlined_text(std::string text, float x, float y, float size, Align align,
                             VAlign valign) {
    add(make_text(std::move(text), x, y, size, k_white, align, valign, true));
}

void DrawList::add(TextCmd cmd) {
    cmd.x -= m_ox;
    cmd.y -= m_oy;
    // Moved only after the shift, as `cmd` gives up its text here.
    m_cmds.emplace_back(std::move(cmd));
}

}  // namespace tavrik::engine
