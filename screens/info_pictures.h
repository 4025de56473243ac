// The players' pictures in the game info dialog: the player's own and the opponent's, by the
// picture rule, loaded as the avatar widgets load them.
#pragma once

#include "engine/draw_list.h"
#include "engine/runtime.h"
#include "game/game_screen.h"

namespace tavrik::screens {

// The hooks of `base` with show_pictures and draw_picture filled in (when empty).
game::GameHooks with_info_pictures(game::GameHooks base);

}  // namespace tavrik::screens
