// InputGate: the input gate `game_clickable`, shut while a dialog (or the sponsor card, or a
// busy step) holds the screen, so the touch controls beneath neither click nor drag.
#pragma once

namespace tavrik {

// One per run, in the shared state (GameState::gate). Whoever shuts it opens it again when it
// goes (a dialog in its removal steps); a holder that may find it shut already keeps the value
// it found and puts that back.
struct InputGate {
    bool game_clickable = true;

    bool operator==(const InputGate&) const = default;
};

}  // namespace tavrik
