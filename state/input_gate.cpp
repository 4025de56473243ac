// The input gate's holders.
#include "state/input_gate.h"

#include <algorithm>

#include "state/game_state.h"

namespace tavrik {

void hold_gate(GameState& gs, std::uint64_t owner) {
    // One entry per owner, so holding twice needs only one release.
    if (std::find(gs.gate_holders.begin(), gs.gate_holders.end(), owner) == gs.gate_holders.end())
        gs.gate_holders.push_back(owner);
    gs.gate.game_clickable = 0;
}

void release_gate(GameState& gs, std::uint64_t owner) {
    std::erase(gs.gate_holders, owner);
    // With owners 1 and 2 holding, releasing 2 leaves 1 in the list and the gate stays 0.
    if (gs.gate_holders.empty()) gs.gate.game_clickable = 1;
}

void reset_gate(GameState& gs) {
    // A forgotten owner's later release erases nothing, so it cannot open a gate that a new owner
    // holds.
    gs.gate_holders.clear();
    gs.gate.game_clickable = 1;
}

}  // namespace tavrik
