// The draw list's shapes as feathered triangles.
#include "platform/common/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tavrik::platform {

using engine::Color;

namespace {

// Turns draw commands into a flat list of coloured triangles. `add` picks the method for a
// command's type; the shapes are worked out in view units, and `tri` converts each corner to
// pixels as it appends it. Filled shapes go through fill_convex, while rings, lines, outlines and
// the blur of shadows build their own strips. Soft edges are strips whose far side has alpha 0,
// and 1 / m_box.scale makes them one pixel wide, so the scale must not be zero.
Color lerp(Color a, Color b, float t) {
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        // The bytes are promoted to int, so y - x may be negative: from 200 to 100 at t = 0.25
        // gives 175. Clamping t keeps the result within a byte.
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * std::clamp(t, 0.0f, 1.0f)));
    };
    return Color{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

Color transparent(Color c) {
    // Keeps red, green and blue, so only the alpha changes across a feather and the edge does not
    // drift towards black.
    return Color{c.r, c.g, c.b, 0};
}

int segments_for(float radius_px) {
    // Large circles get more segments, within limits: a radius of 5 pixels gives 12, 51 gives 45
    // and 200 gives 128.
    return std::clamp(static_cast<int>(radius_px * 0.9f), 12, 128);
}

}  // namespace

std::vector<float> rounded_rect_outline(float x, float y, float w, float h, float corner,
                                        int segments) {
    // A corner can't exceed half the shorter side: 30 on a 100 by 40 rectangle becomes 20. Corners
    // of almost nothing give just four points, whatever `segments` says.
    corner = std::clamp(corner, 0.0f, std::min(w, h) / 2);
    std::vector<float> pts;
    if (corner <= 0.01f) {
        pts = {x, y, x + w, y, x + w, y + h, x, y + h};
        return pts;
    }
    // Corner centres, starting top left, each arc a quarter turn, clockwise in screen terms.
    const float cx[4] = {x + corner, x + w - corner, x + w - corner, x + corner};
    const float cy[4] = {y + corner, y + corner, y + h - corner, y + h - corner};
    for (int k = 0; k < 4; ++k) {
        // Arc k starts at 180 + 90k degrees. With y pointing down, the first runs from (x, y +
        // corner) to (x + corner, y). Both ends of an arc are included, so it has segments + 1
        // points, and the straight sides are the gaps between arcs.
        const double start = std::numbers::pi * (1.0 + 0.5 * k);
        for (int s = 0; s <= segments; ++s) {
            const double a = start + (std::numbers::pi / 2) * s / segments;
            pts.push_back(cx[k] + corner * static_cast<float>(std::cos(a)));
            pts.push_back(cy[k] + corner * static_cast<float>(std::sin(a)));
        }
    }
    return pts;
}

void ShapeBatch::tri(const Vertex& a, const Vertex& b, const Vertex& c) {
    for (const Vertex* v : {&a, &b, &c}) m_vertices.push_back(Vertex{px(v->x), py(v->y), v->c});
}

// True means the command's type is handled here, not that triangles were added: a rectangle of
// zero width also returns true.
bool ShapeBatch::add(const engine::DrawCmd& cmd) {
    return std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, engine::CircleCmd>) {
                shaded_disc(c.x, c.y, c.radius, c.color, c.edge);
            } else if constexpr (std::is_same_v<T, engine::RingCmd>) {
                ring(c);
            } else if constexpr (std::is_same_v<T, engine::RectCmd>) {
                rect(c);
            } else if constexpr (std::is_same_v<T, engine::RectOutlineCmd>) {
                rect_outline(c);
            } else if constexpr (std::is_same_v<T, engine::LineCmd>) {
                line(c);
            } else if constexpr (std::is_same_v<T, engine::ShadowCmd>) {
                shadow(c);
            } else if constexpr (std::is_same_v<T, engine::PolygonCmd>) {
                polygon(c);
            } else {
                return false;
            }
            return true;
        },
        cmd);
}

