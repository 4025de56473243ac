// FaultProxy: an HTTP/1.1 proxy on loopback that forwards every request to one target (a
// tavrik-cloud) and spoils a seeded share of them (fault_plan.h), for tests of clients that
// must survive a real network. Keep-alive, chunked answers and event streams pass through.
// It serves its own counts at GET /__proxy/stats (JSON, never spoiled) and takes a new share
// at PUT /__proxy/share with the number as the body. It links nothing of the game.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/fault_proxy/fault_plan.h"

namespace tavrik::fault_proxy {

struct ProxyOptions {
    std::string host = "127.0.0.1";  // where to listen
    std::uint16_t port = 0;          // 0 picks a free port
    std::string target_host = "127.0.0.1";
    std::uint16_t target_port = 0;
    double share = 0.0;  // the chance a request gets a fault
    std::uint64_t seed = 1;
    FaultKinds kinds;
    int cut_max_events = 3;  // a cut stream relays 1 to this many events first
    // false: every answer says "Connection: close", so each request comes on a connection of
    // its own (no client then retries a spoiled request on its own on a fresh connection).
    bool keep_alive = true;
};

struct ProxyCounts {
    std::uint64_t requests = 0;   // requests seen, the proxy's own excepted
    std::uint64_t forwarded = 0;  // sent on to the target
    std::uint64_t refused = 0;
    std::uint64_t unavailable = 0;
    std::uint64_t dropped_answers = 0;
    std::uint64_t cut_streams = 0;
    std::uint64_t target_errors = 0;  // the target could not be reached (answered 502)

    std::uint64_t faults() const { return refused + unavailable + dropped_answers + cut_streams; }
    // {"requests":…,"forwarded":…,"refused":…,"unavailable":…,"dropped_answers":…,
    //  "cut_streams":…,"target_errors":…,"faults":…}
    std::string json() const;
};

class FaultProxy {
public:
    // Listens and starts its thread. nullptr, with the reason in `error`, when it cannot bind.
    static std::unique_ptr<FaultProxy> start(ProxyOptions options, std::string* error = nullptr);
    ~FaultProxy();  // stops
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    std::uint16_t port() const;
    std::string url() const;  // "http://127.0.0.1:<port>"
    ProxyCounts counts() const;
    void set_share(double share);

    // Closes every connection and joins the thread. Safe to call twice.
    void stop();

private:
    FaultProxy();
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tavrik::fault_proxy
