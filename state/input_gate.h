// The input gate `game_clickable` with its holders: every open dialog (or anything else that
// must keep the screen's controls inert) holds the gate under its own id, and the gate opens
// again only when the last holder lets go, so one dialog closing over another does not unlock
// the controls beneath both.
#pragma once

#include <cstdint>

namespace tavrik {

struct GameState;

// `owner` holds the gate shut: `game_clickable` becomes 0. Holding twice is holding once.
void hold_gate(GameState& gs, std::uint64_t owner);
// `owner` lets go; `game_clickable` is 1 once nobody holds it. Letting go of a gate one never
// held changes nothing for the others.
void release_gate(GameState& gs, std::uint64_t owner);
// Every holder forgotten and the gate open: for a screen that starts with no dialog, whatever
// the screen before it left open.
void reset_gate(GameState& gs);

}  // namespace tavrik
