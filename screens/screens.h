// The game's screens: registering them with the runtime.
#pragma once

#include "engine/runtime.h"

namespace tavrik::screens {

// Adds every screen of the game to the runtime ("init", "title", ...).
void add_screens(engine::Runtime& rt);

}  // namespace tavrik::screens
