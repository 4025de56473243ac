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
constexpr Color k_emboss_main = k_emboss_main_colour;

// Integer hash to [0, 1): the lattice values of the noise.
double lattice(int x, int y, std::uint32_t seed) {
    // The casts to unsigned make negative cells wrap in a defined way, so the same cell and seed
    // give the same value everywhere.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                      static_cast<std::uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    // The shifts carry high bits down, since the return keeps only the low 24. Dividing by 2^24
    // keeps the result below 1.
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffffffu) / 16777216.0;
}

// Value noise with smooth interpolation, periodic in x with period `px` lattice cells so a
// texture wraps cleanly where its ends meet.
double noise(double x, double y, std::uint32_t seed, int px) {
    // floor, not a plain cast, so negative coordinates land in the right cell: -0.25 is cell -1
    // with a fraction of 0.75.
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = x - fx, ty = y - fy;
    // The smoothing curve is flat at 0 and 1, so no crease shows at the cell borders. A fraction
    // of 0.25 becomes about 0.156, and 0.5 stays 0.5.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    // Adding px before the second remainder brings negative cells into range: with px = 6, cell -1
    // reads 5 and cell 6 reads 0. Only x wraps; y does not.
    auto at = [&](int cx, int cy) { return lattice(((cx % px) + px) % px, cy, seed); };
    const double a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Sums four layers of noise, each twice as fine and half as strong as the one before.
double fbm(double x, double y, std::uint32_t seed, int px) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < 4; ++o) {
        // The period doubles along with x (3, 6, 12, 24 for px = 3), so all layers still wrap at
        // the same place. The seed step gives each layer its own lattice.
        sum += amp * noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u, px << o);
        norm += amp;
        x *= 2;
        y *= 2;
        amp *= 0.5;
    }
    // The weights add up to 0.9375; dividing by them brings the sum back to the range 0 to 1.
    return sum / norm;
}

// Blends a towards b and rounds to the nearest value. t may be above 1, which render_wood uses to
// brighten: mix(0, 200, 1.4) would be 280 and is held at 255.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t) {
    return static_cast<std::uint8_t>(std::clamp(a + (b - a) * t, 0.0, 255.0) + 0.5);
}

}  // namespace

// Each pixel gets a wood tone t between light and dark, then a brightness k from the bevel and the
// side shading. The noise periods equal the factors on u (3, 6 and 5), so the left and right ends
// of the texture match.
engine::Image render_wood(int width, int height, std::uint32_t seed, const WoodStyle& style) {
    engine::Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int py = 0; py < height; ++py) {
        // Sampling at the pixel's centre keeps v strictly between 0 and 1.
        const double v = (py + 0.5) / height;
        // The plank's rounded face, lit from above: a bright top edge, a dark seam at the bottom.
        double shade = 1.0 + style.bevel * (0.08 - 0.22 * v);
        if (py < 2) shade += style.bevel * 0.30;
        // With a bevel of 1 and a height of 64, the last row's shade falls to about 0.31, while
        // the first row's rises to about 1.38. A bevel of 0 leaves the shade at 1 throughout.
        if (py >= height - 3) shade -= style.bevel * 0.55;
        for (int px = 0; px < width; ++px) {
            const double u = (px + 0.5) / width;
            // Wavy bands of late wood along the plank, pinched here and there by knots.
            const double warp = fbm(u * 3, v * 2, seed, 3);
            const double w = v * style.bands + 1.6 * warp;
            // Cubing narrows the dark bands and widens the light wood between them: a mid value of
            // 0.5 drops to 0.125.
            const double ring = std::pow(0.5 + 0.5 * std::sin(2 * std::numbers::pi * w), 3);
            // Fine fibres: long in x, thin in y.
            const double fibre = noise(u * 6, v * height * 0.55, seed + 7, 6);
            const double blotch = fbm(u * 5, v * 4, seed + 13, 5);
            // The weights add up to 1.10, less 0.08, so the raw sum runs from -0.08 to 1.02 and
            // needs the clamp.
            const double t =
                std::clamp(0.48 * ring + 0.30 * fibre + 0.32 * blotch - 0.08, 0.0, 1.0);
            // Darker towards the sides, for a recess.
            const double edge = std::min(u, 1 - u);
            // The darkening fades out a fifth of the way in from each side. At u = 0.1 with a
            // vignette of 0.55 the factor is 1 - 0.55 * 0.25, about 0.86.
            const double k =
                shade * (1 - style.vignette * std::pow(std::clamp(1 - edge * 5, 0.0, 1.0), 2));
            auto* p = &img.rgba[(static_cast<std::size_t>(py) * width + px) * 4];
            // The inner mix picks the wood tone, and the outer one scales it from black by k.
            p[0] = mix(0, mix(style.light.r, style.dark.r, t), k);
            p[1] = mix(0, mix(style.light.g, style.dark.g, t), k);
            p[2] = mix(0, mix(style.light.b, style.dark.b, t), k);
            p[3] = 255;
        }
    }
    return img;
}

