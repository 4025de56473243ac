// The game's screens: registering them with the runtime.
#pragma once

#include "engine/runtime.h"
#include "game/game_screen.h"

namespace tavrik::screens {

// Adds every screen of the game to the runtime ("init", "loading", "menu", "game", ...);
// `game_hooks`
// join the game screen to the stores and the online layer.
void add_screens(engine::Runtime& rt, game::GameHooks game_hooks = {});

}  // namespace tavrik::screens
