// What dialogs ask of subsystems outside the kit: the coins, the profile and the game list
// behind two message kinds, the game clock and the forfeit behind QUIT_GAME.
#pragma once

#include <cstdint>

#include "engine/runtime.h"

namespace tavrik::ui {

// The stores and the coin counter as the message dialog needs them. The app installs one in
// GameState::message_effects once the profile, configuration, game list and coin counter
// exist; tests install a fake. It lives as long as the GameState that points at it.
//
// Dismissing MATCH_CREATED runs, in this order: fee = entry_fee(gameType, index);
// set_coin(coin() - fee); start_entry_count(rt, old, new). Dismissing CHALLENGE_EXPIRED runs:
// the game's owed entry is dropped from the profile (storage/refunds.h); fee =
// entry_fee(gameType, colorNum - 4); set_coin(coin() + fee), whose save keeps both; then the
// dialog opens `game_list` when total_games() > 0, otherwise `menu`. An index outside 0..4 prices
// nothing (logged) and the navigation still happens.
class MessageEffects {
public:
    virtual ~MessageEffects() = default;
    // get_entry_fee(gameType, colorIndex) of the configuration in use; colorIndex is 0..4.
    virtual std::int64_t entry_fee(int gameType, int colorIndex) = 0;
    // The profile's `coin`.
    virtual std::int64_t coin() = 0;
    // Sets `coin`, saves the stored profile (save_user_profile) and writes its cloud copy
    // (update_user), in that order.
    virtual void set_coin(std::int64_t coin) = 0;
    // Starts the coin counter in its entry mode, counting from `from` down to `to`; when it has
    // finished it opens the `game_list` screen. Without a counter on screen, open `game_list`.
    virtual void start_entry_count(engine::Runtime& rt, std::int64_t from, std::int64_t to) = 0;
    // `totalGames` of the game table, read after the refund.
    virtual int total_games() = 0;
};

// Carried by the element that runs the game clock (the game screen's clock). When a
// QUIT_GAME confirmation is cancelled while the local state is neither 2 nor 6, every live
// element carrying it is told to restart, its next tick `frames` (60) frames later.
class GameClockHook {
public:
    virtual ~GameClockHook() = default;
    virtual void restart_game_clock(int frames) = 0;
};

// Carried by the element that can quit and forfeit the game in play (the game screen). A
// confirmed QUIT_GAME calls the first live one; with none on screen nothing happens (logged).
class QuitGameHook {
public:
    virtual ~QuitGameHook() = default;
    virtual void quit_and_forfeit() = 0;
};

}  // namespace tavrik::ui
