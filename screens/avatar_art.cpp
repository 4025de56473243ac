// The built-in avatars and the picture rule.
#include "screens/avatar_art.h"

#include <array>
#include <cmath>
#include <vector>

namespace tavrik::screens {

using engine::Color;

namespace {

// Draws the built-in avatars and a few related pictures from plain shapes, and decides whether a
// picture text means an avatar number or an address. draw_avatar() wraps the index, paints the
// disc and passes nine tenths of its radius to draw_person() for even numbers or draw_animal() for
// odd ones. Both place their parts as fractions of a head radius, so the figure scales with the
// size. Shapes are painted back to front, so the order of the calls decides what hides what.
constexpr double k_pi = 3.14159265358979323846;

// A curved stroke from angle a0 to a1 (radians, 0 = right, y down) on a circle of radius r.
void arc(engine::DrawList& dl, float cx, float cy, float r, double a0, double a1, float thick,
         Color c) {
    constexpr int k_steps = 10;
    // Each end is worked out from i rather than added up, so neighbouring pieces share a point and
    // the last one ends at a1. The smile's 108 degrees become ten lines of 10.8 degrees each.
    for (int i = 0; i < k_steps; ++i) {
        const double t0 = a0 + (a1 - a0) * i / k_steps, t1 = a0 + (a1 - a0) * (i + 1) / k_steps;
        dl.line(cx + r * static_cast<float>(std::cos(t0)),
                cy + r * static_cast<float>(std::sin(t0)),
                cx + r * static_cast<float>(std::cos(t1)),
                cy + r * static_cast<float>(std::sin(t1)), thick, c);
    }
}

void triangle(engine::DrawList& dl, float x0, float y0, float x1, float y1, float x2, float y2,
              Color c) {
    dl.polygon({x0, y0, x1, y1, x2, y2}, c);
}

const Color k_ink{40, 28, 24, 255};

// The colour with each channel times num / den.
Color shade(Color c, int num, int den) {
    // Multiplying before dividing matters in whole numbers: 255 * 1 / 2 is 127, while 1 / 2 alone
    // is 0. num must not exceed den, or a bright channel passes 255 and wraps in the cast.
    return Color{static_cast<std::uint8_t>(c.r * num / den),
                 static_cast<std::uint8_t>(c.g * num / den),
                 static_cast<std::uint8_t>(c.b * num / den), c.a};
}
const Color k_white{255, 255, 255, 255};
const Color k_blush{255, 130, 130, 150};

// Two eyes with a highlight and a smile, in a face of radius r centred at (x, y).
void face(engine::DrawList& dl, float x, float y, float r, Color ink = k_ink, bool blush = true) {
    // The glasses in draw_person() and the panda's eye patches are placed to fit these eye
    // offsets, so they have to move together.
    const float ex = r * 0.36f, ey = -r * 0.1f;
    for (float side : {-1.f, 1.f}) {
        dl.circle(x + side * ex, y + ey, r * 0.11f, ink);
        dl.circle(x + side * ex + r * 0.035f, y + ey - r * 0.04f, r * 0.035f, k_white);
        if (blush) dl.circle(x + side * r * 0.55f, y + r * 0.22f, r * 0.12f, k_blush);
    }
    // With y down, 36 to 144 degrees is the lower part of the circle, so the ends turn up into a
    // smile.
    arc(dl, x, y + r * 0.05f, r * 0.36f, k_pi * 0.2, k_pi * 0.8, r * 0.1f, ink);
}

struct Person {
    Color disc, skin, hair;
    int style;  // 0 short, 1 long, 2 bun, 3 spiky, 4 curly, 5 cap, 6 beard, 7 glasses
};

void draw_person(engine::DrawList& dl, const Person& p, float x, float y, float R) {
    const float r = R * 0.58f;  // head radius
    const float hy = y + R * 0.08f;
    // Shoulders: the part of the disc below a chord, so they never leave it.
    const float disc = R / 0.9f;
    // R is 0.9 of the disc's radius, as draw_avatar() passes it, so the two 0.9 factors must
    // change together. For a size of 100, R is 45 and the disc 50; the thirteen points lie at
    // radius 48.5 from 36 to 144 degrees, and the polygon's closing side is the chord.
    std::vector<float> pts;
    for (int i = 0; i <= 12; ++i) {
        const double a = k_pi * 0.2 + k_pi * 0.6 * i / 12;
        pts.push_back(x + disc * 0.97f * static_cast<float>(std::cos(a)));
        pts.push_back(y + disc * 0.97f * static_cast<float>(std::sin(a)));
    }
    dl.polygon(pts, shade(p.disc, 1, 2));
    // Long hair and the bun go in before the head, which then covers their inner part.
    if (p.style == 1) dl.rect(x - r * 1.05f, hy - r * 0.2f, r * 2.1f, r * 1.35f, r * 0.4f, p.hair);
    if (p.style == 2) dl.circle(x, hy - r * 1.05f, r * 0.42f, p.hair);
    dl.circle(x, hy, r, p.skin);
    // Hair on top of the head.
    switch (p.style) {
        case 3:
            // Five spikes stand 0.4 r apart. Their bases lie 0.55 r above the centre, where the
            // band drawn after them, from 0.8 r to 0.45 r, covers the joints.
            for (int i = -2; i <= 2; ++i) {
                const float sx = x + static_cast<float>(i) * r * 0.4f;
                triangle(dl, sx - r * 0.28f, hy - r * 0.55f, sx + r * 0.28f, hy - r * 0.55f, sx,
                         hy - r * 1.25f, p.hair);
            }
            dl.rect(x - r * 0.95f, hy - r * 0.8f, r * 1.9f, r * 0.35f, r * 0.15f, p.hair);
            break;
        case 4:
            for (int i = 0; i < 7; ++i) {
                // From pi to two pi is the upper half with y down: seven curls 30 degrees apart,
                // from the left side over the top to the right.
                const double a = k_pi + k_pi * i / 6;
                dl.circle(x + r * 0.85f * static_cast<float>(std::cos(a)),
                          hy + r * 0.85f * static_cast<float>(std::sin(a)), r * 0.34f, p.hair);
            }
            break;
        case 5:
            dl.rect(x - r * 1.0f, hy - r * 1.0f, r * 2.0f, r * 0.55f, r * 0.3f, p.hair);
            dl.rect(x - r * 0.2f, hy - r * 0.5f, r * 1.5f, r * 0.2f, r * 0.1f, p.hair);
            dl.circle(x, hy - r * 1.02f, r * 0.12f, k_white);
            break;
        default:
            // Styles 0, 1, 2, 6 and 7 share this hair; what sets the last four apart is drawn
            // outside the switch.
            dl.rect(x - r * 0.98f, hy - r * 1.0f, r * 1.96f, r * 0.6f, r * 0.45f, p.hair);
            break;
    }
    if (p.style == 6) {
        dl.rect(x - r * 0.75f, hy + r * 0.25f, r * 1.5f, r * 0.7f, r * 0.35f, p.hair);
        // A skin-coloured gap from 0.28 r to 0.42 r below the centre keeps the smile readable,
        // whose lowest point is at 0.41 r. It has to come after the beard and before face().
        dl.rect(x - r * 0.3f, hy + r * 0.28f, r * 0.6f, r * 0.14f, r * 0.07f, p.skin);
    }
    // Blush would lie over the beard's upper edge, so style 6 goes without it.
    face(dl, x, hy, r, k_ink, p.style != 6);
    if (p.style == 7)
        for (float side : {-1.f, 1.f})
            dl.ring(x + side * r * 0.36f, hy - r * 0.1f, r * 0.22f, r * 0.06f, k_ink);
}

void draw_animal(engine::DrawList& dl, int kind, float x, float y, float R) {
    const float r = R * 0.62f;
    const float hy = y + R * 0.06f;
    switch (kind) {
        case 0: {  // cat
            const Color fur{240, 160, 70, 255};
            triangle(dl, x - r, hy - r * 0.2f, x - r * 0.3f, hy - r * 0.8f, x - r * 0.9f,
                     hy - r * 1.25f, fur);
            triangle(dl, x + r, hy - r * 0.2f, x + r * 0.3f, hy - r * 0.8f, x + r * 0.9f,
                     hy - r * 1.25f, fur);
            // Painted over the inner corners of the ears, so that they seem to grow out of the
            // head.
            dl.circle(x, hy, r, fur);
            for (float side : {-1.f, 1.f})
                for (float dy : {0.18f, 0.32f})
                    dl.line(x + side * r * 0.3f, hy + r * 0.22f, x + side * r * 1.05f, hy + r * dy,
                            r * 0.04f, k_ink);
            face(dl, x, hy, r);
            dl.circle(x, hy + r * 0.12f, r * 0.08f, Color{230, 90, 110, 255});
            break;
        }
        case 1: {  // bear
            const Color fur{150, 100, 60, 255};
            for (float side : {-1.f, 1.f}) {
                dl.circle(x + side * r * 0.75f, hy - r * 0.75f, r * 0.35f, fur);
                dl.circle(x + side * r * 0.75f, hy - r * 0.75f, r * 0.18f,
                          Color{220, 170, 120, 255});
            }
            dl.circle(x, hy, r, fur);
            // The muzzle goes in before face(), so that the smile, and the nose after it, land on
            // top.
            dl.circle(x, hy + r * 0.3f, r * 0.38f, Color{225, 185, 140, 255});
            face(dl, x, hy, r);
            dl.circle(x, hy + r * 0.18f, r * 0.1f, k_ink);
            break;
        }
        case 2: {  // fox
            const Color fur{235, 110, 40, 255};
            triangle(dl, x - r * 0.95f, hy - r * 0.1f, x - r * 0.2f, hy - r * 0.8f, x - r * 0.95f,
                     hy - r * 1.35f, fur);
            triangle(dl, x + r * 0.95f, hy - r * 0.1f, x + r * 0.2f, hy - r * 0.8f, x + r * 0.95f,
                     hy - r * 1.35f, fur);
            dl.circle(x, hy, r, fur);
            triangle(dl, x - r * 0.95f, hy + r * 0.05f, x + r * 0.95f, hy + r * 0.05f, x,
                     hy + r * 0.95f, k_white);
            face(dl, x, hy, r);
            dl.circle(x, hy + r * 0.2f, r * 0.09f, k_ink);
            break;
        }
        case 3: {  // panda
            for (float side : {-1.f, 1.f})
                dl.circle(x + side * r * 0.78f, hy - r * 0.72f, r * 0.32f, k_ink);
            dl.circle(x, hy, r, Color{250, 250, 245, 255});
            // The patches lie behind the eyes that face() draws; the darker ink and the white
            // highlights keep the eyes visible on them.
            for (float side : {-1.f, 1.f})
                dl.circle(x + side * r * 0.36f, hy - r * 0.08f, r * 0.24f, Color{50, 50, 55, 255});
            face(dl, x, hy, r, Color{20, 20, 20, 255});
            break;
        }
        case 4: {  // frog
            const Color skin{110, 200, 80, 255};
            for (float side : {-1.f, 1.f}) {
                dl.circle(x + side * r * 0.5f, hy - r * 0.7f, r * 0.38f, skin);
                dl.circle(x + side * r * 0.5f, hy - r * 0.7f, r * 0.24f, k_white);
                dl.circle(x + side * r * 0.5f, hy - r * 0.68f, r * 0.12f, k_ink);
            }
            dl.circle(x, hy + r * 0.05f, r * 0.95f, skin);
            arc(dl, x, hy, r * 0.55f, k_pi * 0.15, k_pi * 0.85, r * 0.08f, Color{40, 90, 30, 255});
            for (float side : {-1.f, 1.f})
                dl.circle(x + side * r * 0.55f, hy + r * 0.2f, r * 0.12f, k_blush);
            break;
        }
        case 5: {  // owl
            const Color fur{130, 90, 160, 255};
            triangle(dl, x - r * 0.9f, hy - r * 0.4f, x - r * 0.4f, hy - r * 0.85f, x - r * 0.9f,
                     hy - r * 1.15f, fur);
            triangle(dl, x + r * 0.9f, hy - r * 0.4f, x + r * 0.4f, hy - r * 0.85f, x + r * 0.9f,
                     hy - r * 1.15f, fur);
            dl.circle(x, hy, r, fur);
            // These eyes and the beak take the place of face(), so the owl has no smile or blush.
            for (float side : {-1.f, 1.f}) {
                dl.circle(x + side * r * 0.38f, hy - r * 0.1f, r * 0.32f, k_white);
                dl.circle(x + side * r * 0.38f, hy - r * 0.1f, r * 0.15f, k_ink);
            }
            triangle(dl, x - r * 0.12f, hy + r * 0.2f, x + r * 0.12f, hy + r * 0.2f, x,
                     hy + r * 0.45f, Color{250, 190, 50, 255});
            break;
        }
        case 6: {  // robot
            const Color metal{170, 185, 200, 255};
            dl.line(x, hy - r * 0.9f, x, hy - r * 1.25f, r * 0.08f, metal);
            dl.circle(x, hy - r * 1.28f, r * 0.14f, Color{255, 80, 80, 255});
            dl.rect(x - r * 0.95f, hy - r * 0.9f, r * 1.9f, r * 1.7f, r * 0.35f, metal);
            // The rectangle starts at its left edge, so half of its 0.36 r width is taken off to
            // centre each eye 0.38 r from the middle.
            for (float side : {-1.f, 1.f})
                dl.rect(x + side * r * 0.38f - r * 0.18f, hy - r * 0.35f, r * 0.36f, r * 0.3f,
                        r * 0.06f, Color{60, 200, 255, 255});
            dl.rect(x - r * 0.45f, hy + r * 0.3f, r * 0.9f, r * 0.16f, r * 0.08f, k_ink);
            break;
        }
        // Avatar 15, which is kind 7, lands here.
        default: {  // penguin
            dl.circle(x, hy, r, Color{40, 50, 70, 255});
            dl.circle(x - r * 0.3f, hy + r * 0.1f, r * 0.48f, k_white);
            dl.circle(x + r * 0.3f, hy + r * 0.1f, r * 0.48f, k_white);
            face(dl, x, hy, r);
            triangle(dl, x - r * 0.14f, hy + r * 0.12f, x + r * 0.14f, hy + r * 0.12f, x,
                     hy + r * 0.32f, Color{250, 170, 40, 255});
            break;
        }
    }
}

// The disc colours, one per avatar, spread round the colour wheel.
constexpr std::array<Color, totalAvatar> k_discs = {{
    {255, 214, 102, 255},
    {120, 200, 250, 255},
    {255, 150, 170, 255},
    {150, 220, 140, 255},
    {190, 160, 250, 255},
    {255, 180, 110, 255},
    {110, 220, 210, 255},
    {250, 120, 110, 255},
    {140, 180, 255, 255},
    {240, 230, 140, 255},
    {255, 160, 220, 255},
    {170, 230, 120, 255},
    {120, 160, 200, 255},
    {250, 200, 160, 255},
    {200, 140, 230, 255},
    {130, 210, 170, 255},
}};

// Indexed by half the avatar number, so avatar 10 is the entry with style 5, the cap. The disc
// colour is left empty here and filled in by draw_avatar().
constexpr std::array<Person, 8> k_people = {{
    {{}, {255, 214, 170, 255}, {90, 56, 30, 255}, 0},
    {{}, {240, 190, 150, 255}, {230, 180, 60, 255}, 1},
    {{}, {170, 110, 75, 255}, {30, 24, 22, 255}, 2},
    {{}, {255, 220, 185, 255}, {210, 80, 40, 255}, 3},
    {{}, {120, 80, 55, 255}, {20, 16, 14, 255}, 4},
    {{}, {250, 205, 165, 255}, {40, 90, 200, 255}, 5},
    {{}, {210, 150, 110, 255}, {110, 70, 40, 255}, 6},
    {{}, {255, 225, 195, 255}, {60, 40, 30, 255}, 7},
}};

}  // namespace

PictureRef picture_of(std::string_view text) {
    PictureRef ref;
    if (text.empty()) return ref;
    // One or two characters are read as an avatar number, so "7" and "07" both give 7. A character
    // that is no digit, or a number from totalAvatar up, returns ref as it was created. Three
    // characters or more are taken as an address, digits or not.
    if (text.size() <= 2) {
        int n = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return ref;
            n = n * 10 + (c - '0');
        }
        if (n >= totalAvatar) return ref;
        ref.kind = PictureRef::Kind::builtin;
        ref.avatar = n;
        return ref;
    }
    ref.kind = PictureRef::Kind::address;
    ref.url = std::string(text);
    return ref;
}

