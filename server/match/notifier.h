// Notifier: push messages to a player's device at users/{uid}/fcm, and Dice: the matchmaker's
// random choices (codes, id suffixes, bot personas) behind one lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/game_types.h"
#include "core/random.h"
#include "server/match/game_node.h"
#include "server/match/sync_tree.h"
#include "server/push.h"

namespace tavrik::server::match {

class Notifier {
public:
    Notifier(SyncTree& tree, PushSender& push) : m_tree(tree), m_push(push) {}

    // Sends `data` (string values) to the device token of `uid`, if it registered one, without
    // waiting: the callbacks run on the doors' threads. A token the push service no longer
    // knows is removed, unless it changed meanwhile. Failures are logged and otherwise
    // ignored: the game also finds its games without push. The tree and the sender must
    // outlive what is in flight (stopping the doors' clients runs it out).
    void send(const std::string& uid, const Json& data,
              std::optional<Json> notification = std::nullopt);

private:
    SyncTree& m_tree;
    PushSender& m_push;
};

class Dice {
public:
    explicit Dice(std::uint64_t seed) : m_random(seed) {}

    // A code of the category's length and colours.
    std::string code(core::Category category);
    // `n` characters of [0-9a-z].
    std::string suffix(int n);
    std::int64_t range(std::int64_t lo, std::int64_t hi);
    // A seed for a generator of its own (a bot's game).
    std::uint64_t seed();

private:
    std::mutex m_mutex;
    core::Random m_random;
};

}  // namespace tavrik::server::match
