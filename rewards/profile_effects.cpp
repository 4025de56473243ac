// The message dialogs' effects on the real profile.
#include "rewards/profile_effects.h"

#include "rewards/counters.h"

namespace tavrik::rewards {

void ProfileEffects::show_coin_change(engine::Runtime& rt, bool entry) {
    const std::int64_t coin = m_gs.profile.coin;
    auto* counter = rt.find_first<CoinCounter>();
    const std::int64_t shown = counter ? counter->currentCoin : coin;
    if (!count_coins(rt, shown, coin, entry ? 1 : 0) && entry && rt.has_screen("game_list"))
        rt.goto_screen("game_list");
}

}  // namespace tavrik::rewards
