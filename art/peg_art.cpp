// Rendering the peg art with 4x4 supersampling: domes lit from the top left.
#include "art/peg_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "art/colour_science.h"

namespace tavrik::art {

using engine::Color;

namespace {

constexpr std::array<Color, k_peg_colours> k_palette = {{
    {182, 12, 10, 255},    // 0 red
    {255, 255, 0, 255},    // 1 yellow
    {8, 125, 103, 255},    // 2 green
    {14, 125, 255, 255},   // 3 blue
    {216, 133, 0, 255},    // 4 orange
    {85, 13, 153, 255},    // 5 purple
    {232, 193, 234, 255},  // 6 pink
    {246, 255, 227, 255},  // 7 ivory
    {0, 7, 12, 255},       // 8 black
}};

constexpr const char* k_names[k_peg_colours] = {"red",    "yellow", "green", "blue", "orange",
                                                "purple", "pink",   "ivory", "black"};

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;  // premultiplied while accumulating
};

// Over-composites a straight colour with coverage onto an accumulator.
void over(Rgba& dst, double r, double g, double b, double a) {
    dst.r = r * a + dst.r * (1 - a);
    dst.g = g * a + dst.g * (1 - a);
    dst.b = b * a + dst.b * (1 - a);
    dst.a = a + dst.a * (1 - a);
}

// Renders `size` x `size` pixels, each the mean of 4x4 samples of `shade(x, y)` where x, y
// run from -1 to 1 across the image.
template <class Shade>
engine::Image supersample(int size, Shade shade) {
    engine::Image img;
    img.width = img.height = size;
    img.rgba.resize(static_cast<std::size_t>(size) * size * 4);
    constexpr int k = 4;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            Rgba sum;
            for (int sy = 0; sy < k; ++sy) {
                for (int sx = 0; sx < k; ++sx) {
                    const double x = ((px + (sx + 0.5) / k) / size) * 2 - 1;
                    const double y = ((py + (sy + 0.5) / k) / size) * 2 - 1;
                    const Rgba s = shade(x, y);
                    sum.r += s.r;
                    sum.g += s.g;
                    sum.b += s.b;
                    sum.a += s.a;
                }
            }
            const double n = k * k;
            const double a = sum.a / n;
            auto* p = &img.rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            auto channel = [a](double premul) {
                return static_cast<std::uint8_t>(
                    std::clamp(a > 0 ? premul / a : 0.0, 0.0, 1.0) * 255 + 0.5);
            };
            p[0] = channel(sum.r / n);
            p[1] = channel(sum.g / n);
            p[2] = channel(sum.b / n);
            p[3] = static_cast<std::uint8_t>(std::clamp(a, 0.0, 1.0) * 255 + 0.5);
        }
    }
    return img;
}

// A lit dome of radius `radius` (in -1..1 units) over a soft shadow, with a darker rim of
// `rim` colour; returns the colour at (x, y) and whether the point is on the dome.
Rgba dome(double x, double y, double radius, double br, double bg, double bb, double rim_r,
          double rim_g, double rim_b, double gloss) {
    Rgba out;
    // Contact shadow, offset down and right, fading out.
    const double sd = std::hypot(x - 0.05, y - 0.08) / (radius * 1.08);
    if (sd < 1) over(out, 0, 0, 0, 0.45 * std::pow(1 - sd, 1.5));
    const double d = std::hypot(x, y) / radius;
    if (d > 1) return out;
    // Sphere normal, flattened so the peg reads as a rounded button rather than a ball.
    const double nx = x / radius, ny = y / radius;
    const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny)) * 0.85 + 0.15;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double lx = -0.42, ly = -0.58, lz = 0.70;  // light from the top left, in front
    const double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / len);
    const double light = 0.38 + 0.78 * diffuse;
    double r = br * light, g = bg * light, b = bb * light;
    // Specular highlight: reflection of the light towards the viewer.
    const double dot = (nx * lx + ny * ly + nz * lz) / len;
    const double rz = 2 * dot * nz / len - lz;
    const double specular = std::pow(std::max(0.0, rz), 28) * gloss;
    r += (1 - r) * specular;
    g += (1 - g) * specular;
    b += (1 - b) * specular;
    // Rim: a thin darker edge so the peg stands out from any background.
    const double rim = std::clamp((d - 0.86) / 0.1, 0.0, 1.0);
    r = r * (1 - rim) + rim_r * rim;
    g = g * (1 - rim) + rim_g * rim;
    b = b * (1 - rim) + rim_b * rim;
    over(out, std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0), 1.0);
    return out;
}

