// The frame the game list and the new-game screens share: the backdrop, the header bar with
// the coin counter in place at once, and the back button with the back key.
#pragma once

#include "online/rival_news.h"

#include "engine/runtime.h"

namespace tavrik::screens {

struct ScreenFrame {
    bool back = true;      // a back button, leading where the screen table says
    int back_pop_in = -1;  // frames before the back button pops in; -1 shows it at once
    // How the screen hears of its opponents' moves (online/rival_news.h).
    online::RivalNews::Watch news = online::RivalNews::Watch::all;
};

void add_screen_frame(engine::Runtime& rt, const ScreenFrame& frame);

}  // namespace tavrik::screens
