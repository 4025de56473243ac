// IdempotentAnswers: the answers of one POST endpoint kept under the requests'
// Idempotency-Key (protocol/player_record.h), so a request whose answer was lost can be sent
// again without a second effect, across restarts of the cloud and between several workers.
//
// A key's node is idempotency/{endpoint}/{day}/{uid}/{key}, {day} the UTC day it was first
// used: {"fingerprint","state":"pending"|"done","at",("status","body")}. A request claims its
// key with a conditional write ("pending"), and its answer is kept in the same atomic write
// as its effect, conditioned on that claim ("done"); so a request applied is always answered
// again the same, and a key is never applied twice even by two requests at once. Whole days
// past the retention go at once, so the store stays bounded without a scan of every key.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "protocol/player_record.h"
#include "server/http.h"
#include "server/match/player_record.h"
#include "server/match/sync_tree.h"

namespace tavrik::server::match {

struct IdempotencyOptions {
    std::int64_t retention_ms = protocol::k_idempotency_retention_ms;
    // A claim this old was left by a request that died before its effect; it is taken over.
    std::int64_t claim_ms = 120000;
    std::int64_t prune_every_ms = 3600000;
};

class IdempotentAnswers {
public:
    // `endpoint` names the store's folder ("find_match", "daily_guess").
    IdempotentAnswers(SyncTree& tree, const core::Clock& clock, std::string endpoint,
                      IdempotencyOptions options = {});

    // A claimed key, for the request to be applied under.
    struct Ticket {
        Path path;
        std::string etag;  // of the claim
        std::string fingerprint;
    };
    struct Begun {
        std::optional<Ticket> ticket;        // apply the request, seal and finish it
        std::optional<HttpResponse> answer;  // or answer this at once instead
    };

    // The key `key` of `uid` for a request whose meaning is `fingerprint` (its body without
    // what a device may change between tries): the kept answer of a repeat, 422 for another
    // request under the key, 503 while the first is still being answered or the tree cannot
    // be reached; otherwise the key is claimed for this request.
    Begun begin(const std::string& uid, const std::string& key, const std::string& fingerprint);

    // Adds the answer to `change`, the write that makes the request's effect, and conditions
    // it on the claim. Every 200 answer must have gone out in a write sealed so.
    void seal(const Ticket& ticket, Change& change, int status, const Json& body) const;

    // After the request: keeps the answer of a refusal the player's state decided (409), and
    // lets go of the claim of an answer not kept (400, 401, 503), so a repeat is applied.
    void finish(const Ticket& ticket, int status, const Json& body);

    // Removes the days past the retention. begin() runs it at most every prune_every_ms.
    void prune();

private:
    Json kept(const Ticket& ticket, int status, const Json& body) const;

    SyncTree& m_tree;
    const core::Clock& m_clock;
    std::string m_endpoint;
    IdempotencyOptions m_options;
    std::atomic<std::int64_t> m_last_prune{0};
};

// The Idempotency-Key header of `request`: "" when it has none, nullopt when it is malformed.
std::optional<std::string> idempotency_key(const HttpRequest& request);

}  // namespace tavrik::server::match
