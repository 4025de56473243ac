// Storing the player's side of a closed row in the game list.
#include "game/store_hook.h"

namespace tavrik::game {

std::function<void(engine::Runtime&, const core::Session&)> store_in_game_list(
    storage::GameListStore& store, storage::GameList& list) {
    return [&store, &list](engine::Runtime&, const core::Session& s) {
        store.update_progress(list, s.gameId, 1, s.own.code, s.own.progress, s.own.time,
                              core::state_code(s.own.state));
    };
}

}  // namespace tavrik::game
