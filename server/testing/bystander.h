// Bystander: a well-behaved player on its own thread, writing, reading back and watching one
// number of its own user node in rounds, and a new player signing up in each, so a test can
// tell whether the cloud keeps serving both while something else goes on. It connects from
// loopback addresses of its own, apart from the attackers'.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrik::server::testing {

class Bystander {
public:
    // Starts at once: watches users/<uid>/profile/coin with `id_token` from k_player_address,
    // then in each round writes the next count there, waits for the watch to show it and
    // reads it back; every fourth round it also signs a new account up on a fresh connection
    // from the next of the addresses 127.0.1.1 to 127.0.4.250 (new players come from many
    // addresses, and each address's sign-ups are limited). Every round, and so every answer
    // and event in it, has `bound_ms` to come.
    Bystander(std::uint16_t port, std::string uid, std::string id_token, int bound_ms = 5000);

    static constexpr const char* k_player_address = "127.0.0.2";
    ~Bystander();  // stops and joins
    Bystander(const Bystander&) = delete;
    Bystander& operator=(const Bystander&) = delete;

    // Rounds finished so far, whether or not they went well.
    std::uint64_t rounds() const;
    // Waits until `count` more rounds than `since` have finished; false when `timeout` passes
    // first.
    bool wait_rounds(std::uint64_t since, std::uint64_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // What went wrong in the rounds after `since` ("" when nothing did).
    std::string failures_since(std::uint64_t since) const;
    // The slowest round so far, in milliseconds.
    std::int64_t slowest_ms() const;

private:
    void run();
    void fail(std::uint64_t round, const std::string& what);

    const std::uint16_t m_port;
    const std::string m_uid;
    const std::string m_token;
    const int m_bound_ms;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stop = false;
    std::uint64_t m_rounds = 0;
    std::int64_t m_slowest_ms = 0;
    std::vector<std::pair<std::uint64_t, std::string>> m_failures;  // by round
    std::thread m_thread;
};

}  // namespace tavrik::server::testing
