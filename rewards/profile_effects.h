// ProfileEffects: the MessageEffects of the running game, over the session's profile, the
// game list and the coin counter on screen.
#pragma once

#include "state/game_state.h"
#include "ui/dialog_hooks.h"

namespace tavrik::rewards {

// `gs` must outlive it; the app installs it as GameState::message_effects.
class ProfileEffects final : public ui::MessageEffects {
public:
    explicit ProfileEffects(GameState& gs) : m_gs(gs) {}
    // The coin counter on screen counts to `coin` (in its entry mode with `entry`); without
    // one on screen `game_list` opens at once when `entry`.
    void show_coin_change(engine::Runtime& rt, bool entry) override;
    int total_games() override { return m_gs.games.totalGames; }

private:
    GameState& m_gs;
};

}  // namespace tavrik::rewards
