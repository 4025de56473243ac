// The recent opponents (opponents/{uid}/{opponentUid}, protocol/challenge.h): each player's
// last finished game against each other player, written in the write that ends the game.
#pragma once

#include <cstdint>
#include <string>

#include "server/match/player_record.h"

namespace tavrik::server::match {

// One side of a finished game as the other's list shows it.
struct Opponent {
    std::string uid;
    std::string name;
    std::string photo;
    std::int64_t trophy = 0;
};

// Adds to `change` each player's entry for the other, for the game `game_id` of `category`
// ended at `now`, and removes the oldest entries past protocol::k_max_recent_opponents (read
// now: a list a little past the bound for a moment costs nothing).
void record_opponents(SyncTree& tree, Change& change, const Opponent& a, const Opponent& b,
                      const std::string& category, const std::string& game_id, std::int64_t now);

}  // namespace tavrik::server::match
