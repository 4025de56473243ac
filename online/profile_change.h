// The last steps of every change of a profile value: the statistics strings rebuilt, the
// stored profile saved, then its cloud copy written.
#pragma once

#include "base/result.h"
#include "state/game_state.h"

namespace tavrik::online {

// Rebuilds the four statistics strings from their arrays, stamps the profile's timestamp (when
// the state has a cloud client), saves the profile to its file (when the state has stores) and
// then writes the cloud copy with update_user, in that order, so the file never lags behind the
// cloud and carries the timestamp of the write that follows it. Returns the local
// save's outcome; the cloud write is not waited for. A failed save is logged by the store
// and the cloud copy is still written, as every later save will carry the value too.
Status commit_profile(GameState& gs);

}  // namespace tavrik::online
