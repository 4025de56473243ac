// What the two chests show and pay, as pure functions of the profile, the configuration and
// the time, so the paying decisions are tested apart from the menu.
#pragma once

#include <cstdint>
#include <string>

#include "storage/config.h"
#include "storage/profile_store.h"

namespace tavrik::rewards {

struct ChestView {
    bool canOpenChest = false;
    int image = 1;     // 0 open-able, 1 waiting
    std::string txt1;  // "Open Chest", "Next: 7H, 59m", "10/24"
    bool operator==(const ChestView&) const = default;
};

// The time chest at `now` (get_epoch_time(0), ms): open-able once now has passed
// `nextRewardTime`, otherwise the time left as "Next: <h>H, <m>m".
ChestView time_chest_view(std::int64_t now, std::int64_t nextRewardTime);
// The peg chest: open-able once `winCounter` reaches `pegRewardNum` (a count of exactly
// `pegRewardNum` opens it, which six 4-peg wins reach), otherwise "<winCounter>/<pegRewardNum>".
// A `pegRewardNum` below 1 never opens it.
ChestView peg_chest_view(std::int64_t winCounter, std::int64_t pegRewardNum);

// Opening the time chest at `now`: when the chest may open at this moment, adds
// `timeReward` to `coin`, sets `nextRewardTime` to now + timeRewardDuration hours and returns
// the coins paid; otherwise changes nothing and returns 0. The caller saves the profile.
// The condition is checked again here rather than trusted from the last view, so a clock
// moved backwards since the chest was drawn open never pays early, and a second opening
// finds the new time and pays nothing.
std::int64_t open_time_chest(storage::Profile& profile, const storage::Config& config,
                             std::int64_t now);
// Opening the peg chest: when it is open-able, adds `pegReward` to `coin`, leaves
// clamp(winCounter - pegRewardNum, 0, pegRewardNum) pegs (at most one more opening's worth)
// and returns the coins paid; otherwise 0 and nothing changes.
std::int64_t open_peg_chest(storage::Profile& profile, const storage::Config& config);

}  // namespace tavrik::rewards