// Fills a convex outline (view units) as a fan from (cx, cy): `centre` in the middle and
// `edge(i)` on outline point i; then a rim `feather` view units wide fading to clear, pushed
// out along each point's normal (the mean of its two edges' normals) so straight sides stay
// straight and corners stay round.
template <class EdgeColour>
void ShapeBatch::fill_convex(const std::vector<float>& o, float cx, float cy, Color centre,
                             EdgeColour edge, float feather) {
    const std::size_t n = o.size() / 2;
    if (n < 3) return;
    std::vector<float> rim;
    if (feather > 0) {
        // With no feather the rim stays empty, which the loop below tests; `shadow` uses that to
        // add a wider band of its own.
        rim.resize(o.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t prev = (i + n - 1) % n, next = (i + 1) % n;
            float nx = 0, ny = 0;
            for (auto [a, b] : {std::pair{prev, i}, std::pair{i, next}}) {
                // An edge (ex, ey) has the normal (ey, -ex). At a square's top right corner the
                // edges run right and down, their normals are (0, -1) and (1, 0), and the sum
                // points up and right. Edges of no length are skipped, as neighbouring arcs can
                // share a point.
                const float ex = o[2 * b] - o[2 * a], ey = o[2 * b + 1] - o[2 * a + 1];
                const float len = std::hypot(ex, ey);
                if (len > 1e-4f) {
                    nx += ey / len;
                    ny += -ex / len;
                }
            }
            float len = std::hypot(nx, ny);
            // Two normals that cancel leave no direction, so the one from the centre is used; the
            // minimum keeps the division defined even for a point on the centre.
            if (len < 1e-4f) {
                nx = o[2 * i] - cx;
                ny = o[2 * i + 1] - cy;
                len = std::max(std::hypot(nx, ny), 1e-4f);
            }
            nx /= len;
            ny /= len;
            // Whichever way the outline winds, the rim goes away from the centre.
            if (nx * (o[2 * i] - cx) + ny * (o[2 * i + 1] - cy) < 0) {
                nx = -nx;
                ny = -ny;
            }
            rim[2 * i] = o[2 * i] + nx * feather;
            rim[2 * i + 1] = o[2 * i + 1] + ny * feather;
        }
    }
    // Each outline edge gives one fan triangle and, with a rim, two more for the strip outside it.
    // The modulo joins the last point to the first.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const Color ci = edge(i), cj = edge(j);
        tri({cx, cy, centre}, {o[2 * i], o[2 * i + 1], ci}, {o[2 * j], o[2 * j + 1], cj});
        if (rim.empty()) continue;
        tri({o[2 * i], o[2 * i + 1], ci}, {rim[2 * i], rim[2 * i + 1], transparent(ci)},
            {rim[2 * j], rim[2 * j + 1], transparent(cj)});
        tri({o[2 * i], o[2 * i + 1], ci}, {rim[2 * j], rim[2 * j + 1], transparent(cj)},
            {o[2 * j], o[2 * j + 1], cj});
    }
}

void ShapeBatch::shaded_disc(float cx, float cy, float r, Color centre, Color edge) {
    if (r <= 0) return;
    const int n = segments_for(r * m_box.scale);
    std::vector<float> o;
    o.reserve(static_cast<std::size_t>(n) * 2);
    // Stops before the full turn, because fill_convex closes the outline itself.
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        o.push_back(cx + r * static_cast<float>(std::cos(a)));
        o.push_back(cy + r * static_cast<float>(std::sin(a)));
    }
    fill_convex(
        o, cx, cy, centre, [&](std::size_t) { return edge; }, 1.0f / m_box.scale);
}

