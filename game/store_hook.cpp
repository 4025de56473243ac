// Storing the player's side of a closed row in the game list.
#include "game/store_hook.h"

namespace tavrik::game {

std::function<void(engine::Runtime&, const core::Session&)> store_in_game_list(
    storage::GameListStore& store, storage::GameList& list) {
    return [&store, &list](engine::Runtime&, const core::Session& s) {
        store.update_progress(list, s.gameId, 1, s.puzzle1, s.progress1, s.time1, s.gameState);
    };
}

}  // namespace tavrik::game