void draw_avatar(engine::DrawList& dl, int index, float x, float y, float size) {
    if (size <= 0) return;
    // % keeps the sign of a negative index, hence the second step: with 16 avatars, -1 becomes 15
    // and 16 becomes 0.
    index = ((index % totalAvatar) + totalAvatar) % totalAvatar;
    const float R = size / 2;
    const Color disc = k_discs[static_cast<std::size_t>(index)];
    dl.shaded_circle(
        x, y, R, disc,
        Color{static_cast<std::uint8_t>(disc.r * 3 / 4), static_cast<std::uint8_t>(disc.g * 3 / 4),
              static_cast<std::uint8_t>(disc.b * 3 / 4), 255});
    // People on the even numbers, animals on the odd ones.
    if (index % 2 == 0) {
        Person p = k_people[static_cast<std::size_t>(index / 2)];
        p.disc = disc;
        draw_person(dl, p, x, y, R * 0.9f);
    } else {
        draw_animal(dl, index / 2, x, y, R * 0.9f);
    }
}

void draw_default_picture(engine::DrawList& dl, float x, float y, float size) {
    if (size <= 0) return;
    const float R = size / 2;
    dl.shaded_circle(x, y, R, Color{190, 196, 204, 255}, Color{140, 146, 156, 255});
    dl.circle(x, y - R * 0.18f, R * 0.34f, Color{245, 245, 248, 255});
    // The shoulders reach 0.98 R below the centre, just inside the disc, so they need no clipping.
    dl.circle(x, y + R * 0.6f, R * 0.38f, Color{245, 245, 248, 255});
}

