// The chests' views and payouts.
#include "rewards/chest_rules.h"

#include <algorithm>
#include <cstdlib>

namespace tavrik::rewards {

namespace {
constexpr const char* k_open_text = "Open Chest";
constexpr std::int64_t k_hour_ms = 3600 * 1000;
}  // namespace

ChestView time_chest_view(std::int64_t now, std::int64_t nextRewardTime) {
    // Strictly later: at exactly nextRewardTime the chest still waits and reads "Next: 0H, 0m".
    if (now > nextRewardTime) return ChestView{true, 0, k_open_text};
    // Whole minutes, rounded down: 28,799,999 ms left gives 479, shown as "7H, 59m".
    const std::int64_t m = std::llabs(nextRewardTime - now) / 60000;
    return ChestView{false, 1,
                     "Next: " + std::to_string(m / 60) + "H, " + std::to_string(m % 60) + "m"};
}

ChestView peg_chest_view(std::int64_t winCounter, std::int64_t pegRewardNum) {
    // Without the first test a pegRewardNum of 0 would be met by any count from 0 up, and the
    // chest would open endlessly.
    if (pegRewardNum > 0 && winCounter >= pegRewardNum) return ChestView{true, 0, k_open_text};
    return ChestView{false, 1, std::to_string(winCounter) + "/" + std::to_string(pegRewardNum)};
}

std::int64_t open_time_chest(storage::Profile& profile, const storage::Config& config,
                             std::int64_t now) {
    if (!time_chest_view(now, profile.nextRewardTime).canOpenChest) return 0;
    // Counted from the opening, not from the old time, so periods missed while away do not add up.
    profile.nextRewardTime = now + config.timeRewardDuration * k_hour_ms;
    profile.coin += config.timeReward;
    return config.timeReward;
}

std::int64_t open_peg_chest(storage::Profile& profile, const storage::Config& config) {
    if (!peg_chest_view(profile.winCounter, config.pegRewardNum).canOpenChest) return 0;
    profile.coin += config.pegReward;
    // With 24 needed, 30 pegs leave 6, while 60 leave 24 and not 36. The check above guarantees a
    // positive upper bound, which clamp needs.
    profile.winCounter =
        std::clamp<std::int64_t>(profile.winCounter - config.pegRewardNum, 0, config.pegRewardNum);
    return config.pegReward;
}

}  // namespace tavrik::rewards
