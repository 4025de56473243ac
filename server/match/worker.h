// MatchWorker: the matchmaking side run apart from the cloud, as a stateless worker would run
// against a hosted tree: REST doors to the cloud (administrator token for the tree and push,
// accounts:lookup for tokens) and an HTTP listener of its own for the endpoint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "core/clock.h"
#include "server/http_server.h"
#include "server/match/service.h"

namespace tavrik::server::match {

struct WorkerOptions {
    std::string cloud_url;  // "http://127.0.0.1:8790"
    std::string admin_token;
    std::string project_id = "tavrik-local";
    std::string api_key;
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0 picks a free port
    int http_threads = 2;
    HttpLimits http;  // the limits of the worker's own listener, as the cloud's
    MatchOptions match;
    const core::Clock* clock = nullptr;  // nullptr: the system clock
};

class MatchWorker {
public:
    // Connects the doors, starts the service and listens; the listening port is port().
    static Result<std::unique_ptr<MatchWorker>> start(WorkerOptions options);
    ~MatchWorker();  // stops
    MatchWorker(const MatchWorker&) = delete;
    MatchWorker& operator=(const MatchWorker&) = delete;

    std::uint16_t port() const;
    MatchService& service();
    void stop();

private:
    MatchWorker();
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tavrik::server::match