void draw_picture_frame(engine::DrawList& dl, float x, float y, float size) {
    if (size <= 0) return;
    // The frame reaches beyond the picture and needs room around it: for a size of 100 the gold
    // ring has radius 53 and the dark one, painted over it as an edge, 56.5.
    dl.ring(x, y, size / 2 + size * 0.03f, size * 0.07f, Color{230, 180, 60, 255});
    dl.ring(x, y, size / 2 + size * 0.065f, size * 0.015f, Color{120, 80, 20, 255});
}

void draw_trophy_icon(engine::DrawList& dl, float x, float y, float size) {
    if (size <= 0) return;
    const Color gold{255, 200, 60, 255}, dark{190, 130, 20, 255};
    const float h = size;
    dl.rect(x - h * 0.3f, y - h * 0.5f, h * 0.6f, h * 0.45f, h * 0.2f, gold);
    dl.ring(x - h * 0.32f, y - h * 0.3f, h * 0.14f, h * 0.06f, gold);
    dl.ring(x + h * 0.32f, y - h * 0.3f, h * 0.14f, h * 0.06f, gold);
    // The stem starts 0.03 h inside the cup and ends 0.02 h inside the base, so the parts join
    // without a gap.
    dl.rect(x - h * 0.07f, y - h * 0.08f, h * 0.14f, h * 0.3f, 0, dark);
    dl.rect(x - h * 0.25f, y + h * 0.2f, h * 0.5f, h * 0.16f, h * 0.05f, gold);
}

}  // namespace tavrik::screens
