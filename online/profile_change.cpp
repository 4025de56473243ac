// Saving a changed profile and writing its cloud copy.
#include "online/profile_change.h"

#include "online/cloud_db.h"

namespace tavrik::online {

Status commit_profile(GameState& gs) {
    storage::update_stats_string(gs.profile);
    // The file carries the timestamp of the cloud write that follows (online/cloud_db.h).
    const bool stamped = gs.cloud != nullptr;
    if (stamped) stamp_profile(gs);
    Status saved = Ok{};
    if (gs.storage) saved = gs.storage->profiles.save_user_profile(gs.profile);
    update_user(gs, !stamped);
    return saved;
}

}  // namespace tavrik::online