void ShapeBatch::ring(const engine::RingCmd& c) {
    // The stroke is centred on the radius: radius 10 and thickness 4 give 8 to 12, and at scale 2
    // the feathers reach 7.5 and 12.5.
    const float half = std::max(c.thickness, 0.5f) / 2;
    // A stroke thicker than the diameter has its inner radius held at 0, so the ring closes into a
    // disc.
    const float inner = std::max(c.radius - half, 0.0f);
    const float outer = c.radius + half;
    const float f = 1.0f / m_box.scale;
    const int n = segments_for(outer * m_box.scale);
    const Color fade = transparent(c.color);
    for (int i = 0; i < n; ++i) {
        const double a0 = 2 * std::numbers::pi * i / n;
        const double a1 = 2 * std::numbers::pi * (i + 1) / n;
        const float c0 = static_cast<float>(std::cos(a0)), s0 = static_cast<float>(std::sin(a0));
        const float c1 = static_cast<float>(std::cos(a1)), s1 = static_cast<float>(std::sin(a1));
        auto at = [&](float rad, float cs, float sn) {
            return std::pair{c.x + rad * cs, c.y + rad * sn};
        };
        // Bands from inside out: feather in, solid, feather out.
        const float radii[4] = {std::max(inner - f, 0.0f), inner, outer, outer + f};
        const Color cols[4] = {fade, c.color, c.color, fade};
        for (int b = 0; b < 3; ++b) {
            auto [ax, ay] = at(radii[b], c0, s0);
            auto [bx, by] = at(radii[b + 1], c0, s0);
            auto [cx1, cy1] = at(radii[b + 1], c1, s1);
            auto [dx, dy] = at(radii[b], c1, s1);
            tri({ax, ay, cols[b]}, {bx, by, cols[b + 1]}, {cx1, cy1, cols[b + 1]});
            tri({ax, ay, cols[b]}, {cx1, cy1, cols[b + 1]}, {dx, dy, cols[b]});
        }
    }
}

void ShapeBatch::rect(const engine::RectCmd& c) {
    // Also keeps the corner's clamp limits in order and the division by c.h in `shade` defined.
    if (c.w <= 0 || c.h <= 0) return;
    const int seg = std::clamp(static_cast<int>(c.corner * m_box.scale / 2), 2, 24);
    const std::vector<float> o = rounded_rect_outline(c.x, c.y, c.w, c.h, c.corner, seg);
    // Vertical shading: every outline point takes the colour of its height.
    auto shade = [&](float y) { return lerp(c.top, c.bottom, (y - c.y) / c.h); };
    // The centre takes the colour of the middle height. As every corner of a fan triangle follows
    // the same linear shading in y, the fan shows one even gradient.
    fill_convex(
        o, c.x + c.w / 2, c.y + c.h / 2, shade(c.y + c.h / 2),
        [&](std::size_t i) { return shade(o[2 * i + 1]); }, 1.0f / m_box.scale);
}

void ShapeBatch::rect_outline(const engine::RectOutlineCmd& c) {
    const int seg = std::clamp(static_cast<int>(c.corner * m_box.scale / 2), 2, 24);
    const float half = std::max(c.thickness, 0.5f) / 2;
    // The border straddles the rectangle's edge: at thickness 2, a width of 100 gives 102 outside
    // and 98 inside, and a corner of 6 gives 7 and 5. Both outlines use the same `seg`, so their
    // arc points pair up by index.
    const std::vector<float> outer = rounded_rect_outline(c.x - half, c.y - half, c.w + 2 * half,
                                                          c.h + 2 * half, c.corner + half, seg);
    const std::vector<float> inner =
        rounded_rect_outline(c.x + half, c.y + half, c.w - 2 * half, c.h - 2 * half,
                             std::max(c.corner - half, 0.0f), seg);
    if (outer.size() != inner.size()) return;
    const std::size_t n = outer.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        tri({outer[2 * i], outer[2 * i + 1], c.color}, {inner[2 * i], inner[2 * i + 1], c.color},
            {inner[2 * j], inner[2 * j + 1], c.color});
        tri({outer[2 * i], outer[2 * i + 1], c.color}, {inner[2 * j], inner[2 * j + 1], c.color},
            {outer[2 * j], outer[2 * j + 1], c.color});
    }
}

