// Rendering the peg art with 4x4 supersampling: domes lit from the top left.
#include "art/peg_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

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

constexpr int k_samples = 4;  // a pixel is the mean of k_samples x k_samples samples

// Renders `size` x `size` pixels, each the mean of 4x4 samples of `shade(x, y, i)` where x, y
// run from -1 to 1 across the image and i counts the samples in the order they are taken.
template <class Shade>
engine::Image supersample(int size, Shade shade) {
    engine::Image img;
    img.width = img.height = size;
    img.rgba.resize(static_cast<std::size_t>(size) * size * 4);
    constexpr int k = k_samples;
    std::size_t i = 0;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            Rgba sum;
            for (int sy = 0; sy < k; ++sy) {
                for (int sx = 0; sx < k; ++sx) {
                    const double x = ((px + (sx + 0.5) / k) / size) * 2 - 1;
                    const double y = ((py + (sy + 0.5) / k) / size) * 2 - 1;
                    const Rgba s = shade(x, y, i++);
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

// What a lit dome of radius `radius` (in -1..1 units) over a soft shadow is at one sample,
// whatever its colours: the shadow's alpha (negative outside it), and on the dome (light
// negative off it) the light, the specular highlight before gloss and the rim's share.
struct DomeShape {
    double shadow = -1, light = -1, specular = 0, rim = 0;
};

DomeShape dome_shape(double x, double y, double radius) {
    DomeShape s;
    // Contact shadow, offset down and right, fading out.
    const double sd = std::hypot(x - 0.05, y - 0.08) / (radius * 1.08);
    if (sd < 1) s.shadow = 0.45 * std::pow(1 - sd, 1.5);
    const double d = std::hypot(x, y) / radius;
    if (d > 1) return s;
    // Sphere normal, flattened so the peg reads as a rounded button rather than a ball.
    const double nx = x / radius, ny = y / radius;
    const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny)) * 0.85 + 0.15;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    const double lx = -0.42, ly = -0.58, lz = 0.70;  // light from the top left, in front
    const double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / len);
    s.light = 0.38 + 0.78 * diffuse;
    // Specular highlight: reflection of the light towards the viewer.
    const double dot = (nx * lx + ny * ly + nz * lz) / len;
    const double rz = 2 * dot * nz / len - lz;
    s.specular = std::pow(std::max(0.0, rz), 28);
    // Rim: a thin darker edge so the peg stands out from any background.
    s.rim = std::clamp((d - 0.86) / 0.1, 0.0, 1.0);
    return s;
}

// The shapes of every sample of a `size` image, in the order supersample takes them: the
// pegs of one size share them, so the powers and roots are worked out once for all colours.
std::vector<DomeShape> dome_shapes(int size, double radius) {
    std::vector<DomeShape> shapes;
    shapes.reserve(static_cast<std::size_t>(size) * size * k_samples * k_samples);
    supersample(size, [&](double x, double y, std::size_t) {
        shapes.push_back(dome_shape(x, y, radius));
        return Rgba{};
    });
    return shapes;
}

// The dome of base colour `b` and darker rim of `rim` colour at a sample of shape `s`.
Rgba dome(const DomeShape& s, double br, double bg, double bb, double rim_r, double rim_g,
          double rim_b, double gloss) {
    Rgba out;
    if (s.shadow >= 0) over(out, 0, 0, 0, s.shadow);
    if (s.light < 0) return out;
    double r = br * s.light, g = bg * s.light, b = bb * s.light;
    const double specular = s.specular * gloss;
    r += (1 - r) * specular;
    g += (1 - g) * specular;
    b += (1 - b) * specular;
    r = r * (1 - s.rim) + rim_r * s.rim;
    g = g * (1 - s.rim) + rim_g * s.rim;
    b = b * (1 - s.rim) + rim_b * s.rim;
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

namespace {

// A peg of `colour` (with colour-blind mark `symbol`, or none when negative) over the shapes
// of its size.
engine::Image render_peg(const std::vector<DomeShape>& shapes, Color colour, int symbol, int size) {
    const double br = colour.r / 255.0, bg = colour.g / 255.0, bb = colour.b / 255.0;
    // The rim is a darker shade of the colour itself; for very dark colours, a lighter one.
    const double lum = to_lab(colour).L;
    const double rim_k = lum < 25 ? 1.9 : 0.55;
    const double rr = std::clamp(br * rim_k + (lum < 25 ? 0.18 : 0), 0.0, 1.0);
    const double rg = std::clamp(bg * rim_k + (lum < 25 ? 0.18 : 0), 0.0, 1.0);
    const double rb = std::clamp(bb * rim_k + (lum < 25 ? 0.18 : 0), 0.0, 1.0);
    const double mark = lum > 62 ? 0.12 : 0.97;  // dark marks on light pegs, light on dark
    return supersample(size, [&](double x, double y, std::size_t i) {
        Rgba c = dome(shapes[i], br, bg, bb, rr, rg, rb, 0.9);
        if (symbol >= 0 && in_symbol(symbol, x / 0.36, y / 0.36)) over(c, mark, mark, mark, 0.9);
        return c;
    });
}

constexpr double k_peg_radius = 0.86, k_key_radius = 0.82;

}  // namespace

engine::Image render_peg(Color colour, int symbol, int size) {
    return render_peg(dome_shapes(size, k_peg_radius), colour, symbol, size);
}

engine::Image render_key_peg(bool black, int size) {
    const double base = black ? 0.10 : 0.96;
    const double rim = black ? 0.72 : 0.30;
    const std::vector<DomeShape> shapes = dome_shapes(size, k_key_radius);
    return supersample(size, [&](double, double, std::size_t i) {
        return dome(shapes[i], base, base, base + (black ? 0.01 : 0), rim, rim, rim, 0.8);
    });
}

engine::Image render_hole(int size) {
    return supersample(size, [](double x, double y, std::size_t) {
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
    std::vector<DomeShape> shapes;  // worked out for the first peg the bank lacks
    const auto peg = [&](const std::string& name, int colour, int symbol) {
        const int id = bank.find(name);
        if (id >= 0) return id;
        if (shapes.empty()) shapes = dome_shapes(k_peg_image_size, k_peg_radius);
        return bank.put(name, render_peg(shapes, k_palette[static_cast<std::size_t>(colour)],
                                         symbol, k_peg_image_size));
    };
    for (int c = 0; c < k_peg_colours; ++c) {
        const std::string name = std::string("peg_") + k_names[c];
        art.peg[static_cast<std::size_t>(c)] = peg(name, c, -1);
        art.marked[static_cast<std::size_t>(c)] = peg(name + "_marked", c, c);
    }
    art.key_black = put(bank, "key_black", [] { return render_key_peg(true, k_key_image_size); });
    art.key_white = put(bank, "key_white", [] { return render_key_peg(false, k_key_image_size); });
    art.hole = put(bank, "hole", [] { return render_hole(k_peg_image_size); });
    art.key_hole = put(bank, "key_hole", [] { return render_hole(k_key_image_size); });
    return art;
}

}  // namespace tavrik::art
