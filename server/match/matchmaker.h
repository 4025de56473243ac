// Matchmaker: pairs players by category through the waiting list in the tree, so several
// matchmakers (threads or processes) can share one tree without pairing a player twice.
//
// The waiting list is match_queue/{category}/{uid}, one entry per waiting player:
//   {"state":"waiting","uid","name","photo","trophy","code","since","expiry","game"}.
// Every change it makes is one atomic write at the root (Change, server/match/player_record.h)
// that also writes the players' records (players/{uid}/{gameId}) and is conditioned on the
// nodes it was decided from:
// - a player becomes waiting through a write conditioned on the whole category being as read,
//   so two players who ask at once cannot both wait unpaired;
// - a waiting entry is taken through a write conditioned on that entry, which removes it and
//   creates the game node in one, so exactly one opponent gets it and no game is made twice;
// - tend_queue() pairs players who both wait, once the band of the longer waiting one reaches
//   the other: one write conditioned on the whole category removes both entries and creates
//   the game, the other's challenge "replaced" by it;
// - an expired entry is withdrawn in a write conditioned on it.
// Pushes go out only after the write. Entries "joined" (with "client", "joinedAt",
// "gameExpiry" and maybe "replaces") were left by an earlier matchmaker that paired in two
// writes; tend_queue() finishes them after the claim time-out.
//
// Requests of one category that arrive together are decided in rounds: one read of the
// category, each request in its order of arrival joining a waiting entry (one read, or one an
// earlier request of the round made) or waiting, and one write of it all conditioned on the
// category. So a round costs one commit however many
// requests it holds, and requests of one matchmaker never race each other for the category.
// A round whose write finds the category changed (another matchmaker) decides its requests
// one by one as above.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "server/match/game_node.h"
#include "server/match/notifier.h"
#include "server/match/player_record.h"
#include "server/match/sync_tree.h"

namespace tavrik::server::match {

struct PairingOptions {
    std::int64_t expiry_s = 86400;  // a game's life once joined, and a waiting entry's
    std::int64_t band = 100;        // trophies either side accepted at once
    std::int64_t band_per_s = 10;   // and this many more per second the host has waited
    std::int64_t band_max = 100000;
    std::int64_t claim_timeout_ms = 10000;  // a joined entry this old is finished by tend_queue
    int max_attempts = 40;                  // category rereads before answering "busy"
    std::size_t round_size = 64;            // requests decided in one round; 1: each alone
};

struct Answer {
    int status = 200;
    Json body;  // the answer object, or {"error": text}
};

// Adds to the write that makes a request's effect what must be made with it (the answer kept
// under the request's idempotency key), given the answer that write gives.
using Seal = std::function<void(Change& change, const Answer& answer)>;

class Matchmaker {
public:
    Matchmaker(SyncTree& tree, Notifier& notifier, Dice& dice, const core::Clock& clock,
               PairingOptions options);

    // One request of a player whose token has been checked. 200 with the answer object
    // ("type" "0": the player now waits as host; "1": it joined a host, who is told by push);
    // 409 while it already waits in that category, naming that "game" and "category"; 503
    // when the tree keeps changing under it or cannot be reached. `seal` (may be empty) joins
    // the write that makes the 200 answer's effect. Thread-safe.
    //
    // The request joins its category's next round and `done` gets its answer once that round
    // is written. The call returns at once while another thread runs the category's rounds;
    // otherwise this thread runs them (blocking on the tree) until no request of the category
    // waits, calling each request's `done` as its round ends. So a caller's thread is never
    // held by other callers' requests unless it runs their round.
    using Done = std::function<void(Answer)>;
    void find_match(Player requester, core::Category category, Seal seal, Done done);
    // The same, waiting for the answer.
    Answer find_match(const Player& requester, core::Category category, const Seal& seal = {});

