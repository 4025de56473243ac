// The frame the game list and the new-game screens share: the header bar with the coins, and
// the back button in the top left corner.
#pragma once

#include <string>

#include "engine/runtime.h"

namespace tavrik::screens {

struct ScreenFrame {
    std::string back_to;   // the screen the back button opens ("" for no back button)
    int back_pop_in = -1;  // frames before the back button pops in; -1 shows it at once
};

// Creates the header bar (`gamelist_top_wood`, resting with its lower edge at 150 x
// adjustedScale), the coins riding on it, and the back button (`back_button`).
void add_screen_frame(engine::Runtime& rt, const ScreenFrame& frame);

}  // namespace tavrik::screens