namespace {

// Supersamples shade(px, py) (pixel coordinates, 3 x 3 samples a pixel) into an image.
template <class Shade>
engine::Image sampled(int width, int height, Shade shade) {
    engine::Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < 3; ++sy) {
                for (int sx = 0; sx < 3; ++sx) {
                    // The three samples along each axis sit at 1/6, 1/2 and 5/6 of the pixel.
                    const auto [cr, cg, cb, ca] = shade(px + (sx + 0.5) / 3, py + (sy + 0.5) / 3);
                    // Colours are weighted by their alpha, so clear samples do not darken an edge.
                    // Three opaque white samples out of nine give pure white at an alpha of 85,
                    // not grey.
                    r += cr * ca;
                    g += cg * ca;
                    b += cb * ca;
                    a += ca;
                }
            }
            auto* p = &img.rgba[(static_cast<std::size_t>(py) * width + px) * 4];
            // Divides the alpha weight out again, as the image stores plain colour beside its
            // alpha. A fully clear pixel has a = 0 and becomes black instead of dividing by zero.
            auto channel = [a](double premul) {
                return static_cast<std::uint8_t>(
                    std::clamp(a > 0 ? premul / a : 0.0, 0.0, 1.0) * 255 + 0.5);
            };
            p[0] = channel(r);
            p[1] = channel(g);
            p[2] = channel(b);
            p[3] = static_cast<std::uint8_t>(std::clamp(a / 9, 0.0, 1.0) * 255 + 0.5);
        }
    }
    return img;
}

struct Rgba {
    double r, g, b, a;
};

// Pieces are 128 pixels high (the groove's diameter) and run along x: the end piece is the
// left half-disc, 64 wide, centred on its right edge; the middle piece is a thin slice of the
// straight part. `dist` is the distance from the groove's spine in units of its radius, `up`
// is negative above the centre line.
constexpr int k_piece_h = 128, k_end_w = 64, k_mid_w = 8;

// Returns one dark brown whose alpha carries the depth: 0.62 on the centre line, 0.66 at the upper
// edge and 0.22 at the lower one. Outside the groove all is clear but the lower lip.
Rgba valley_shade(double dist, double up) {
    constexpr double inner = 0.92;  // the groove's edge; the lip lies outside it
    if (dist <= inner) {
        // Deeper under its upper wall, which the light from above does not reach.
        const double depth = 0.62 - 0.22 * (up / inner) - 0.18 * std::pow(dist / inner, 6);
        return {0.16, 0.08, 0.03, std::clamp(depth, 0.0, 1.0)};
    }
    if (dist <= 1.0 && up > 0) return {1.0, 0.89, 0.70, 0.30 * up};  // the lower lip catches light
    return {0, 0, 0, 0};
}

Rgba cover_shade(double dist, double up) {
    if (dist > 1.0) return {0, 0, 0, 0};
    // A brass lid: bright above, darker below, with a dark rim and a band of shine.
    const double rim = std::clamp((dist - 0.86) / 0.08, 0.0, 1.0);
    // Maps up from -1..1 to 0..1, top to bottom, so red falls from 0.86 to 0.54 down the lid.
    const double t = (up + 1) / 2;
    double r = 0.86 - 0.32 * t, g = 0.68 - 0.30 * t, b = 0.34 - 0.20 * t;
    if (up < -0.35 && up > -0.75) {
        r += 0.10;
        g += 0.09;
        b += 0.06;
    }
    // The rim is blended in last so that it also covers the ends of the shine band. It begins at
    // 0.86 of the radius, is half mixed at 0.90 and complete from 0.94.
    r = r * (1 - rim) + 0.36 * rim;
    g = g * (1 - rim) + 0.22 * rim;
    b = b * (1 - rim) + 0.07 * rim;
    return {r, g, b, 1.0};
}

