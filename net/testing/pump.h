// pump_until: drives a client the way a frame loop would, for tests that wait on the network.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "net/cloud_client.h"

namespace tavrik::net::testing {

// Pumps every 2 ms until done() holds (true) or the deadline passes (false).
inline bool pump_until(CloudClient& client, const std::function<bool()>& done,
                       int deadline_ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        client.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tavrik::net::testing
