// DailyService: the daily code's endpoint (daily_guess_http). It keeps one code of the daily
// length and colours per UTC day in the tree where no player can read it, scores each guess of
// a signed-in player against it, ends the player's day after a solve or the last guess, and
// alone writes the result of a solve to daily/{day}/results/{uid}, in the same write as the
// guess that solved it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "server/http.h"
#include "server/match/doors.h"
#include "server/match/idempotency.h"
#include "server/tree_access.h"

namespace tavrik::server::daily {

struct DailyOptions {
    std::string path;                // "" serves protocol::k_daily_guess_path
    int workers = 4;                 // threads that run requests
    std::size_t max_pending = 1024;  // requests queued beyond these answer 503
    std::uint64_t seed = 0;          // tests: the days' codes follow from it; 0: system entropy
    match::IdempotencyOptions idempotency;  // the answers kept under Idempotency-Key
};

struct DailyBackend {
    TreeAccess* tree = nullptr;  // administrator rights
    match::TokenVerifier* verifier = nullptr;
    const core::Clock* clock = nullptr;
    // When an account was made, for the mark of a result of an account made that day; empty,
    // or nullopt for an account, leaves results unmarked.
    std::function<std::optional<std::int64_t>(const std::string& uid)> account_created;
};

class DailyService {
public:
    DailyService(DailyBackend backend, DailyOptions options);
    ~DailyService();  // stops
    DailyService(const DailyService&) = delete;
    DailyService& operator=(const DailyService&) = delete;

    // Starts the workers; requests before this answer 503.
    void start();
    // The endpoint answers 503 from now on; queued requests are answered, then the workers
    // stop. Safe to call twice.
    void stop();

    // The endpoint, to be served at path(). It may outlive the service (it then answers 503).
    std::shared_ptr<HttpHandler> endpoint() const;
    const std::string& path() const { return m_path; }

private:
    struct Impl;
    std::string m_path;
    std::unique_ptr<Impl> m;
};

}  // namespace tavrik::server::daily
