// Colour science for checking the palette: CIELAB, CIEDE2000 and colour-vision simulation.
#pragma once

#include "engine/draw_list.h"

namespace tavrik::art {

struct Lab {
    double L = 0, a = 0, b = 0;
};

enum class Vision { normal, protanopia, deuteranopia };

// sRGB (D65) to CIELAB, after simulating the given vision on the linear RGB values (full
// dichromacy, the matrices of Machado, Oliveira and Fernandes 2009 at severity 1).
Lab to_lab(engine::Color c, Vision vision = Vision::normal);

// The CIEDE2000 colour difference (kL = kC = kH = 1).
double ciede2000(const Lab& x, const Lab& y);

}  // namespace tavrik::art