template <class Shade>
engine::Image render_end(Shade shade) {
    return sampled(k_end_w, k_piece_h, [&](double px, double py) {
        // dx runs from -1 at the left edge to 0 at the right, dy from -1 to 1. The end is a true
        // half-circle only while k_end_w is half of k_piece_h.
        const double dx = (px - k_end_w) / k_end_w, dy = (py - k_piece_h / 2.0) / (k_piece_h / 2.0);
        return shade(std::hypot(dx, dy), dy);
    });
}

template <class Shade>
engine::Image render_mid(Shade shade) {
    // The shade ignores px, so every column is the same and draw_pieces can stretch the slice to
    // any length.
    return sampled(k_mid_w, k_piece_h, [&](double, double py) {
        const double dy = (py - k_piece_h / 2.0) / (k_piece_h / 2.0);
        return shade(std::fabs(dy), dy);
    });
}

// Draws a three-piece strip of radius r from x0 to x1 (the centres of its two ends). An opaque
// strip's middle overlaps both ends by a unit so no gap shows where they meet; a translucent
// one must not overlap, as the overlap would show darker.
void draw_pieces(engine::DrawList& dl, int end, int mid, float x0, float x1, float y, float r,
                 bool opaque) {
    // Scales the 64-pixel radius of the pieces to r.
    const float k = r / (k_piece_h / 2.0f);
    const float overlap = opaque ? 2.0f : 0.0f;
    // Images are placed by their centre. The end is r wide once scaled, so x0 - r / 2 puts its
    // flat side exactly on x0.
    dl.image_scaled(end, x0 - r / 2, y, k, k, 0, engine::k_white);
    // With a single hole x1 equals x0: the middle is left out and the two ends form a disc.
    if (x1 > x0)
        dl.image_scaled(mid, (x0 + x1) / 2, y, (x1 - x0 + overlap) / k_mid_w, k, 0,
                        engine::k_white);
    // The negative x scale mirrors the left end, so one picture serves both sides.
    dl.image_scaled(end, x1 + r / 2, y, -k, k, 0, engine::k_white);
}

constexpr const char* k_plank_prefix = "game_wood_plank_";

}  // namespace

// Planks come first, then the six single pictures. make_board_art takes the names by position, so
// a change of order here must be made there too.
std::array<std::string, BoardArt::k_plank_variants + 6> BoardArt::names() {
    std::array<std::string, k_plank_variants + 6> out;
    for (int i = 0; i < k_plank_variants; ++i)
        out[static_cast<std::size_t>(i)] = k_plank_prefix + std::to_string(i);
    const char* rest[] = {"game_wood_frame", "game_wood_backdrop", "game_valley_end",
                          "game_valley_mid", "game_cover_end",     "game_cover_mid"};
    for (int i = 0; i < 6; ++i) out[static_cast<std::size_t>(k_plank_variants + i)] = rest[i];
    return out;
}

BoardArt make_board_art(engine::ImageBank& bank) {
    // Passing the renderer as a function means the costly drawing runs only when the bank does not
    // hold the name yet.
    auto make = [&bank](const std::string& name, auto render) {
        const int id = bank.find(name);
        return id >= 0 ? id : bank.put(name, render());
    };
    const WoodStyle plank{Color{226, 178, 118, 255}, Color{172, 118, 66, 255}, 2.2, 1.0, 0};
    const WoodStyle frame{Color{186, 116, 62, 255}, Color{128, 70, 34, 255}, 5.0, 0.8, 0};
    const WoodStyle recess{Color{70, 42, 24, 255}, Color{44, 26, 14, 255}, 14.0, 0, 0.55};
    BoardArt art;
    const auto names = BoardArt::names();
    for (int i = 0; i < BoardArt::k_plank_variants; ++i) {
        // Each variant has its own seed, so the four planks differ in grain but come out the same
        // on every run.
        const std::uint32_t seed = 0x51a7u + static_cast<std::uint32_t>(i) * 977u;
        // draw_row_base divides by the same 384 and 64 to stretch the plank to a row; change the
        // sizes in both places.
        art.plank[static_cast<std::size_t>(i)] = make(
            names[static_cast<std::size_t>(i)], [&] { return render_wood(384, 64, seed, plank); });
    }
    // Continues after the planks: the frame takes name 4 and cover_mid name 9. The n++ lines must
    // keep the order of names().
    std::size_t n = BoardArt::k_plank_variants;
    // draw_frame_wood relies on this size of 512 x 192 for its scales.
    art.frame = make(names[n++], [&] { return render_wood(512, 192, 0x2f11u, frame); });
    art.backdrop = make(names[n++], [&] { return render_wood(192, 340, 0x7733u, recess); });
    art.valley_end = make(names[n++], [] { return render_end(valley_shade); });
    art.valley_mid = make(names[n++], [] { return render_mid(valley_shade); });
    art.cover_end = make(names[n++], [] { return render_end(cover_shade); });
    art.cover_mid = make(names[n++], [] { return render_mid(cover_shade); });
    return art;
}

