// The game list's part in a closed row: a `store_player_side` hook over the game list store.
#pragma once

#include "game/game_screen.h"
#include "storage/game_store.h"

namespace tavrik::game {

// A hook that stores the local player's side of the session's game (`update_progress` with
// player 1: "puzzle1", "progress1", "time1" and "status1") each time a row closes. `store` and
// `list` are not owned and must outlive every screen opened with the hook. A game that is not
// in the list changes nothing; a write that fails is logged by the store ("SAVE:") and the
// game goes on.
std::function<void(engine::Runtime&, const core::Session&)> store_in_game_list(
    storage::GameListStore& store, storage::GameList& list);

}  // namespace tavrik::game
