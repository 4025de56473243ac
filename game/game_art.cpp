// Wood made in code and the drawing pieces of the board, rows and frames.
#include "game/game_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/time_text.h"

namespace tavrik::game {

using engine::Color;

namespace {

constexpr Color k_emboss_dark{0x4C, 0x29, 0x16, 255};
constexpr Color k_emboss_light{0x9B, 0x7E, 0x61, 255};
constexpr Color k_emboss_main{0x5C, 0x40, 0x18, 255};

// Integer hash to [0, 1): the lattice values of the noise.
double lattice(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                      static_cast<std::uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffffffu) / 16777216.0;
}

// Value noise with smooth interpolation, periodic in x with period `px` lattice cells so a
// texture wraps cleanly where its ends meet.
double noise(double x, double y, std::uint32_t seed, int px) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = x - fx, ty = y - fy;
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    auto at = [&](int cx, int cy) { return lattice(((cx % px) + px) % px, cy, seed); };
    const double a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double fbm(double x, double y, std::uint32_t seed, int px) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < 4; ++o) {
        sum += amp * noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u, px << o);
        norm += amp;
        x *= 2;
        y *= 2;
        amp *= 0.5;
    }
    return sum / norm;
}

std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t) {
    return static_cast<std::uint8_t>(std::clamp(a + (b - a) * t, 0.0, 255.0) + 0.5);
}

}  // namespace

engine::Image render_wood(int width, int height, std::uint32_t seed, Color light, Color dark,
                          double bands) {
    engine::Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int py = 0; py < height; ++py) {
        const double v = (py + 0.5) / height;
        for (int px = 0; px < width; ++px) {
            const double u = (px + 0.5) / width;
            // Wavy bands of late wood along the plank, pinched here and there by knots.
            const double warp = fbm(u * 3, v * 2, seed, 3);
            const double w = v * bands + 1.6 * warp;
            const double ring = std::pow(0.5 + 0.5 * std::sin(2 * std::numbers::pi * w), 3);
            // Fine fibres: long in x, thin in y.
            const double fibre = noise(u * 6, v * height * 0.55, seed + 7, 6);
            const double blotch = fbm(u * 5, v * 4, seed + 13, 5);
            const double t = std::clamp(0.48 * ring + 0.30 * fibre + 0.32 * blotch - 0.08, 0.0, 1.0);
            auto* p = &img.rgba[(static_cast<std::size_t>(py) * width + px) * 4];
            p[0] = mix(light.r, dark.r, t);
            p[1] = mix(light.g, dark.g, t);
            p[2] = mix(light.b, dark.b, t);
            p[3] = 255;
        }
    }
    return img;
}

WoodArt make_wood_art(engine::ImageBank& bank) {
    WoodArt art;
    for (int i = 0; i < WoodArt::k_plank_variants; ++i) {
        const std::string name = "game_wood_plank_" + std::to_string(i);
        int id = bank.find(name);
        if (id < 0)
            id = bank.put(name, render_wood(384, 64, 0x51a7u + static_cast<std::uint32_t>(i) * 977u,
                                            Color{226, 178, 118, 255}, Color{172, 118, 66, 255}, 2.2));
        art.plank[static_cast<std::size_t>(i)] = id;
    }
    art.frame = bank.find("game_wood_frame");
    if (art.frame < 0)
        art.frame = bank.put("game_wood_frame", render_wood(512, 192, 0x2f11u, Color{178, 112, 60, 255},
                                                            Color{116, 64, 30, 255}, 5.0));
    return art;
}

void draw_embossed(engine::DrawList& dl, const std::string& text, float x, float y, float size,
                   engine::Align align) {
    engine::TextCmd t;
    t.text = text;
    t.size = size;
    t.bold = true;
    t.align = align;
    t.x = x - 2;
    t.y = y - 2;
    t.color = k_emboss_dark;
    dl.add(t);
    t.x = x + 2;
    t.y = y + 2;
    t.color = k_emboss_light;
    dl.add(t);
    t.x = x;
    t.y = y;
    t.color = k_emboss_main;
    dl.add(std::move(t));
}

void draw_valley(engine::DrawList& dl, float x0, float spacing, int count, float y,
                 float valley_scale) {
    if (count <= 0) return;
    const float r = valley_scale * art::k_peg_image_size * 0.4f;
    const float left = x0 - r, w = spacing * static_cast<float>(count - 1) + 2 * r;
    // The groove: darker inside, its upper wall in shadow and its lower lip catching light.
    dl.rect(left, y - r + 2, w, 2 * r, r, Color{255, 226, 180, 60});
    dl.gradient_rect(left, y - r, w, 2 * r, r, Color{40, 20, 8, 150}, Color{92, 54, 26, 90});
    dl.rect_outline(left, y - r, w, 2 * r, r, 1.5f, Color{40, 20, 8, 80});
}