// The order of the three adds matters, as later text lies on top. One command is reused, so its
// text may be moved out only in the last add. The 2-unit offsets do not grow with size.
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

float valley_radius(const GameLayout& L) {
    return L.valley_scale() * art::k_peg_image_size * 0.4f;
}

void draw_valley(engine::DrawList& dl, const ArtContext& c, float x0, float spacing, int count,
                 float y) {
    // A count of 0 would put x1 left of x0 and still draw the two ends.
    if (count <= 0) return;
    // The strip runs between hole centres: 4 holes 50 apart give x1 = x0 + 150. The ends add one
    // radius on each side.
    const float x1 = x0 + spacing * static_cast<float>(count - 1);
    draw_pieces(dl, c.board.valley_end, c.board.valley_mid, x0, x1, y, valley_radius(c.layout),
                false);
}

void draw_cover(engine::DrawList& dl, const ArtContext& c, float y, float dx) {
    const GameLayout& L = c.layout;
    // Slightly larger than the groove, so that the lid hides its edge as well.
    const float r = valley_radius(L) + 3 * L.s;
    draw_pieces(dl, c.board.cover_end, c.board.cover_mid, dx + L.code_x(0),
                dx + L.code_x(L.colorNum - 1), y, r, true);
    for (int i = 0; i < L.colorNum; ++i) draw_embossed(dl, "?", dx + L.code_x(i), y, 34 * L.s);
}

void draw_row_base(engine::DrawList& dl, const ArtContext& c, float dx, float cy, int row) {
    const GameLayout& L = c.layout;
    const float top = cy - L.guessSpace / 2;
    // The double remainder keeps the index in 0..3 even for a negative row: row 5 takes plank 1,
    // row -1 takes plank 3.
    const int variant = ((row % BoardArt::k_plank_variants) + BoardArt::k_plank_variants) %
                        BoardArt::k_plank_variants;
    // The plank: texture stretched across, a light top bevel and a dark seam at the bottom.
    dl.image_scaled(c.board.plank[static_cast<std::size_t>(variant)], dx + L.W / 2, cy,
                    L.W / 384.0f, L.guessSpace / 64.0f, 0, engine::k_white);
    // The divider between the guess holes and the key holes.
    const float div = dx + L.dividerOffset;
    // The dark and the light line lie side by side, meeting at div, and read together as a carved
    // groove.
    dl.line(div - 1, top + 10 * L.s, div - 1, top + L.guessSpace - 10 * L.s, 2,
            Color{50, 24, 10, 140});
    dl.line(div + 1, top + 10 * L.s, div + 1, top + L.guessSpace - 10 * L.s, 2,
            Color{255, 230, 190, 60});

    draw_valley(dl, c, dx + L.hole_x(0), L.pegSpace, L.colorNum, cy);
    // Rows count from 0 and are shown from 1, so row 0 reads "01".
    draw_embossed(dl, two_digits(row + 1), dx + L.guessNumberXOffset, cy, 34 * L.s);
    const float scale = L.get_peg_scale();
    for (int k = 0; k < L.colorNum; ++k)
        dl.image(c.pegs.key_hole, dx + L.key_x(k), L.key_y(cy, k), scale);
}

