// RewardLedger: the record that makes a granted video reward pay exactly once, through a
// repeated "reward granted" report and through a run cut short between the payout and the
// profile's save.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "state/game_state.h"

namespace tavrik::rewards {

// A sealed file per user beside the profile ("rewards_" + the profile's file name) holding
// the ids of the rewards paid lately and the one payout under way. The payout under way is
// written before the coins change; the profile is saved; then the reward moves to the paid
// ids. A run that ends between the two writes leaves the payout under way, and recover()
// settles it from the profile it finds: coins still at their amount before the payout mean
// the save never happened, so it pays; anything else means it did.
class RewardLedger {
public:
    // How many paid ids are kept; a service repeats a report within moments, not days.
    static constexpr std::size_t k_kept_ids = 32;

    explicit RewardLedger(GameState& gs) : m_gs(gs) {}

    // Pays `amount` coins for the reward `id` into the profile and saves it (with its cloud
    // copy). Returns the coins paid: 0 for an id already paid or a non-positive amount.
    // `between` runs after the coins changed and before the profile's save (tests cut the
    // run there).
    std::int64_t pay(const std::string& id, std::int64_t amount,
                     const std::function<void()>& between = {});
    // Settles a payout that a run cut short; returns the coins it paid now (0 when none).
    // Call after each load of the profile.
    std::int64_t recover();

    bool paid(const std::string& id);

private:
    struct Record {
        std::vector<std::string> paid;
        std::string pendingId;
        std::int64_t pendingAmount = 0;
        std::int64_t pendingCoinBefore = 0;
    };
    std::string file() const;
    Record load();
    void save(const Record& record);
    // Moves the reward to the paid ids, clears the payout under way and saves.
    void mark_paid(Record& record, std::string id);

    GameState& m_gs;
    Record m_memory;  // the record when there are no stores (tests without files)
};

}  // namespace tavrik::rewards
