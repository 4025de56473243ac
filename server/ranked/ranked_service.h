// RankedService: ranked games (protocol/ranked.h). Players ask to play in a ranked category and
// are paired by rating; the cloud deals the code and keeps it where no player reads it, scores
// every guess, measures each side's time, decides the winner by the shared rule, moves both
// ratings (Glicko-2) and the weekly and all-time tables, all in the write that ends the game.
//
// The tree, all written by the cloud alone:
// - ranked_queue/{category}/{uid}: a waiting player (no player reads it);
// - ranked/{category}/{gameId}: the game under way (its players read it: no code in it);
// - ranked_rows/{category}/{gameId}/{p1|p2}: a side's guesses (the rules show them to the
//   other player only once its own side is over);
// - ranked_secret/{gameId}: the code and each side's clock (no player reads it);
// - then ended_games/{gameId}, ratings/{uid}, ranked_tables/… and the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "server/http.h"
#include "server/match/doors.h"
#include "server/match/idempotency.h"
#include "server/ranked/glicko2.h"
#include "server/tree_access.h"

namespace tavrik::server::ranked {

struct RankedOptions {
    int workers = 4;
    std::size_t max_pending = 1024;
    std::int64_t wait_s = 3600;   // how long a player waits for an opponent
    std::int64_t game_s = 86400;  // a game's life once paired
    // Rating points either side a waiting player accepts at once, and more per second waited.
    double band = 100;
    double band_per_s = 2;
    double band_max = 800;
    std::size_t max_open_games = 30;
    GlickoParameters glicko;
    std::int64_t sweep_ms = 2000;
    bool background = true;  // false: tests call run_sweep()
    std::uint64_t seed = 0;  // codes and ids; 0: system entropy
    match::IdempotencyOptions idempotency;
};

struct RankedBackend {
    TreeAccess* tree = nullptr;  // administrator rights
    match::TokenVerifier* verifier = nullptr;
    PushSender* push = nullptr;
    const core::Clock* clock = nullptr;
};

// The parameters of the remote configuration's text entries (protocol/ranked.h), each missing
// or unreadable one left as in `base`.
GlickoParameters glicko_parameters(
    const std::function<std::optional<std::string>(std::string_view)>& entry,
    GlickoParameters base = {});

class RankedService {
public:
    RankedService(RankedBackend backend, RankedOptions options);
    ~RankedService();
    RankedService(const RankedService&) = delete;
    RankedService& operator=(const RankedService&) = delete;

    void start();
    void stop();  // safe to call twice

    // The endpoints (match, guess, table) with their paths.
    std::vector<std::pair<std::string, std::shared_ptr<HttpHandler>>> endpoints() const;

    // One pass: expired waiting players withdrawn, expired games decided.
    void run_sweep();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tavrik::server::ranked
