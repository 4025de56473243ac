// The shared screen frame of the game list and the new-game screens.
#include "screens/screen_frame.h"

#include "screens/frame.h"

namespace tavrik::screens {

void add_screen_frame(engine::Runtime& rt, const ScreenFrame& frame) {
    rt.create<Backdrop>(0, 0);
    add_header(rt, false);
    if (frame.back) add_back(rt, frame.back_pop_in);
}

}  // namespace tavrik::screens