void draw_row_base(engine::DrawList& dl, const ArtContext& c, float dx, float cy, int row) {
    const GameLayout& L = c.layout;
    const float top = cy - L.guessSpace / 2;
    const int variant = ((row % WoodArt::k_plank_variants) + WoodArt::k_plank_variants) %
                        WoodArt::k_plank_variants;
    // The plank: texture stretched across, a light top bevel and a dark seam at the bottom.
    dl.image_scaled(c.wood.plank[static_cast<std::size_t>(variant)], dx + L.W / 2, cy,
                    L.W / 384.0f, L.guessSpace / 64.0f, 0, engine::k_white);
    dl.gradient_rect(dx, top, L.W, L.guessSpace, 0, Color{255, 240, 210, 40}, Color{40, 18, 6, 60});
    dl.line(dx, top + 1, dx + L.W, top + 1, 2, Color{255, 228, 184, 70});
    dl.line(dx, top + L.guessSpace - 1.5f, dx + L.W, top + L.guessSpace - 1.5f, 3,
            Color{46, 22, 8, 170});
    // The divider between the guess holes and the key holes.
    const float div = dx + L.dividerOffset;
    dl.line(div - 1, top + 10 * L.s, div - 1, top + L.guessSpace - 10 * L.s, 2, Color{50, 24, 10, 140});
    dl.line(div + 1, top + 10 * L.s, div + 1, top + L.guessSpace - 10 * L.s, 2, Color{255, 230, 190, 60});

    draw_valley(dl, dx + L.hole_x(0), L.pegSpace, L.colorNum, cy, L.valley_scale());
    draw_embossed(dl, two_digits(row + 1), dx + L.guessNumberXOffset, cy, 34 * L.s);
    const float scale = L.get_peg_scale();
    for (int k = 0; k < L.colorNum; ++k)
        dl.image(c.pegs.key_hole, dx + L.key_x(k), L.key_y(cy, k), scale);
}

void draw_empty_slot(engine::DrawList& dl, const ArtContext& c, float cy, int row) {
    const GameLayout& L = c.layout;
    const float inset = 8 * L.s, h = L.guessSpace - 2 * inset;
    const float top = cy - h / 2;
    dl.gradient_rect(inset, top, L.W - 2 * inset, h, 16 * L.s, Color{0, 0, 0, 70}, Color{0, 0, 0, 25});
    dl.line(inset + 12 * L.s, top + h, L.W - inset - 12 * L.s, top + h, 1.5f, Color{255, 220, 170, 28});
    engine::TextCmd t;
    t.text = two_digits(row + 1);
    t.x = L.guessNumberXOffset;
    t.y = cy;
    t.size = 34 * L.s;
    t.bold = true;
    t.color = Color{150, 104, 66, 70};
    dl.add(std::move(t));
    for (int i = 0; i < L.colorNum; ++i)
        dl.circle(L.hole_x(i), cy, 6 * L.s, Color{0, 0, 0, 60});
}

void draw_row_pegs(engine::DrawList& dl, const ArtContext& c, float dx, float cy,
                   const core::Pegs& pegs) {
    const GameLayout& L = c.layout;
    const float scale = L.get_peg_scale();
    for (int i = 0; i < L.colorNum; ++i) {
        const int colour = pegs[static_cast<std::size_t>(i)];
        if (colour < 0 || colour >= art::k_peg_colours) continue;
        dl.image(c.pegs.peg_image(colour, c.colour_blind), dx + L.hole_x(i), cy, scale);
    }
}

void draw_key_pegs(engine::DrawList& dl, const ArtContext& c, float dx, float cy, int black,
                   int white) {
    const GameLayout& L = c.layout;
    const float scale = L.get_peg_scale();
    black = std::clamp(black, 0, L.colorNum);
    white = std::clamp(white, 0, L.colorNum - black);
    for (int k = 0; k < black + white; ++k)
        dl.image(k < black ? c.pegs.key_black : c.pegs.key_white, dx + L.key_x(k), L.key_y(cy, k), scale);
}

void draw_frame_wood(engine::DrawList& dl, const WoodArt& wood, float width, float top,
                     float bottom) {
    const float h = bottom - top;
    if (h <= 0) return;
    dl.image_scaled(wood.frame, width / 2, top + h / 2, width / 512.0f, h / 192.0f, 0, engine::k_white);
    // A soft sheen across the middle and darker ends, so the plank reads as rounded.
    dl.gradient_rect(0, top, width, h / 2, 0, Color{255, 236, 200, 36}, Color{255, 236, 200, 0});
    dl.gradient_rect(0, top + h / 2, width, h / 2, 0, Color{30, 12, 4, 0}, Color{30, 12, 4, 70});
    dl.line(0, top + 1.5f, width, top + 1.5f, 3, Color{255, 222, 170, 90});
    dl.line(0, bottom - 1.5f, width, bottom - 1.5f, 3, Color{34, 14, 4, 200});
}

void draw_plate(engine::DrawList& dl, float x, float y, float w, float h) {
    const float r = h / 2;
    dl.rect(x - w / 2, y - h / 2 + 2, w, h, r, Color{255, 225, 180, 70});
    dl.gradient_rect(x - w / 2, y - h / 2, w, h, r, Color{18, 10, 6, 235}, Color{52, 30, 16, 235});
    dl.rect_outline(x - w / 2, y - h / 2, w, h, r, 1.5f, Color{0, 0, 0, 120});
}

void draw_clock_icon(engine::DrawList& dl, float x, float y, float r) {
    dl.shaded_circle(x, y + 1.5f, r, Color{0, 0, 0, 90}, Color{0, 0, 0, 0});
    dl.shaded_circle(x, y, r, Color{255, 246, 222, 255}, Color{222, 200, 160, 255});
    dl.ring(x, y, r - 1.5f, 3, Color{184, 128, 40, 255});
    dl.line(x, y, x, y - r * 0.6f, 2.5f, Color{40, 24, 12, 255});
    dl.line(x, y, x + r * 0.45f, y + r * 0.1f, 2.5f, Color{40, 24, 12, 255});
    dl.circle(x, y, 2.2f, Color{184, 60, 30, 255});
}

}  // namespace tavrik::game
