// ProfileEffects: the MessageEffects of the running game, over the session's profile, the
// configuration, the game list and the coin counter on screen.
#pragma once

#include "state/game_state.h"
#include "ui/dialog_hooks.h"

namespace tavrik::rewards {

// `gs` must outlive it; the app installs it as GameState::message_effects.
class ProfileEffects final : public ui::MessageEffects {
public:
    explicit ProfileEffects(GameState& gs) : m_gs(gs) {}
    std::int64_t entry_fee(int gameType, int colorIndex) override;
    std::int64_t coin() override { return m_gs.profile.coin; }
    // Sets `coin`, saves the profile and writes its cloud copy.
    void set_coin(std::int64_t coin) override;
    // The coin counter counts in its entry mode; without one on screen `game_list` opens.
    void start_entry_count(engine::Runtime& rt, std::int64_t from, std::int64_t to) override;
    int total_games() override { return m_gs.games.totalGames; }

private:
    GameState& m_gs;
};

}  // namespace tavrik::rewards
