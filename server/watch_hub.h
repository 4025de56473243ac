// WatchHub: the open watches of the tree, indexed by path, and the events a write owes
// each of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/http.h"
#include "server/rules.h"
#include "server/tree.h"

namespace tavrik::server {

// One open watch stream, or an in-process subscriber (the matchmaker) with its own sink.
struct Watcher {
    Path path;
    Caller caller;
    std::int64_t expires_ms = 0;  // when the caller's token runs out; 0 never
    bool read_static = false;     // the read rules here ignore the tree: no re-check needed
    std::shared_ptr<EventSink> sink;
    // The whole stream when this watcher shares it with others (SharedStream): keep-alives,
    // auth_revoked and shutdown go to it, once for all its watchers. nullptr: `sink` is the
    // stream.
    std::shared_ptr<EventSink> stream;
    std::shared_ptr<void> account_slot;  // its account's count of watches, given back when it goes
    std::atomic<bool> closed{false};
};
using WatcherPtr = std::shared_ptr<Watcher>;

// A frame for one sink, sent once the write that caused it is durable.
struct Delivery {
    std::shared_ptr<EventSink> sink;
    std::shared_ptr<const std::string> frame;
    bool close_after = false;
};

// One node a write replaced: where, what was there and what is there now.
struct AppliedChange {
    Path path;
    Json before;        // null when it did not exist
    const Json* after;  // into the tree; nullptr when deleted
    bool changed = true;
};

struct AppliedWrite {
    bool is_update = false;  // a PATCH: events at or below its base are `patch` events
    Path base;               // the request's path
    std::vector<AppliedChange> changes;
};

class WatchHub {
public:
    // Registers a watcher. Call under the tree lock, right after taking its first snapshot,
    // so no write falls between the two.
    void add(const WatcherPtr& watcher);
    void remove(const WatcherPtr& watcher);

    // Under the tree lock, after `write` was applied to `tree`: the events owed, and for
    // watchers the rules no longer let read (checked with `can_read`), a cancel.
    void collect(const AppliedWrite& write, const Tree& tree,
                 const std::function<bool(const Watcher&)>& can_read, std::vector<Delivery>& out);

    // Keep-alives to everyone, or just auth_revoked to watchers whose token ran out by
    // `now_ms`; returns how many were revoked.
    std::size_t revoke_expired(std::int64_t now_ms);
    void keep_alive();

    // Every stream is closed without a `cancel` (shutdown): a cancel would tell clients they
    // lost access, and they would stop watching for good instead of reconnecting.
    void close_all();

    std::size_t size() const;

    // One more watch for account `uid`: a slot to keep in Watcher::account_slot, which gives
    // it back when the watcher goes, or nullptr when the account holds max_per_account
    // already. Thread-safe.
    std::shared_ptr<void> take_account_slot(const std::string& uid);
    std::size_t max_per_account = 100;

private:
    struct AccountCounts {
        std::mutex mutex;
        std::unordered_map<std::string, std::size_t> by_uid;
    };

    void erase_locked(const WatcherPtr& watcher);

    std::shared_ptr<AccountCounts> m_accounts = std::make_shared<AccountCounts>();
    mutable std::mutex m_mutex;
    std::map<Path, std::vector<WatcherPtr>> m_by_path;
    std::size_t m_count = 0;
};

// Frames of the watch protocol.
std::shared_ptr<const std::string> event_frame(std::string_view event, const std::string& path,
                                               const Json* data);
std::shared_ptr<const std::string> keep_alive_frame();
std::shared_ptr<const std::string> cancel_frame();
std::shared_ptr<const std::string> auth_revoked_frame();

}  // namespace tavrik::server
