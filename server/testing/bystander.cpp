// The well-behaved player's rounds: write, see it on the watch, read it back.
#include "server/testing/bystander.h"

#include <algorithm>
#include <memory>

#include "protocol/cloud.h"
#include "server/testing/test_client.h"

namespace tavrik::server::testing {

// Plays one client on a thread of its own, in numbered rounds, while a test does something else to
// the same server. Each round writes its number to one path, expects it as an event on a
// long-lived watch of that path, reads it back and now and then signs up a newcomer. Failures are
// recorded under the round's number and the loop goes on. The mutex guards the round count,
// failures, slowest time and stop flag; callers take rounds() as a starting mark and pass it to
// wait_rounds and failures_since.
Bystander::Bystander(std::uint16_t port, std::string uid, std::string id_token, int bound_ms)
    : m_port(port), m_uid(std::move(uid)), m_token(std::move(id_token)), m_bound_ms(bound_ms) {
    // Started in the body, after the initializers, because run reads the members they set.
    m_thread = std::thread([this] { run(); });
}

Bystander::~Bystander() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // The stop flag is looked at only between rounds, so this can wait for a whole round to
    // finish.
    m_thread.join();
}

std::uint64_t Bystander::rounds() const {
    std::lock_guard lock(m_mutex);
    return m_rounds;
}

bool Bystander::wait_rounds(std::uint64_t since, std::uint64_t count,
                            std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // With since 10 and count 3 this returns true once round 13 is complete, or false at the
    // timeout.
    return m_changed.wait_for(lock, timeout, [&] { return m_rounds >= since + count; });
}

std::string Bystander::failures_since(std::uint64_t since) const {
    std::lock_guard lock(m_mutex);
    std::string out;
    for (const auto& [round, what] : m_failures) {
        // A round under way when the mark was taken has a higher number, so its failures are
        // included, even those noted before the mark.
        if (round > since) out += "round " + std::to_string(round) + ": " + what + "\n";
    }
    return out;
}

std::int64_t Bystander::slowest_ms() const {
    std::lock_guard lock(m_mutex);
    return m_slowest_ms;
}

void Bystander::fail(std::uint64_t round, const std::string& what) {
    std::lock_guard lock(m_mutex);
    m_failures.emplace_back(round, what);
}

void Bystander::run() {
    TestClient client(m_port, k_player_address);
    client.timeout_ms = m_bound_ms;
    const std::string target = "/users/" + m_uid + "/profile/coin.json?auth=" + m_token;
    std::unique_ptr<TestStream> watch;
    for (std::uint64_t round = 1;; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (!watch) {
            // The first event is the number as it stands.
            watch = std::make_unique<TestStream>(m_port, target, HeaderList{}, k_player_address);
            // Taking the first event here leaves the round's own write as the next one expected.
            // If the opening fails, the round still writes and reads, and the next round tries a
            // new watch.
            if (watch->status() != 200 || !watch->next_data(m_bound_ms)) {
                fail(round, "the watch did not open: " + std::to_string(watch->status()));
                watch.reset();
            }
        }
        const std::string value = std::to_string(round);
        auto put = client.put(target, value);
        if (put.status != 200) {
            fail(round, "write answered " + std::to_string(put.status) + " " + put.body);
        } else if (watch) {
            auto event = watch->next_data(m_bound_ms);
            if (!event || event->name != "put" ||
                event->data.value("data", Json()) != Json(round)) {
                fail(round, "the watch did not show " + value + ": " +
                                (event ? event->name + " " + event->raw_data : "nothing came"));
                // A missed or unexpected event would put later rounds out of step with the stream,
                // so the next round starts on a fresh one.
                watch.reset();
            }
        }
        auto got = client.get(target);
        if (got.status != 200 || got.body != value)
            fail(round, "read answered " + std::to_string(got.status) + " " + got.body);
        if (round % 4 == 1) {
            // Every fourth round, from the next of 1,000 addresses in turn.
            const std::uint64_t k = (round / 4) % 1000;
            TestClient newcomer(
                m_port, "127.0." + std::to_string(1 + k / 250) + "." + std::to_string(1 + k % 250));
            newcomer.timeout_ms = m_bound_ms;
            auto made = newcomer.post(std::string(protocol::k_sign_up) + "?key=k",
                                      R"({"returnSecureToken":true})");
            const Json answer = made.json();
            if (made.status != 200 || !answer.is_object() || !answer.contains("localId"))
                fail(round, "sign-up answered " + std::to_string(made.status) + " " + made.body);
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        // The client tries again on a connection that went quiet, so a late answer can
        // still come: the round's own time is the measure.
        if (took > m_bound_ms) fail(round, "the round took " + std::to_string(took) + " ms");
        {
            std::unique_lock lock(m_mutex);
            // Published after the round's checks, so whoever sees this count also finds all of
            // that round's failures.
            m_rounds = round;
            m_slowest_ms = std::max<std::int64_t>(m_slowest_ms, took);
            m_changed.notify_all();
            // A player's pace, not a flood of its own.
            if (m_changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_stop; }))
                return;
        }
    }
}

}  // namespace tavrik::server::testing
