// The message dialogs' effects on the real profile.
#include "rewards/profile_effects.h"

#include "online/profile_change.h"
#include "rewards/counters.h"

namespace tavrik::rewards {

std::int64_t ProfileEffects::entry_fee(int gameType, int colorIndex) {
    return storage::get_entry_fee(m_gs.config, gameType, colorIndex);
}

void ProfileEffects::set_coin(std::int64_t coin) {
    m_gs.profile.coin = coin;
    (void)online::commit_profile(m_gs);
}

// The count is tried first: a counter on screen opens `game_list` itself when it ends. Jumping
// straight there is only for a screen without one, where the entry would otherwise stall.
void ProfileEffects::start_entry_count(engine::Runtime& rt, std::int64_t from, std::int64_t to) {
    if (!count_coins(rt, from, to, 1) && rt.has_screen("game_list")) rt.goto_screen("game_list");
}

}  // namespace tavrik::rewards
