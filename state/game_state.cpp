// GameState's constructors and destructor, compiled once (game_state.h).
#include "state/game_state.h"

namespace tavrik {

GameState::GameState() = default;
GameState::~GameState() = default;
GameState::GameState(const GameState&) = default;
GameState& GameState::operator=(const GameState&) = default;

}  // namespace tavrik
