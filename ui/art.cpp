// The kit's artwork, built from draw list shapes so it scales cleanly and needs no files.
#include "ui/art.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "art/peg_art.h"

namespace tavrik::ui {

using engine::Color;

namespace {

// Blends each channel, alpha included, from `a` at f = 0 to `b` at f = 1, rounding to nearest. The
// channels promote to int, so `y - x` may go negative when `b` is darker. Keep `f` within 0..1,
// since a result outside 0..255 would wrap in the cast. Red 67 mixed towards 255 by 0.22 is 67 +
// 41.36, stored as 108.
Color mix(Color a, Color b, float f) {
    auto ch = [f](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * f));
    };
    return Color{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}
Color lighter(Color c, float f) {
    // The white target carries the colour's own alpha, so mixing changes the shade and leaves the
    // transparency as it was; darker() does the same with black.
    return mix(c, Color{255, 255, 255, c.a}, f);
}
Color darker(Color c, float f) {
    return mix(c, Color{0, 0, 0, c.a}, f);
}
Color faded(Color c, double alpha) {
    return c.with_alpha(alpha);
}

// Bold text with a dark stroke around it (eight offset copies), for titles on artwork.
void stroked_text(engine::DrawList& dl, const std::string& text, float x, float y, float size,
                  Color fill, Color stroke, float width) {
    // One command is reused for every copy: only its position changes between adds, and its colour
    // once, before the last. The fill has to be added last so that it lies over the stroke copies.
    engine::TextCmd cmd;
    cmd.text = text;
    cmd.size = size;
    cmd.bold = true;
    cmd.color = stroke;
    // The diagonals use 0.7, close to 1/√2, so all eight copies sit about `width` from the centre
    // and the stroke looks equally thick all round.
    static constexpr std::array<std::array<float, 2>, 8> k_dirs{{{1, 0},
                                                                 {-1, 0},
                                                                 {0, 1},
                                                                 {0, -1},
                                                                 {0.7f, 0.7f},
                                                                 {-0.7f, 0.7f},
                                                                 {0.7f, -0.7f},
                                                                 {-0.7f, -0.7f}}};
    for (const auto& d : k_dirs) {
        cmd.x = x + d[0] * width;
        cmd.y = y + d[1] * width;
        dl.add(cmd);
    }
    // A deeper drop below the stroke gives the letters some weight.
    cmd.x = x;
    // At 1.8 widths this copy shows below the ring of stroke copies: for the logo's stroke of 3
    // units it sits 5.4 units down, where the ring's lowest copy sits at 3.
    cmd.y = y + width * 1.8f;
    dl.add(cmd);
    cmd.x = x;
    cmd.y = y;
    cmd.color = fill;
    dl.add(cmd);
}

// A small glossy peg: a dark rim, the colour shaded towards the edge and a highlight.
void mini_peg(engine::DrawList& dl, float x, float y, float r, Color colour) {
    // The dark disc is shifted right and down and the highlight left and up, so the light seems to
    // come from the upper left. All offsets are fractions of `r`, which keeps the look the same at
    // any size.
    dl.circle(x + r * 0.12f, y + r * 0.22f, r * 1.08f, Color{0, 0, 0, 90});
    dl.shaded_circle(x, y, r, lighter(colour, 0.25f), darker(colour, 0.35f));
    dl.circle(x - r * 0.32f, y - r * 0.36f, r * 0.3f, Color{255, 255, 255, 150});
}

// Ribbon colours of the five challenges, from the calm 4-peg green to the fierce 8-peg red.
constexpr std::array<Color, 5> k_ribbon{{
    {46, 160, 88, 255},
    {36, 128, 204, 255},
    {128, 74, 196, 255},
    {230, 126, 34, 255},
    {206, 48, 60, 255},
}};

void draw_logo(engine::DrawList& dl, float x, float y, float s) {
    // The plaque's corner radius is h / 2, which makes its ends half circles. The rim grows by 5
    // units on each side and its radius by the same 5 (48 to 53 at scale 1), so the gold border
    // has an even width.
    const float w = 370 * s, h = 96 * s;
    const float left = x - w / 2, top = y - h / 2;
    dl.shadow(left, top + 6 * s, w, h, h / 2, 14 * s, Color{0, 0, 0, 130});
    // A gold rim around a dark walnut plaque.
    dl.gradient_rect(left - 5 * s, top - 5 * s, w + 10 * s, h + 10 * s, h / 2 + 5 * s,
                     Color{255, 222, 120, 255}, Color{176, 112, 28, 255});
    dl.gradient_rect(left, top, w, h, h / 2, Color{92, 54, 30, 255}, Color{46, 26, 14, 255});
    // The sheen fades to alpha 0 at its lower end, so no edge shows halfway down the plaque.
    dl.gradient_rect(left + 10 * s, top + 5 * s, w - 20 * s, h * 0.45f, h * 0.3f,
                     Color{255, 255, 255, 40}, Color{255, 255, 255, 0});
    stroked_text(dl, "TAVRIK", x, y - 2 * s, 58 * s, Color{255, 206, 84, 255},
                 Color{60, 30, 8, 255}, 3 * s);
    // A code peg on each end of the plaque.
    const auto& palette = art::peg_palette();
    mini_peg(dl, left + 30 * s, y, 14 * s, palette[0]);
    mini_peg(dl, left + w - 30 * s, y, 14 * s, palette[2]);
}

void draw_ribbon(engine::DrawList& dl, int index, float x, float y, float s) {
    // There is no range check here: `index` must be 0..4, which draw_title_art ensures before
    // calling.
    const Color base = k_ribbon[static_cast<std::size_t>(index)];
    const Color tail = darker(base, 0.3f);
    const Color fold = darker(base, 0.55f);
    const float w = 390 * s, h = 62 * s;
    // The band runs from y - 30 to y + 32 at scale 1, so its middle is y + 1; the title is placed
    // there for that reason.
    const float left = x - w / 2, right = x + w / 2, top = y - 30 * s, bottom = top + h;
    dl.shadow(left - 40 * s, top + 8 * s, w + 80 * s, h + 4 * s, 10 * s, 14 * s,
              Color{0, 0, 0, 110});
    // Tails behind the band: each a block with a notch cut into its outer end, built from
    // convex pieces, and a dark fold where it tucks under the band.
    const float tt = top + 14 * s, tb = bottom + 14 * s, tw = 62 * s, notch = 18 * s;
    const float mid = (tt + tb) / 2;
    // `side` is -1 for the left tail and 1 for the right, mirroring every x offset. At scale 1
    // with x = 0 the left band edge is -195, `inner` is -175 (20 units hidden under the band),
    // `outer` is -237 and `cut` is -219.
    for (int side = -1; side <= 1; side += 2) {
        const float inner = side < 0 ? left + 20 * s : right - 20 * s;
        const float outer = inner + side * tw;
        const float cut = outer - side * notch;
        // A block up to `cut`, then two triangles reaching `outer` along the top and bottom edges.
        // The gap between them is the notch, with its point at (cut, mid).
        dl.polygon({inner, tt, cut, tt, cut, tb, inner, tb}, tail);
        dl.polygon({cut, tt, outer, tt, cut, mid}, tail);
        dl.polygon({cut, mid, outer, tb, cut, tb}, tail);
        const float edge = side < 0 ? left : right;
        // The tails hang 14 units lower than the band; this triangle fills the corner between the
        // band's bottom edge and the tail's, 20 units wide at scale 1.
        dl.polygon({edge, bottom, inner, bottom, inner, tb}, fold);
    }
    // The band.
    dl.gradient_rect(left, top, w, h, 8 * s, lighter(base, 0.18f), darker(base, 0.12f));
    dl.rect(left + 6 * s, top + 4 * s, w - 12 * s, h * 0.4f, 6 * s, Color{255, 255, 255, 40});
    dl.line(left + 10 * s, top + 7 * s, right - 10 * s, top + 7 * s, 1.5f * s,
            Color{255, 255, 255, 70});
    dl.line(left + 10 * s, bottom - 7 * s, right - 10 * s, bottom - 7 * s, 1.5f * s,
            Color{0, 0, 0, 60});
    stroked_text(dl, challenge_title_text(index), x, y + 1 * s, 32 * s, engine::k_white,
                 darker(base, 0.6f), 2 * s);
    // The challenge's row of pegs on a dark strip below the band: one peg per position.
    const int pegs = index + 4;
    const float r = 11 * s, gap = 29 * s;
    // The distance between the first and last peg centres, a radius at each end and 10 units of
    // padding on both sides: 87 + 22 + 20 = 129 for four pegs, 245 for eight, both well inside the
    // band's 390.
    const float row_w = gap * static_cast<float>(pegs - 1) + 2 * r + 20 * s;
    const float ry = bottom + 20 * s;
    dl.shadow(x - row_w / 2, ry - 17 * s + 3 * s, row_w, 34 * s, 17 * s, 6 * s,
              Color{0, 0, 0, 100});
    dl.gradient_rect(x - row_w / 2, ry - 17 * s, row_w, 34 * s, 17 * s, Color{70, 44, 26, 255},
                     Color{40, 24, 14, 255});
    const auto& palette = art::peg_palette();
    for (int i = 0; i < pegs; ++i) {
        // Centres the row on x: four pegs at scale 1 land at x - 43.5, x - 14.5, x + 14.5 and x +
        // 43.5.
        const float px = x - gap * static_cast<float>(pegs - 1) / 2 + gap * static_cast<float>(i);
        // The modulo keeps the lookup inside the palette; colours would repeat if a row had more
        // pegs than there are colours.
        mini_peg(dl, px, ry, r, palette[static_cast<std::size_t>(i % art::k_peg_colours)]);
    }
}

}  // namespace

