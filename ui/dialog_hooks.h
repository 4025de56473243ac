// What dialogs ask of subsystems outside the kit: the coins, the profile and the game list
// behind two message kinds, the game clock and the forfeit behind QUIT_GAME.
#pragma once

#include <string_view>

#include "engine/runtime.h"

namespace tavrik::ui {

// The coins and the game list as the message dialog needs them. The app installs one in
// GameState::message_effects once the profile, game list and coin counter exist; tests install
// a fake. It lives as long as the GameState that points at it.
//
// The coins a message tells of have moved before it was raised, with the record they belong to
// (online/wallet.h): a waiting game's fee with its record, an expired challenge's fee back
// before its record left the list. Dismissing a message moves no coins. Dismissing
// MATCH_CREATED shows the fee: show_coin_change(rt, true), which then opens `game_list`.
// Dismissing CHALLENGE_EXPIRED opens `game_list` when total_games() > 0, otherwise `menu`.
class MessageEffects {
public:
    virtual ~MessageEffects() = default;
    // The coin counter on screen counts from the amount it shows to the profile's `coin`;
    // with `entry` the `game_list` screen opens when the count ends, and at once when no
    // counter is on screen.
    virtual void show_coin_change(engine::Runtime& rt, bool entry) = 0;
    // `totalGames` of the game table.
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

// Carried by elements that give a confirmation action of their own (the rematch offer of the
// push handler): a confirmed WhiteDialog whose action is not one of the kit's asks every live
// one, in creation order, until one takes it.
class ConfirmationHook {
public:
    virtual ~ConfirmationHook() = default;
    // True when this hook knows the action and has done what confirming it does.
    virtual bool confirmed(std::string_view action) = 0;
};

}  // namespace tavrik::ui