// Signed-distance-style tests for the nine colour-blind marks, in units of the mark's size.
bool in_symbol(int symbol, double x, double y) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    switch (symbol) {
        case 0:
            return x * x + y * y < 0.55 * 0.55;  // dot
        case 1:
            return y < 0.5 && y > -0.6 + 1.9 * ax - 0.05 && y > -0.62;  // triangle
        case 2:
            return ax < 0.5 && ay < 0.5;  // square
        case 3:
            return ax + ay < 0.7;  // diamond
        case 4:
            return (ax < 0.2 && ay < 0.7) || (ay < 0.2 && ax < 0.7);  // plus
        case 5: {                                                     // cross
            const double u = (x + y) / std::sqrt(2.0), v = (x - y) / std::sqrt(2.0);
            return (std::fabs(u) < 0.2 && std::fabs(v) < 0.75) ||
                   (std::fabs(v) < 0.2 && std::fabs(u) < 0.75);
        }
        case 6: {  // five-pointed star, one point up
            constexpr double outer = 0.78, inner = 0.32;
            constexpr double step = 2 * std::numbers::pi / 5;
            const double r = std::hypot(x, y);
            double a = std::atan2(x, -y);  // 0 straight up, clockwise
            if (a < 0) a += 2 * std::numbers::pi;
            // Fold onto one half-arm: phi 0 points at an inner corner, step/2 at a point.
            const double phi = std::fabs(std::fmod(a, step) - step / 2);
            const double px = r * std::cos(step / 2 - phi), py = r * std::sin(step / 2 - phi);
            // Inside when on the centre's side of the edge from the point (outer, 0) to the
            // inner corner (inner cos(step/2), inner sin(step/2)).
            const double ix = inner * std::cos(step / 2), iy = inner * std::sin(step / 2);
            return (ix - outer) * (py - 0) - iy * (px - outer) > 0 || r < 1e-9;
        }
        case 7: {  // ring
            const double r = std::hypot(x, y);
            return r < 0.62 && r > 0.36;
        }
        case 8:
            return ay < 0.2 && ax < 0.7;  // bar
        default:
            return false;
    }
}

int put(engine::ImageBank& bank, const std::string& name, engine::Image (*make)()) {
    const int id = bank.find(name);
    return id >= 0 ? id : bank.put(name, make());
}

}  // namespace

const std::array<Color, k_peg_colours>& peg_palette() {
    return k_palette;
}

const char* peg_colour_name(int colour) {
    return colour >= 0 && colour < k_peg_colours ? k_names[colour] : "none";
}

int PegArt::peg_image(int colour, bool colour_blind) const {
    const int c = std::clamp(colour, 0, k_peg_colours - 1);
    return colour_blind ? marked[static_cast<std::size_t>(c)] : peg[static_cast<std::size_t>(c)];
}

engine::Image render_peg(Color colour, int symbol, int size) {
    const double br = colour.r / 255.0, bg = colour.g / 255.0, bb = colour.b / 255.0;
    // The rim is a darker shade of the colour itself; for very dark colours, a lighter one.
    const double lum = to_lab(colour).L;
    const double rim_k = lum < 25 ? 1.9 : 0.55;
    const double rr = std::clamp(br * rim_k + (lum < 25 ? 0.18 : 0), 0.0, 1.0);
    const double rg = std::clamp(bg * rim_k + (lum < 25 ? 0.18 : 0), 0.0, 1.0);
    const double rb = std::clamp(bb * rim_k + (lum < 25 ? 0.18 : 0), 0.0, 1.0);
    const double mark = lum > 62 ? 0.12 : 0.97;  // dark marks on light pegs, light on dark
    return supersample(size, [&](double x, double y) {
        Rgba c = dome(x, y, 0.86, br, bg, bb, rr, rg, rb, 0.9);
        if (symbol >= 0 && in_symbol(symbol, x / 0.36, y / 0.36)) over(c, mark, mark, mark, 0.9);
        return c;
    });
}

engine::Image render_key_peg(bool black, int size) {
    const double base = black ? 0.10 : 0.96;
    const double rim = black ? 0.72 : 0.30;
    return supersample(size, [&](double x, double y) {
        return dome(x, y, 0.82, base, base, base + (black ? 0.01 : 0), rim, rim, rim, 0.8);
    });
}

engine::Image render_hole(int size) {
    return supersample(size, [](double x, double y) {
        Rgba out;
        const double d = std::hypot(x, y) / 0.62;
        if (d > 1.12) return out;
        // A light lip below (the far wall catching light) and a dark well.
        const double lip = std::clamp((1.12 - d) / 0.12, 0.0, 1.0);
        over(out, 0.85, 0.72, 0.55, 0.35 * lip * std::clamp(y + 0.3, 0.0, 1.0));
        if (d > 1) return out;
        const double shade = 0.03 + 0.10 * d + 0.06 * std::clamp(y, 0.0, 1.0);
        over(out, shade * 1.2, shade * 0.9, shade * 0.6, 0.92);
        return out;
    });
}

PegArt make_peg_art(engine::ImageBank& bank) {
    PegArt art;
    for (int c = 0; c < k_peg_colours; ++c) {
        const std::string name = std::string("peg_") + k_names[c];
        int id = bank.find(name);
        if (id < 0)
            id = bank.put(name,
                          render_peg(k_palette[static_cast<std::size_t>(c)], -1, k_peg_image_size));
        art.peg[static_cast<std::size_t>(c)] = id;
        const std::string marked = name + "_marked";
        id = bank.find(marked);
        if (id < 0)
            id = bank.put(marked,
                          render_peg(k_palette[static_cast<std::size_t>(c)], c, k_peg_image_size));
        art.marked[static_cast<std::size_t>(c)] = id;
    }
    art.key_black = put(bank, "key_black", [] { return render_key_peg(true, k_key_image_size); });
    art.key_white = put(bank, "key_white", [] { return render_key_peg(false, k_key_image_size); });
    art.hole = put(bank, "hole", [] { return render_hole(k_peg_image_size); });
    art.key_hole = put(bank, "key_hole", [] { return render_hole(k_key_image_size); });
    return art;
}

}  // namespace tavrik::art
