// The game screen's artwork drawn in code: wood, valleys and the code cover made once into the
// image bank, and the pieces the board, the rows and the frames share (plank strips, hole
// valleys, key holes and key pegs, embossed numbers, the clock plate).
#pragma once

#include <array>
#include <string>

#include "art/peg_art.h"
#include "core/game_types.h"
#include "engine/draw_list.h"
#include "engine/image_bank.h"
#include "game/layout.h"

namespace tavrik::game {

// Ids of the board's pictures in an image bank.
struct BoardArt {
    static constexpr int k_plank_variants = 4;
    std::array<int, k_plank_variants> plank{};  // row strips, so neighbouring rows differ
    int frame = -1;                             // the top and bottom frames
    int backdrop = -1;                          // the recess behind the rows
    int valley_end = -1, valley_mid = -1;       // the groove round a row of holes
    int cover_end = -1, cover_mid = -1;         // the lid over the code

    // Every image name, in the order make_board_art adds them.
    static std::array<std::string, k_plank_variants + 6> names();
};

// Renders the pictures once per bank (later calls find them by name). Deterministic: they come
// from fixed seeds, never from the game's random generator, so a seeded run draws the same
// pictures whatever it did before.
BoardArt make_board_art(engine::ImageBank& bank);

// How a wood texture looks: its two tones, the number of grain bands across, how strongly the
// plank's rounded face is shaded (bright top edge, dark bottom seam), and how much darker it
// gets towards the sides. The shading is baked in, so a plank costs one image to draw.
struct WoodStyle {
    engine::Color light, dark;
    double bands = 3;
    double bevel = 1;
    double vignette = 0;
};

// A procedural wood texture: bands of grain running along x, with fine fibres.
engine::Image render_wood(int width, int height, std::uint32_t seed, const WoodStyle& style);

// Everything a draw helper needs, gathered by the element that draws.
struct ArtContext {
    const GameLayout& layout;
    const BoardArt& board;
    const art::PegArt& pegs;
    bool colour_blind = false;
};

// Embossed text in the wood: a dark copy 2 units up and left (#4C2916), a light copy 2 units
// down and right (#9B7E61), then the text itself (#5C4018), in the bold face.
void draw_embossed(engine::DrawList& dl, const std::string& text, float x, float y, float size,
                   engine::Align align = engine::Align::center);

// One row of the board centred at cy, shifted right by dx: the plank strip with its
// divider, the valleys of the guess holes, the row number ("01".."20") and the key holes.
void draw_row_base(engine::DrawList& dl, const ArtContext& c, float dx, float cy, int row);
// A row not played yet: a faint recess with its number and hole marks.
void draw_empty_slot(engine::DrawList& dl, const ArtContext& c, float cy, int row);
// The guess's coloured pegs in the row's holes (cells outside 0..8 are skipped).
void draw_row_pegs(engine::DrawList& dl, const ArtContext& c, float dx, float cy,
                   const core::Pegs& pegs);
// `black` black key pegs in key holes 0 onward and `white` white ones in the holes after them.
void draw_key_pegs(engine::DrawList& dl, const ArtContext& c, float dx, float cy, int black,
                   int white);

// A groove (left end, centre, right end) round `count` holes from x0 spaced `spacing` apart,
// at the valley scale (peg scale + 0.1).
void draw_valley(engine::DrawList& dl, const ArtContext& c, float x0, float spacing, int count,
                 float y);
// The code cover's lid over the code positions, in the same three pieces.
void draw_cover(engine::DrawList& dl, const ArtContext& c, float y, float dx = 0);

// A frame plank from top to bottom, full width.
void draw_frame_wood(engine::DrawList& dl, const BoardArt& art, float width, float top,
                     float bottom, float dx = 0);

// The pale label plate under the embossed words on the wood ("Left"), so their main colour
// reads at a contrast of at least 4.5:1 whatever the wood behind is.
inline constexpr engine::Color k_label_plate{0xF2, 0xE4, 0xC8, 255};
// The main colour of embossed words (the row numbers, "Left").
inline constexpr engine::Color k_emboss_main_colour{0x5C, 0x40, 0x18, 255};
// Embossed words on a label plate: left-aligned at x, `size` units tall.
void draw_label(engine::DrawList& dl, const std::string& text, float x, float y, float size);
// The contrast ratio of two opaque colours as the web's accessibility guidelines define it
// (relative luminance of sRGB), 1 to 21.
double contrast_ratio(engine::Color a, engine::Color b);

// The dark plate the clock and the attempts counter sit on, centred on (x, y).
void draw_plate(engine::DrawList& dl, float x, float y, float w, float h);

// White bold text centred on (x, y), as the plates show their numbers.
void draw_plate_text(engine::DrawList& dl, std::string text, float x, float y, float size);

// A clock face icon of radius r.
void draw_clock_icon(engine::DrawList& dl, float x, float y, float r);

// The touch area of a hole: a square this many units across at scale s = 1.
inline constexpr float k_hole_touch_size = 48;

}  // namespace tavrik::game
