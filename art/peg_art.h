// Peg art made in code: the nine peg colours, shaded pegs, key pegs and holes.
#pragma once

#include <array>

#include "engine/draw_list.h"
#include "engine/image_bank.h"

namespace tavrik::art {

inline constexpr int k_peg_colours = 9;

// The nine peg colours, by colour index. Chosen so that every pair stays at least
// k_palette_min_difference apart (CIEDE2000) in normal vision and under simulated protanopia
// and deuteranopia; the order puts the six most distinct first, since short codes use only
// the first six.
const std::array<engine::Color, k_peg_colours>& peg_palette();
const char* peg_colour_name(int colour);
inline constexpr double k_palette_min_difference = 20.0;

// Pixel size of the peg images; the game scales them to its peg scale.
inline constexpr int k_peg_image_size = 128;
inline constexpr int k_key_image_size = 64;

// Ids of the art in an image bank.
struct PegArt {
    std::array<int, k_peg_colours> peg{};     // plain shaded pegs
    std::array<int, k_peg_colours> marked{};  // the same with the colour-blind symbol
    int key_black = -1;
    int key_white = -1;
    int hole = -1;
    int key_hole = -1;

    // The image for a peg of this colour, with its symbol when colour-blind marks are on.
    int peg_image(int colour, bool colour_blind) const;
};

// Renders the art into the bank (once; later calls find it by name and return the same ids).
PegArt make_peg_art(engine::ImageBank& bank);

// One peg: a glossy dome with a rim, a highlight and a soft contact shadow; `symbol` is the
// colour-blind mark to draw on it (0..8), or -1 for none.
engine::Image render_peg(engine::Color colour, int symbol, int size);
// A key peg: black or white, with a rim that shows on any background.
engine::Image render_key_peg(bool black, int size);
// A hole drilled in wood, darker towards its centre.
engine::Image render_hole(int size);

}  // namespace tavrik::art