Color button_colour(ButtonStyle style) {
    switch (style) {
        case ButtonStyle::green:
            return Color{67, 176, 71, 255};
        case ButtonStyle::red:
            return Color{226, 64, 52, 255};
        case ButtonStyle::blue:
            return Color{33, 138, 226, 255};
        case ButtonStyle::gold:
            return Color{246, 170, 20, 255};
        case ButtonStyle::grey:
            return Color{128, 136, 146, 255};
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch, a
    // compiler can still warn when a new style is left out.
    return Color{128, 136, 146, 255};
}

void draw_button(engine::DrawList& dl, float x, float y, float w, float h, float scale,
                 ButtonStyle style, const std::string& label, bool pressed) {
    if (scale <= 0) return;
    const float s = scale;
    // `sink` has to stay below `lip`: a pressed face moves down 5 of the 7 units, leaving 2 units
    // of lip visible and the face inside the button's height.
    const float W = w * s, H = h * s, lip = 7 * s, sink = pressed ? 5 * s : 0;
    const float left = x - W / 2, top = y - H / 2;
    const float corner = H * 0.42f;
    const Color base = button_colour(style);
    const Color face_top = pressed ? base : lighter(base, 0.22f);
    const Color face_bottom = pressed ? darker(base, 0.22f) : darker(base, 0.08f);
    if (!pressed) dl.shadow(left, top + lip + 2 * s, W, H, corner, 10 * s, Color{0, 0, 0, 110});
    // The lip: the button's darker side, seen below its face.
    dl.rect(left, top + lip, W, H - lip, corner, darker(base, 0.5f));
    const float fh = H - lip;
    dl.gradient_rect(left, top + sink, W, fh, corner, face_top, face_bottom);
    // A glossy band on the upper half and a thin light rim.
    dl.rect(left + 8 * s, top + sink + 4 * s, W - 16 * s, fh * 0.42f, corner * 0.7f,
            Color{255, 255, 255, static_cast<std::uint8_t>(pressed ? 30 : 64)});
    dl.rect_outline(left, top + sink, W, fh, corner, 2 * s, darker(base, 0.45f));
    // A button without a label is complete at this point.
    if (label.empty()) return;
    engine::TextCmd t;
    t.text = label;
    t.x = x;
    // Centred on the face rather than on the whole button, so the label moves down with the face
    // when pressed.
    t.y = top + sink + fh / 2;
    // Half the face height, capped at 34 units. A button 60 units high has a face of 53 and text
    // of 26.5; the cap takes over from a height of 75.
    t.size = std::min(fh * 0.5f, 34 * s);
    t.color = engine::k_white;
    t.bold = true;
    t.shadow = true;
    dl.add(std::move(t));
}

void draw_panel(engine::DrawList& dl, float x, float y, float w, float h, float scale,
                double alpha) {
    if (scale <= 0 || alpha <= 0) return;
    const float s = scale;
    const float W = w * s, H = h * s, frame = 14 * s, corner = 34 * s;
    const float left = x - W / 2, top = y - H / 2;
    dl.shadow(left, top + 16 * s, W, H, corner, 34 * s, faded(Color{0, 0, 0, 170}, alpha));
    // Wooden frame: a warm gradient, a light bevel on its outer top and a dark inner groove.
    dl.gradient_rect(left, top, W, H, corner, faded(Color{196, 136, 78, 255}, alpha),
                     faded(Color{118, 70, 34, 255}, alpha));
    dl.rect_outline(left, top, W, H, corner, 2.5f * s, faded(Color{70, 38, 16, 255}, alpha));
    dl.rect_outline(left + 3 * s, top + 3 * s, W - 6 * s, H - 6 * s, corner - 3 * s, 2 * s,
                    faded(Color{236, 190, 132, 150}, alpha));
    // The face: dark walnut, as the board's window, with its grain, a brass inlay round it
    // and a soft sheen at the top.
    const float fl = left + frame, ft = top + frame, fw = W - 2 * frame, fhh = H - 2 * frame;
    const float fc = corner - frame * 0.6f;
    dl.rect(fl - 3 * s, ft - 3 * s, fw + 6 * s, fhh + 6 * s, fc + 3 * s,
            faded(k_brass_dark, alpha));
    dl.rect(fl - 1.5f * s, ft - 1.5f * s, fw + 3 * s, fhh + 3 * s, fc + 1.5f * s,
            faded(k_brass, alpha));
    dl.gradient_rect(fl, ft, fw, fhh, fc, faded(Color{86, 50, 26, 255}, alpha),
                     faded(Color{46, 24, 10, 255}, alpha));
    const int streaks = std::max(3, static_cast<int>(fhh / (26 * s)));
    for (int i = 1; i < streaks; ++i) {
        const float gy = ft + fhh * static_cast<float>(i) / static_cast<float>(streaks);
        dl.line(fl + fc, gy, fl + fw - fc, gy + (i % 2 ? 3.0f : -2.0f) * s, 1.5f * s,
                faded(i % 2 ? Color{20, 8, 2, 60} : Color{255, 210, 150, 18}, alpha));
    }
    dl.gradient_rect(fl + 4 * s, ft + 4 * s, fw - 8 * s, fhh * 0.35f, fc * 0.9f,
                     faded(Color{255, 235, 200, 34}, alpha), faded(Color{255, 235, 200, 0}, alpha));
    dl.rect_outline(fl, ft, fw, fhh, fc, 1.5f * s, faded(Color{0, 0, 0, 110}, alpha));
}

void draw_wood_panel(engine::DrawList& dl, float left, float top, float w, float h, float scale) {
    if (scale <= 0 || w <= 0 || h <= 0) return;
    const float s = scale, corner = std::min(18 * s, std::min(w, h) / 2);
    dl.shadow(left, top + 8 * s, w, h, corner, 16 * s, Color{0, 0, 0, 130});
    dl.gradient_rect(left, top, w, h, corner, Color{150, 92, 48, 255}, Color{104, 60, 28, 255});
    // Grain: faint darker and lighter streaks along the plate.
    const int streaks = std::max(2, static_cast<int>(h / (22 * s)));
    for (int i = 1; i < streaks; ++i) {
        const float y = top + h * static_cast<float>(i) / static_cast<float>(streaks);
        const float wave = (i % 3 == 0 ? 6.0f : -4.0f) * s;
        dl.line(left + corner, y, left + w - corner, y + wave * 0.3f, 1.5f * s,
                i % 2 ? Color{70, 38, 16, 40} : Color{255, 220, 170, 22});
    }
    dl.gradient_rect(left + 4 * s, top + 4 * s, w - 8 * s, std::min(30 * s, h / 3), corner * 0.8f,
                     Color{255, 235, 200, 40}, Color{255, 235, 200, 0});
    // The brass rim: a bright line over a dark one, as the board's fittings are drawn.
    dl.rect_outline(left, top, w, h, corner, 3 * s, k_brass_dark);
    dl.rect_outline(left + 1.5f * s, top + 1.5f * s, w - 3 * s, h - 3 * s, corner - 1.5f * s,
                    1.5f * s, k_brass);
}

void draw_card(engine::DrawList& dl, float x, float top, float w, float h, float scale) {
    if (scale <= 0) return;
    const float s = scale;
    const float W = w * s, H = h * s, corner = 30 * s;
    const float left = x - W / 2;
    dl.shadow(left, top + 10 * s, W, H, corner, 30 * s, Color{0, 0, 0, 150});
    // A brass rim that shows as a stripe along the top edge, then a pale maple body inside it
    // with the board's grain.
    dl.gradient_rect(left, top, W, H, corner, k_brass, k_brass_dark);
    const float rim = 3 * s, band = 9 * s;
    const float bl = left + rim, bt = top + band, bw = W - 2 * rim, bh = H - band - rim;
    dl.gradient_rect(bl, bt, bw, bh, corner - rim, Color{252, 232, 196, 255},
                     Color{226, 192, 142, 255});
    for (int i = 1; i < 6; ++i) {
        const float gy = bt + bh * static_cast<float>(i) / 6;
        dl.line(bl + corner, gy, bl + bw - corner, gy + (i % 2 ? 2.0f : -2.0f) * s, 1.5f * s,
                Color{150, 96, 44, 30});
    }
    // A band behind the title, a shade darker.
    dl.rect(left + 24 * s, top + 24 * s, W - 48 * s, 66 * s, 20 * s, Color{236, 206, 160, 255});
    dl.rect_outline(left, top, W, H, corner, 1.5f * s, Color{110, 70, 20, 255});
}

void draw_close_button(engine::DrawList& dl, float x, float y, float scale, bool pressed) {
    if (scale <= 0) return;
    const float s = scale;
    // The pressed disc drops 3 of the lip's 4 units, so a sliver of the lip stays visible.
    const float r = k_close_button_size / 2 * s, lip = 4 * s, sink = pressed ? 3 * s : 0;
    const Color base = button_colour(ButtonStyle::red);
    if (!pressed) dl.circle(x, y + lip + 3 * s, r + 2 * s, Color{0, 0, 0, 90});
    dl.circle(x, y + lip, r, darker(base, 0.5f));
    // A full-size white disc under a red one 4 units smaller leaves the white ring round the
    // button.
    dl.circle(x, y + sink, r, Color{255, 255, 255, 255});
    dl.shaded_circle(x, y + sink, r - 4 * s, lighter(base, pressed ? 0.05f : 0.25f),
                     darker(base, 0.2f));
    dl.circle(x - r * 0.25f, y + sink - r * 0.35f, r * 0.35f, Color{255, 255, 255, 50});
    const float c = r * 0.38f, cy = y + sink;
    // Both shadow strokes come before both white ones; drawn in pairs, the second stroke's shadow
    // would darken the first white stroke where they cross.
    dl.line(x - c + 1.5f * s, cy - c + 2.5f * s, x + c + 1.5f * s, cy + c + 2.5f * s, 7 * s,
            Color{0, 0, 0, 70});
    dl.line(x + c + 1.5f * s, cy - c + 2.5f * s, x - c + 1.5f * s, cy + c + 2.5f * s, 7 * s,
            Color{0, 0, 0, 70});
    dl.line(x - c, cy - c, x + c, cy + c, 7 * s, engine::k_white);
    dl.line(x + c, cy - c, x - c, cy + c, 7 * s, engine::k_white);
}

std::string challenge_title_text(int index) {
    // The same index + 4 gives the number of pegs in draw_ribbon, so the two must change together:
    // index 0 reads "4-Color Challenge" and has four pegs.
    return std::to_string(index + 4) + "-Color Challenge";
}

void draw_title_art(engine::DrawList& dl, int index, float x, float y, float scale) {
    if (scale <= 0) return;
    // This check guards the unchecked k_ribbon lookup in draw_ribbon. The upper bound must follow
    // the size of that array if a challenge is added.
    if (index >= 0 && index <= 4)
        draw_ribbon(dl, index, x, y, scale);
    else
        draw_logo(dl, x, y, scale);
}

}  // namespace tavrik::ui
