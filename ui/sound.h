// Playing the game's sound effects, which sound only while the `sound` setting is 1.
#pragma once

#include "engine/runtime.h"
#include "state/game_state.h"

namespace tavrik::ui {

inline void play_sound(engine::Runtime& rt, engine::Sound sound) {
    if (rt.state<GameState>().settings.sound == 1) rt.services().audio->play(sound);
}

}  // namespace tavrik::ui
