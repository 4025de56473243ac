// The frame the game list and the new-game screens share: the backdrop, the header bar with
// the coin counter in place at once, and the back button with the back key.
#pragma once

#include "engine/runtime.h"

namespace tavrik::screens {

struct ScreenFrame {
    bool back = true;      // a back button, leading where the screen table says
    int back_pop_in = -1;  // frames before the back button pops in; -1 shows it at once
};

void add_screen_frame(engine::Runtime& rt, const ScreenFrame& frame);

}  // namespace tavrik::screens
