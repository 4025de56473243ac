// DrawList: one frame's drawing as plain, comparable commands in view units.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tavrik::engine {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;

    constexpr Color with_alpha(double alpha) const {
        const double v = alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha);
        return Color{r, g, b, static_cast<std::uint8_t>(a * v + 0.5)};
    }
    bool operator==(const Color&) const = default;
};

inline constexpr Color k_white{255, 255, 255, 255};
inline constexpr Color k_black{0, 0, 0, 255};

enum class Align : std::uint8_t { left, center, right };
enum class VAlign : std::uint8_t { top, middle, bottom };

// A filled disc, optionally shaded from `color` at the centre to `edge` at the rim.
struct CircleCmd {
    float x, y, radius;
    Color color, edge;
    bool operator==(const CircleCmd&) const = default;
};
// A ring (circle outline) of the given thickness, centred on the radius.
struct RingCmd {
    float x, y, radius, thickness;
    Color color;
    bool operator==(const RingCmd&) const = default;
};
// A filled rectangle with rounded corners, shaded top to bottom from `top` to `bottom`.
struct RectCmd {
    float x, y, w, h, corner;
    Color top, bottom;
    bool operator==(const RectCmd&) const = default;
};
// The outline of a rounded rectangle.
struct RectOutlineCmd {
    float x, y, w, h, corner, thickness;
    Color color;
    bool operator==(const RectOutlineCmd&) const = default;
};
struct LineCmd {
    float x1, y1, x2, y2, thickness;
    Color color;
    bool operator==(const LineCmd&) const = default;
};
// A soft shadow or glow: a rounded rectangle whose edge fades out over `blur` units.
struct ShadowCmd {
    float x, y, w, h, corner, blur;
    Color color;
    bool operator==(const ShadowCmd&) const = default;
};
// A filled convex polygon (icons, arrows).
struct PolygonCmd {
    std::vector<float> points;  // x0, y0, x1, y1, ...
    Color color;
    bool operator==(const PolygonCmd&) const = default;
};
// An image of the image bank, centred on (x, y).
struct ImageCmd {
    int image;
    float x, y, scale_x, scale_y, rotation;  // rotation in degrees, clockwise
    Color tint;                              // multiplies the image; alpha fades it
    bool operator==(const ImageCmd&) const = default;
};
// Text. "#" breaks a line; a positive wrap width wraps words to that width.
// The outlined style draws the text white over a black copy offset 2 units right and down.
struct TextCmd {
    std::string text;
    float x, y, size;
    Color color;
    Align align = Align::center;
    VAlign valign = VAlign::middle;
    bool shadow = false;
    bool bold = false;
    float wrap = 0;
    bool operator==(const TextCmd&) const = default;
};

using DrawCmd = std::variant<CircleCmd, RingCmd, RectCmd, RectOutlineCmd, LineCmd, ShadowCmd,
                             PolygonCmd, ImageCmd, TextCmd>;

// Elements add commands in world units; the list shifts them by the visible view's origin so
// the renderer only ever sees view units (0..640 across).
class DrawList {
public:
    void set_origin(float x, float y) {
        m_ox = x;
        m_oy = y;
    }
    void clear() { m_cmds.clear(); }

    void circle(float x, float y, float radius, Color color);
    void shaded_circle(float x, float y, float radius, Color centre, Color edge);
    void ring(float x, float y, float radius, float thickness, Color color);
    void rect(float x, float y, float w, float h, float corner, Color color);
    void gradient_rect(float x, float y, float w, float h, float corner, Color top, Color bottom);
    void rect_outline(float x, float y, float w, float h, float corner, float thickness,
                      Color color);
    void line(float x1, float y1, float x2, float y2, float thickness, Color color);
    void shadow(float x, float y, float w, float h, float corner, float blur, Color color);
    void polygon(std::vector<float> points, Color color);
    void image(int image, float x, float y, float scale = 1, float rotation = 0,
               Color tint = k_white);
    void image_scaled(int image, float x, float y, float scale_x, float scale_y, float rotation,
                      Color tint);
    void text(std::string text, float x, float y, float size, Color color,
              Align align = Align::center, VAlign valign = VAlign::middle);
    // The game's panel style: white text over a black copy offset 2 units.
    void outlined_text(std::string text, float x, float y, float size, Align align = Align::center,
                       VAlign valign = VAlign::middle);
    void add(TextCmd cmd);

    const std::vector<DrawCmd>& commands() const { return m_cmds; }
    std::size_t size() const { return m_cmds.size(); }
    bool operator==(const DrawList& other) const { return m_cmds == other.m_cmds; }

private:
    std::vector<DrawCmd> m_cmds;
    float m_ox = 0, m_oy = 0;
};

}  // namespace tavrik::engine
