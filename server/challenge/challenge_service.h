// ChallengeService: friend challenges (protocol/challenge.h). A player makes a private waiting
// game with a short code; only a player who holds the code joins it (or, when it is addressed,
// only that one), through the same records and push as a matchmaking join; an unjoined
// challenge is withdrawn at its expiry, its fee due back once, as any waiting game's.
//
// challenges/{CODE} (no player reads it): {"code","game","category","state","host","since",
// "expiry"[,"to"][,"by","closed"]}, "state" "waiting", then "joined" (by the uid "by") or
// "withdrawn", final states kept for `keep_s` so a late look-up is told "joined" or "expired"
// rather than "no such code". Every change is one atomic write with the records it moves,
// conditioned on the challenge as read, so two joiners never both get it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "server/http.h"
#include "server/match/doors.h"
#include "server/match/idempotency.h"
#include "server/tree_access.h"

namespace tavrik::server::challenge {

struct ChallengeOptions {
    int workers = 4;                 // threads that run requests
    std::size_t max_pending = 1024;  // requests queued beyond these answer 503
    // An unjoined challenge's life, and the game's once joined (as a matchmaking game's).
    std::int64_t expiry_s = 86400;
    // How long a joined or withdrawn code is still known (409, 410) before it is forgotten.
    std::int64_t keep_s = 7 * 86400;
    // Games one player may have open at once (as the record shows); 0: no bound.
    std::size_t max_open_games = 30;
    // Codes refused to one account (403, 404, 409, 410) within the window before it gets 429.
    int max_refusals = 10;
    std::int64_t refusal_window_s = 3600;
    std::int64_t sweep_ms = 2000;  // how often expired challenges are withdrawn
    bool background = true;        // false: tests call run_sweep()
    std::uint64_t seed = 0;        // codes and ids follow from it; 0: system entropy
    match::IdempotencyOptions idempotency;
};

struct ChallengeBackend {
    TreeAccess* tree = nullptr;  // administrator rights
    match::TokenVerifier* verifier = nullptr;
    PushSender* push = nullptr;
    const core::Clock* clock = nullptr;
};

class ChallengeService {
public:
    ChallengeService(ChallengeBackend backend, ChallengeOptions options);
    ~ChallengeService();  // stops
    ChallengeService(const ChallengeService&) = delete;
    ChallengeService& operator=(const ChallengeService&) = delete;

    // Starts the workers and (with `background`) the sweeping thread.
    void start();
    // The endpoints answer 503 from now on; queued requests are answered, then everything
    // stops. Safe to call twice.
    void stop();

    // The endpoints (make, look up, join) with the paths to serve them at. They may outlive
    // the service (they then answer 503).
    std::vector<std::pair<std::string, std::shared_ptr<HttpHandler>>> endpoints() const;

    // One pass of the sweep: expired challenges withdrawn, old final ones forgotten.
    void run_sweep();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tavrik::server::challenge
