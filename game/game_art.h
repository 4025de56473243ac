// The game screen's artwork drawn in code: wood made once into the image bank, and the pieces
// that the board, the rows and the frames share (plank strips, hole valleys, key holes and
// key pegs, embossed numbers, the clock plate).
#pragma once

#include <array>
#include <string>

#include "art/peg_art.h"
#include "core/game_types.h"
#include "engine/draw_list.h"
#include "engine/image_bank.h"
#include "game/layout.h"

namespace tavrik::game {

// Ids of the wood textures in an image bank.
struct WoodArt {
    static constexpr int k_plank_variants = 4;
    std::array<int, k_plank_variants> plank{};  // row strips, so neighbouring rows differ
    int frame = -1;                             // the top and bottom frames
};

// Renders the wood once per bank (later calls find it by name). Deterministic: the grain
// comes from fixed seeds, never from the game's random generator, so a seeded run draws the
// same pictures whatever it did before.
WoodArt make_wood_art(engine::ImageBank& bank);

// A procedural wood texture: bands of grain running along x, with fine fibres.
engine::Image render_wood(int width, int height, std::uint32_t seed, engine::Color light,
                          engine::Color dark, double bands);

// Everything a draw helper needs, gathered once per frame by the element that draws.
struct ArtContext {
    const GameLayout& layout;
    const WoodArt& wood;
    const art::PegArt& pegs;
    bool colour_blind = false;
};

// Embossed text in the frames' wood: a dark copy 2 units up and left (#4C2916), a light copy 2
// units down and right (#9B7E61), then the text itself (#5C4018), in the bold face.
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

// A wooden valley (a rounded groove) round `count` holes from x0 spaced `spacing` apart.
void draw_valley(engine::DrawList& dl, float x0, float spacing, int count, float y,
                 float valley_scale);

// A frame plank from top to bottom, full width: grain, bevels and edge lines.
void draw_frame_wood(engine::DrawList& dl, const WoodArt& wood, float width, float top,
                     float bottom);

// The dark plate the clock and the attempts counter sit on, centred on (x, y).
void draw_plate(engine::DrawList& dl, float x, float y, float w, float h);

// A clock face icon of radius r.
void draw_clock_icon(engine::DrawList& dl, float x, float y, float r);

// The drawn size of the hole image at peg scale `scale`; used for the rows' touch areas.
inline constexpr float k_hole_touch_size = 48;  // units at scale s = 1

}  // namespace tavrik::game