    // Joins the waiting entry of `host_uid` with `client` (the bot). The game when it was
    // joined; nullopt when the entry is gone, not waiting, or taken first by someone else.
    Result<std::optional<PairedGame>> join_waiting(core::Category category,
                                                   const std::string& host_uid,
                                                   const Player& client);

    struct Waiting {
        core::Category category;
        std::string host_uid;
        std::int64_t trophy = 0;
    };

    // Looks after the waiting list: finishes joined entries older than the claim time-out,
    // removes expired waiting entries and entries that are not ours, and pairs waiting players
    // whose widened bands now meet (the longer waiting one hosts; the other's challenge is
    // replaced, which it is told by push). Returns the entries that still wait and have waited
    // at least `stale_after_ms` (for the bot), oldest first.
    std::vector<Waiting> tend_queue(std::int64_t stale_after_ms);

    const PairingOptions& options() const { return m_options; }

private:
    // A request waiting for the round that takes it; the round fills in its answer.
    struct Asked {
        Player requester;
        Seal seal;
        Done done;
        Answer answer;
    };
    // The requests of one category waiting for a round, and whether a thread runs them.
    struct Rounds {
        std::deque<Asked> waiting;
        bool busy = false;
    };
    // Decides `batch` (in order) in one write; falls back to each alone when the category
    // changed under it.
    void run_round(core::Category category, std::vector<Asked>& batch);
    // One request decided on its own, rereading the category while others change it.
    Answer find_match_alone(const Player& requester, core::Category category, const Seal& seal);
    // The 409 answer of a player already waiting in `category` with `entry`.
    static Answer already_waiting(core::Category category, const Json& entry);
    // The waiting entry of `requester` for a game of its own made at `since`.
    Json waiting_entry(const Player& requester, std::int64_t since, const std::string& game) const;

    struct Candidate {
        std::string uid;
        std::int64_t distance = 0;
        std::int64_t since = 0;
    };
    // A waiting entry someone may join.
    struct Open {
        std::string uid;
        std::string game;
        std::int64_t trophy = 0;
        std::int64_t since = 0;
    };
    std::optional<Open> open_entry(const std::string& uid, const Json& entry,
                                   std::int64_t now) const;
    // The trophies either side a host accepts after waiting since `since`.
    std::int64_t band(std::int64_t since, std::int64_t now) const;
    // The host and client uids of the first two waiting entries that fit each other.
    std::optional<std::pair<std::string, std::string>> waiting_pair(const Json& entries,
                                                                    std::int64_t now) const;
    // Pairs waiting players of `category` with each other; the entries as last read, less
    // the ones it paired (null when the category could not be read).
    Json pair_waiting(core::Category category);
    // Finishes, removes or keeps each entry of `entries`; the ones that still wait go to
    // `waiting` with their time.
    void tidy(core::Category category, const Json& entries, std::int64_t stale_after_ms,
              std::vector<std::pair<std::int64_t, Waiting>>& waiting);
    std::vector<Candidate> candidates(const Json& entries, const Player& requester,
                                      std::int64_t now) const;
    // Takes the entry of `host_uid` for `client` and makes the game; the game when it did.
    Result<std::optional<PairedGame>> take(core::Category category, const std::string& host_uid,
                                           const Player& client,
                                           const std::optional<std::string>& expect_game,
                                           const Seal& seal);
    // Creates the game of an earlier matchmaker's joined entry where none is, removes the
    // entry, tells the host (and a client whose challenge the game replaces).
    void finish_joined(const PairedGame& paired, const std::string& entry_etag);

    SyncTree& m_tree;
    Notifier& m_notifier;
    Dice& m_dice;
    const core::Clock& m_clock;
    PairingOptions m_options;
    std::mutex m_rounds_mutex;
    std::map<std::string, Rounds> m_rounds;  // by category key
};

// The game an earlier matchmaker's joined entry describes (nullopt when it is not one).
std::optional<PairedGame> paired_of_joined(core::Category category, const Json& entry);

}  // namespace tavrik::server::match