void draw_empty_slot(engine::DrawList& dl, const ArtContext& c, float cy, int row) {
    const GameLayout& L = c.layout;
    // The recess is inset on all four sides, which leaves a gap of twice the inset between
    // neighbouring empty rows.
    const float inset = 8 * L.s, h = L.guessSpace - 2 * inset;
    const float top = cy - h / 2;
    dl.gradient_rect(inset, top, L.W - 2 * inset, h, 16 * L.s, Color{0, 0, 0, 70},
                     Color{0, 0, 0, 25});
    dl.line(inset + 12 * L.s, top + h, L.W - inset - 12 * L.s, top + h, 1.5f,
            Color{255, 220, 170, 28});
    engine::TextCmd t;
    t.text = two_digits(row + 1);
    t.x = L.guessNumberXOffset;
    t.y = cy;
    t.size = 34 * L.s;
    t.bold = true;
    t.color = Color{150, 104, 66, 70};
    dl.add(std::move(t));
    // The marks use the same hole_x positions as draw_row_base, so the real holes appear in their
    // place once the row is drawn in full.
    for (int i = 0; i < L.colorNum; ++i) dl.circle(L.hole_x(i), cy, 6 * L.s, Color{0, 0, 0, 60});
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
    // Black is limited first and white gets what is left, so the pegs never outnumber the key
    // holes: with 4 holes, 3 black and 2 white are drawn as 3 and 1.
    black = std::clamp(black, 0, L.colorNum);
    white = std::clamp(white, 0, L.colorNum - black);
    for (int k = 0; k < black + white; ++k)
        dl.image(k < black ? c.pegs.key_black : c.pegs.key_white, dx + L.key_x(k), L.key_y(cy, k),
                 scale);
}

void draw_frame_wood(engine::DrawList& dl, const BoardArt& art, float width, float top,
                     float bottom, float dx) {
    const float h = bottom - top;
    // Nothing is drawn for an empty or reversed span; a negative height would turn into a negative
    // image scale.
    if (h <= 0) return;
    dl.image_scaled(art.frame, dx + width / 2, top + h / 2, width / 512.0f, h / 192.0f, 0,
                    engine::k_white);
}

void draw_label(engine::DrawList& dl, const std::string& text, float x, float y, float size) {
    // The plate reaches a little past the letters: a bold letter is about 0.62 of the size.
    const float pad = 0.3f * size;
    // For "Left" at size 30 this gives 4 * 0.62 * 30 + 18 = 92.4 units. The width is an estimate,
    // not a measurement, so another font would need another factor.
    const float w = static_cast<float>(text.size()) * 0.62f * size + 2 * pad;
    const float h = 1.25f * size;
    // The dark copy goes first and 2 units lower, and shows as a shadow under the plate.
    dl.rect(x - pad, y - h / 2 + 2, w, h, h / 3, Color{40, 20, 8, 110});
    dl.rect(x - pad, y - h / 2, w, h, h / 3, k_label_plate);
    draw_embossed(dl, text, x, y, size, engine::Align::left);
}

double contrast_ratio(engine::Color a, engine::Color b) {
    const auto channel = [](std::uint8_t v) {
        const double c = v / 255.0;
        // Turns the stored channel value back into linear light, since luminance may only be
        // summed in linear values.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](engine::Color c) {
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
    };
    const double la = luminance(a), lb = luminance(b);
    // The brighter colour goes on top, so the order of the arguments does not matter. Black on
    // white gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void draw_plate(engine::DrawList& dl, float x, float y, float w, float h) {
    // Half the height as corner radius makes the ends of the plate fully round.
    const float r = h / 2;
    // A light copy 2 units lower, drawn first, shows as a lit lower edge that makes the plate look
    // sunk into the wood.
    dl.rect(x - w / 2, y - h / 2 + 2, w, h, r, Color{255, 225, 180, 70});
    dl.gradient_rect(x - w / 2, y - h / 2, w, h, r, Color{18, 10, 6, 235}, Color{52, 30, 16, 235});
    dl.rect_outline(x - w / 2, y - h / 2, w, h, r, 1.5f, Color{0, 0, 0, 120});
}

void draw_plate_text(engine::DrawList& dl, std::string text, float x, float y, float size) {
    engine::TextCmd t;
    t.text = std::move(text);
    t.x = x;
    t.y = y;
    t.size = size;
    t.bold = true;
    t.color = engine::k_white;
    dl.add(std::move(t));
}

void draw_clock_icon(engine::DrawList& dl, float x, float y, float r) {
    dl.shaded_circle(x, y + 1.5f, r, Color{0, 0, 0, 90}, Color{0, 0, 0, 0});
    dl.shaded_circle(x, y, r, Color{255, 246, 222, 255}, Color{222, 200, 160, 255});
    dl.ring(x, y, r - 1.5f, 3, Color{184, 128, 40, 255});
    // The hands' lengths follow r while their thickness is fixed. The dot is drawn after them to
    // cover the point where they meet.
    dl.line(x, y, x, y - r * 0.6f, 2.5f, Color{40, 24, 12, 255});
    dl.line(x, y, x + r * 0.45f, y + r * 0.1f, 2.5f, Color{40, 24, 12, 255});
    dl.circle(x, y, 2.2f, Color{184, 60, 30, 255});
}

}  // namespace tavrik::game
