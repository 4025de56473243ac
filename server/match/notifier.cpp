// Push to a player's device; the matchmaker's random choices.
#include "server/match/notifier.h"

#include <cstdio>

#include "core/scoring.h"

namespace tavrik::server::match {

// Sends pushes to a player's device and draws random values under one lock. A push is a chain of
// callbacks: read users/{uid}/fcm, send to the token found there, and remove the node if the
// sender reports not_found. The ETag of the read goes along to the removal, so a token registered
// in between survives. The callbacks hold the tree and the sender by reference and not the
// Notifier itself.
void Notifier::send(const std::string& uid, const Json& data, std::optional<Json> notification) {
    // Nothing here is waited for: the answer to a request never waits for its push.
    Path fcm = {"users", uid, "fcm"};
    TreeAccess& tree = m_tree.access();
    PushSender& push = m_push;
    tree.get(fcm, [&tree, &push, fcm, uid, data,
                   notification = std::move(notification)](Result<NodeValue> node) {
        if (!node.ok()) {
            std::fprintf(stderr, "MATCH: cannot read the device of %s: %s\n", uid.c_str(),
                         node.error().message.c_str());
            return;
        }
        PushMessage message;
        message.token = text_of(node->value, "token");
        // A player without a registered device is an ordinary case, so nothing is logged.
        if (message.token.empty()) return;
        message.data = data;
        message.notification = notification;
        push.send(message, [&tree, fcm, etag = node->etag, uid](Result<std::string> sent) {
            if (sent.ok()) return;
            if (sent.error().kind == ErrorKind::not_found) {
                tree.remove(fcm, etag, [fcm](Result<WriteOutcome> removed) {
                    log_cleanup(removed, "removing the unknown device token", fcm);
                });
                return;
            }
            std::fprintf(stderr, "MATCH: push to %s failed: %s\n", uid.c_str(),
                         sent.error().message.c_str());
        });
    });
}

// The lock covers the whole draw, because every draw changes the generator's state.
std::string Dice::code(core::Category category) {
    std::lock_guard lock(m_mutex);
    return core::generate_puzzle(m_random, category.colorNum,
                                 core::get_total_color(category.colorNum));
}

std::string Dice::suffix(int n) {
    static constexpr char k_chars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::lock_guard lock(m_mutex);
    std::string out;
    // 36 is 10 digits plus 26 letters; the array's closing zero is not counted. With n at 0 or
    // below the result is empty.
    for (int i = 0; i < n; ++i) out += k_chars[m_random.below(36)];
    return out;
}

std::int64_t Dice::range(std::int64_t lo, std::int64_t hi) {
    std::lock_guard lock(m_mutex);
    return m_random.range(lo, hi);
}

std::uint64_t Dice::seed() {
    std::lock_guard lock(m_mutex);
    return m_random.next_u64();
}

}  // namespace tavrik::server::match
