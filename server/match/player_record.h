// The per-player record (players/{uid}/{gameId}, protocol/player_record.h) and Change: one
// atomic write of the matchmaking side, a multi-path update at the root that carries the tree
// change, the record entries describing it and the ETags it is made under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "server/match/game_node.h"
#include "server/match/sync_tree.h"

namespace tavrik::server::match {

struct RecordOptions {
    // How long final entries (replaced, withdrawn, ended) are kept. Pruning them is the
    // resource bounds' business; Change::record() is the one place entries are written.
    std::int64_t retention_ms = 7LL * 86400 * 1000;
};

// The entries, each whole (a write replaces the entry). `now` is the cloud's time, ms.
namespace record {

// Waiting for an opponent: `answer` is the waiting answer (type "0"); a rematch request names
// the finished game in `rematch_of`.
Json waiting(core::Category category, std::int64_t expiry_ms, Json answer, std::int64_t now,
             const std::string& rematch_of = {});
// In the game: `answer` is the joined answer seen from this player.
Json playing(core::Category category, std::int64_t expiry_ms, Json answer, std::int64_t now);
// The waiting game was paired away into `by`.
Json replaced(core::Category category, const std::string& by, std::int64_t now);
// `asker` asked for the rematch of `rematch_of`; the offer lapses at `expiry_ms`.
Json offered(core::Category category, const std::string& rematch_of, const Side& asker,
             std::int64_t expiry_ms, std::int64_t now);
// A waiting game or a rematch request (`rematch_of` not empty) nobody took.
Json withdrawn(core::Category category, const std::string& rematch_of, std::int64_t now);
// Moved to ended_games with the host-side `winner`.
Json ended(core::Category category, int winner, std::int64_t now);

}  // namespace record

// players/{uid}/{gameId}
Path record_path(const std::string& uid, const std::string& game_id);

// Final entries (replaced, withdrawn, ended) are indexed by the UTC day they became final, at
// final_records/{day}/{uid}:{gameId}, in the same write as the entry, so the ones past the
// retention are found a day at a time, whatever the number of records.
inline constexpr std::string_view k_final_index_root = "final_records";

// Removes the final entries that became final on whole days before `now_ms - retention_ms`,
// with the ended games their "ended" entries name, and those days' index. Looks at the 60
// days before that; an entry that is no longer final, or changed since, stays.
Status prune_final_records(SyncTree& tree, std::int64_t now_ms, std::int64_t retention_ms);

// The player's games waiting or under way and not yet expired at `now_ms`, from its record:
// one read of the player's own entries, whatever the number of games in the tree.
std::size_t count_open_games(SyncTree& tree, const std::string& uid, std::int64_t now_ms);

class Change;
// Both players' "playing" entries of `game`, each with the joined answer seen from it.
void record_playing(Change& change, const PairedGame& game, std::int64_t now);

// One atomic write at the root. Paths must not lie inside one another.
class Change {
public:
    // The node at `path` becomes `value` (null deletes it).
    void set(const Path& path, Json value);
    // The entry of `uid` for `game_id`: the only place record entries are written.
    void record(const std::string& uid, const std::string& game_id, Json entry);
    // The write is made only while the node at `path` has `etag`. The first requirement is
    // the node whose new ETag the outcome carries.
    void require(const Path& path, std::string etag);

    // Makes the write. Not applied (with the first node whose ETag differed) when a
    // requirement no longer holds.
    Result<WriteOutcome> commit(SyncTree& tree) const;

private:
    Json m_updates = Json::object();
    std::vector<WriteCondition> m_conditions;
};

}  // namespace tavrik::server::match