void ShapeBatch::line(const engine::LineCmd& c) {
    const float dx = c.x2 - c.x1, dy = c.y2 - c.y1;
    const float len = std::hypot(dx, dy);
    // A line of no length has no direction to take a normal from. For one from (0, 0) to (10, 0)
    // with thickness 2 at scale 1, the normal is (0, 1) and the offsets are -2, -1, 1 and 2.
    if (len <= 0) return;
    const float half = std::max(c.thickness, 0.5f) / 2;
    const float f = 1.0f / m_box.scale;
    const float nx = -dy / len, ny = dx / len;
    const Color fade = transparent(c.color);
    // Three bands across the line: feather, solid, feather.
    const float offs[4] = {-half - f, -half, half, half + f};
    const Color cols[4] = {fade, c.color, c.color, fade};
    for (int b = 0; b < 3; ++b) {
        const Vertex a{c.x1 + nx * offs[b], c.y1 + ny * offs[b], cols[b]};
        const Vertex bb{c.x2 + nx * offs[b], c.y2 + ny * offs[b], cols[b]};
        const Vertex cc{c.x2 + nx * offs[b + 1], c.y2 + ny * offs[b + 1], cols[b + 1]};
        const Vertex d{c.x1 + nx * offs[b + 1], c.y1 + ny * offs[b + 1], cols[b + 1]};
        tri(a, bb, cc);
        tri(a, cc, d);
    }
}

void ShapeBatch::shadow(const engine::ShadowCmd& c) {
    // A solid core shrunk by half the blur, then a band fading to clear over the blur width.
    const float blur = std::max(c.blur, 0.5f);
    // The fade is centred on the rectangle's edge: with width 100 and blur 20 the core is 80 wide
    // and the rim 120, so it runs from 10 inside to 10 outside.
    const float inset = blur / 2;
    // A blur larger than the rectangle would make the core negative, so it keeps at least one
    // unit.
    const float w = std::max(c.w - 2 * inset, 1.0f), h = std::max(c.h - 2 * inset, 1.0f);
    const int seg = 8;
    const std::vector<float> core =
        rounded_rect_outline(c.x + inset, c.y + inset, w, h, std::max(c.corner - inset, 0.f), seg);
    const std::vector<float> rim =
        rounded_rect_outline(c.x + inset - blur, c.y + inset - blur, w + 2 * blur, h + 2 * blur,
                             std::max(c.corner - inset, 0.f) + blur, seg);
    fill_convex(
        core, c.x + c.w / 2, c.y + c.h / 2, c.color, [&](std::size_t) { return c.color; }, 0);
    if (core.size() != rim.size()) return;
    const std::size_t n = core.size() / 2;
    const Color fade = transparent(c.color);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        tri({core[2 * i], core[2 * i + 1], c.color}, {rim[2 * i], rim[2 * i + 1], fade},
            {rim[2 * j], rim[2 * j + 1], fade});
        tri({core[2 * i], core[2 * i + 1], c.color}, {rim[2 * j], rim[2 * j + 1], fade},
            {core[2 * j], core[2 * j + 1], c.color});
    }
}

void ShapeBatch::polygon(const engine::PolygonCmd& c) {
    const std::size_t n = c.points.size() / 2;
    if (n < 3) return;
    // The mean of the points is the fan's centre. It lies inside a convex outline, which
    // fill_convex relies on; a concave one may leave it outside.
    float cx = 0, cy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cx += c.points[2 * i];
        cy += c.points[2 * i + 1];
    }
    fill_convex(
        c.points, cx / n, cy / n, c.color, [&](std::size_t) { return c.color; },
        1.0f / m_box.scale);
}

}  // namespace tavrik::platform
