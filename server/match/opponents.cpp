// Writing the recent opponents with the game that ended.
#include "server/match/opponents.h"

#include <algorithm>
#include <vector>

#include "protocol/challenge.h"

namespace tavrik::server::match {

namespace {

namespace p = protocol;

// Handles one side only; record_opponents calls it twice with the players swapped. The new entry
// goes into the change first, and the pruning then reads the stored list, which does not hold that
// entry yet.
void record_one(SyncTree& tree, Change& change, const Opponent& player, const Opponent& other,
                const std::string& category, const std::string& game_id, std::int64_t now) {
    const Path list{std::string(p::k_opponents_root), player.uid};
    change.set({std::string(p::k_opponents_root), player.uid, other.uid},
               Json{{p::k_opponent_name, other.name},
                    {p::k_opponent_photo, other.photo},
                    {p::k_opponent_trophy, other.trophy},
                    {p::k_opponent_category, category},
                    {p::k_opponent_game, game_id},
                    {p::k_opponent_ended, now}});
    auto listed = tree.get(list);
    // A list that cannot be read or does not exist skips only the pruning; the new entry is
    // already in the change.
    if (!listed.ok() || !listed->value.is_object()) return;
    std::vector<std::pair<std::int64_t, std::string>> others;
    for (const auto& [uid, entry] : listed->value.items()) {
        // The old entry for this opponent is left out: the write replaces it, and dropping it
        // would set the same path to null and lose the new entry.
        if (uid != other.uid)
            others.emplace_back(field_number(entry, p::k_opponent_ended.data(), 0), uid);
    }
    if (others.size() + 1 <= p::k_max_recent_opponents) return;
    std::sort(others.begin(), others.end());
    // The + 1 counts the new entry. With a bound of 3 and 4 others, 4 + 1 - 3 = 2 go: the first
    // two by ended time, then by uid.
    const std::size_t drop = others.size() + 1 - p::k_max_recent_opponents;
    for (std::size_t i = 0; i < drop; ++i)
        change.set({std::string(p::k_opponents_root), player.uid, others[i].second}, nullptr);
}

}  // namespace

void record_opponents(SyncTree& tree, Change& change, const Opponent& a, const Opponent& b,
                      const std::string& category, const std::string& game_id, std::int64_t now) {
    // An empty uid has no list to write under, and a player is not its own opponent.
    if (a.uid.empty() || b.uid.empty() || a.uid == b.uid) return;
    record_one(tree, change, a, b, category, game_id, now);
    record_one(tree, change, b, a, category, game_id, now);
}

}  // namespace tavrik::server::match
