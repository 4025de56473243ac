// Watch registry and the event each write owes each watched path.
#include "server/watch_hub.h"

#include <algorithm>
#include <unordered_set>

#include "protocol/cloud.h"
#include "server/json_text.h"

namespace tavrik::server {

namespace {

// Keeps the registry of open watches by path and turns each applied write into the frames they are
// owed. collect() finds the watched paths a write touches, event_for() builds one frame for each,
// and the result is handed back as deliveries instead of being sent. m_mutex guards the map and
// its count. Expiry, keep-alive and shutdown copy or move the watchers out under that lock and
// talk to the streams after letting it go. Account counts have a lock of their own.
bool same(const Json* a, const Json* b) {
    if (!a || !b) return a == b;
    return *a == *b;
}

// The event a watch at `watched` sees for `write`, or nullptr when its node did not change.
std::shared_ptr<const std::string> event_for(const Path& watched, const AppliedWrite& write,
                                             const Tree& tree) {
    // A patch at or below the watch keeps its shape: a watch on "w" sees PATCH "w/a/b" {"c":7} as
    // a patch at "/a/b" with the same data.
    if (write.is_update && is_prefix(watched, write.base)) {
        Json data = Json::object();
        for (const auto& c : write.changes) {
            if (!c.changed) continue;
            // Drops the leading slash, so a deep change stays one key, such as "b/c".
            std::string key = relative_path(write.base, c.path).substr(1);
            data[key] = c.after ? *c.after : Json();
        }
        if (data.empty()) return nullptr;
        return event_frame(protocol::k_event_patch, relative_path(watched, write.base), &data);
    }
    struct Item {
        std::string path;
        const Json* data;
    };
    std::vector<Item> items;
    for (const auto& c : write.changes) {
        if (is_prefix(watched, c.path)) {
            if (c.changed) items.push_back({relative_path(watched, c.path), c.after});
        } else if (is_prefix(c.path, watched)) {
            // The change is above the watch, so the old value is looked up inside the replaced
            // subtree, skipping the keys c.path already covers. Comparing it with the tree's
            // present value keeps a rewrite that leaves this node alone from sending anything.
            const Json* before = find_below(&c.before, watched, c.path.size());
            const Json* now = tree.find(watched);
            if (!same(before, now)) items.push_back({"/", now});
        }
    }
    if (items.empty()) return nullptr;
    // A single change goes out as a put at its own path. Several become one patch: PATCH "w"
    // {"a/b/d":9,"a/e":8,"f":0} reaches a watch on "w/a" as {"b/d":9,"e":8}.
    if (items.size() == 1) return event_frame(protocol::k_event_put, items[0].path, items[0].data);
    Json data = Json::object();
    for (const auto& item : items) data[item.path.substr(1)] = item.data ? *item.data : Json();
    return event_frame(protocol::k_event_patch, "/", &data);
}

// Where frames for a watcher's whole stream go.
const std::shared_ptr<EventSink>& stream_of(const Watcher& w) {
    return w.stream ? w.stream : w.sink;
}

// Each watcher's stream once, in the order first met.
std::vector<std::shared_ptr<EventSink>> streams_of(const std::vector<WatcherPtr>& watchers) {
    std::vector<std::shared_ptr<EventSink>> out;
    // Raw pointers are enough as keys, since the watchers hold their sinks for the whole call.
    std::unordered_set<const EventSink*> seen;
    out.reserve(watchers.size());
    for (const auto& w : watchers) {
        const auto& s = stream_of(*w);
        if (seen.insert(s.get()).second) out.push_back(s);
    }
    return out;
}

}  // namespace

// A null `data` is written as JSON null, which is how a deleted node is told. The frame is text by
// the time it returns, so it no longer depends on pointers into the tree.
std::shared_ptr<const std::string> event_frame(std::string_view event, const std::string& path,
                                               const Json* data) {
    std::string text = "{\"path\":";
    text += dump_json(Json(path));
    text += ",\"data\":";
    text += data ? dump_json(*data) : std::string("null");
    text += '}';
    return std::make_shared<const std::string>(sse_frame(event, text));
}

std::shared_ptr<const std::string> keep_alive_frame() {
    static const auto frame =
        std::make_shared<const std::string>(sse_frame(protocol::k_event_keep_alive, "null"));
    return frame;
}

std::shared_ptr<const std::string> cancel_frame() {
    static const auto frame = std::make_shared<const std::string>(
        sse_frame(protocol::k_event_cancel, "\"Permission denied\""));
    return frame;
}

std::shared_ptr<const std::string> auth_revoked_frame() {
    static const auto frame = std::make_shared<const std::string>(
        sse_frame(protocol::k_event_auth_revoked, "\"credential is no longer valid\""));
    return frame;
}

void WatchHub::add(const WatcherPtr& watcher) {
    std::lock_guard lock(m_mutex);
    // A watcher may be removed before it is added. Registering it then would leave an entry whose
    // removal has already happened.
    if (watcher->closed.load()) return;
    m_by_path[watcher->path].push_back(watcher);
    ++m_count;
}

void WatchHub::remove(const WatcherPtr& watcher) {
    std::lock_guard lock(m_mutex);
    erase_locked(watcher);
}

// Needs m_mutex held. Calling it twice is harmless: the second call finds no entry and leaves the
// count alone.
void WatchHub::erase_locked(const WatcherPtr& watcher) {
    watcher->closed.store(true);
    auto it = m_by_path.find(watcher->path);
    if (it == m_by_path.end()) return;
    auto& list = it->second;
    auto pos = std::find(list.begin(), list.end(), watcher);
    if (pos == list.end()) return;
    *pos = std::move(list.back());
    list.pop_back();
    --m_count;
    // No empty list stays in the map, so collect() can take an empty map to mean no watchers.
    if (list.empty()) m_by_path.erase(it);
}

void WatchHub::collect(const AppliedWrite& write, const Tree& tree,
                       const std::function<bool(const Watcher&)>& can_read,
                       std::vector<Delivery>& out) {
    std::lock_guard lock(m_mutex);
    if (m_by_path.empty()) return;
    using It = std::map<Path, std::vector<WatcherPtr>>::iterator;
    std::vector<It> groups;
    for (const auto& c : write.changes) {
        Path prefix;
        // Looks up the root, each ancestor and the changed node itself: for "a/b" that is "", "a"
        // and "a/b". The test for the end comes after the lookup so that the full path is
        // included.
        for (std::size_t i = 0;; ++i) {
            auto it = m_by_path.find(prefix);
            if (it != m_by_path.end()) groups.push_back(it);
            if (i == c.path.size()) break;
            prefix.push_back(c.path[i]);
        }
        // Watches strictly below the changed node sort right after it.
        for (auto it = m_by_path.upper_bound(c.path);
             it != m_by_path.end() && is_prefix(c.path, it->first); ++it) {
            groups.push_back(it);
        }
    }
    // Two changes in one patch can find the same group, which would then get its frame twice. Map
    // iterators have no order, so the addresses of their entries, which do not move, serve for
    // sorting.
    std::sort(groups.begin(), groups.end(), [](It a, It b) { return &*a < &*b; });
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());

    std::vector<WatcherPtr> cancelled;
    for (It group : groups) {
        auto frame = event_for(group->first, write, tree);
        if (!frame) continue;
        for (const auto& w : group->second) {
            if (w->closed.load()) continue;
            // Access is checked only when an event is owed, so a reader who lost it hears of it at
            // the next change to the node. The cancel takes the event's place, and the new data is
            // not sent.
            if (!w->read_static && !can_read(*w)) {
                out.push_back(Delivery{w->sink, cancel_frame(), true});
                cancelled.push_back(w);
                continue;
            }
            out.push_back(Delivery{w->sink, frame, false});
        }
    }
    // Waits until the loop is done, because erasing reorders the lists and can drop a map entry
    // that `groups` still points to.
    for (const auto& w : cancelled) erase_locked(w);
}

std::size_t WatchHub::revoke_expired(std::int64_t now_ms) {
    std::vector<WatcherPtr> expired;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [path, list] : m_by_path) {
            for (const auto& w : list) {
                // The limit is inclusive: a token with expires_ms 5000 is revoked at now_ms 5000.
                if (w->expires_ms > 0 && w->expires_ms <= now_ms) expired.push_back(w);
            }
        }
        for (const auto& w : expired) erase_locked(w);
    }
    // The watchers of one shared stream have one caller, so they run out together and their
    // stream is told once.
    for (const auto& s : streams_of(expired)) {
        // Sent without m_mutex, which is not recursive: a sink that called back into remove()
        // under it would deadlock.
        s->send(auth_revoked_frame());
        s->close();
    }
    // Counts watchers, not streams: three paths on one stream give 3.
    return expired.size();
}

void WatchHub::keep_alive() {
    std::vector<WatcherPtr> all;
    {
        std::lock_guard lock(m_mutex);
        all.reserve(m_count);
        for (const auto& [path, list] : m_by_path) all.insert(all.end(), list.begin(), list.end());
    }
    FrameBatch batch;
    for (const auto& s : streams_of(all)) s->send_in(batch, keep_alive_frame());
}

void WatchHub::close_all() {
    std::vector<WatcherPtr> all;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [path, list] : m_by_path) {
            for (auto& w : list) {
                // Marked closed under the lock, so a late add() is turned away and a late remove()
                // finds nothing to uncount.
                w->closed.store(true);
                all.push_back(std::move(w));
            }
        }
        m_by_path.clear();
        m_count = 0;
    }
    for (const auto& s : streams_of(all)) s->close();
}

std::shared_ptr<void> WatchHub::take_account_slot(const std::string& uid) {
    {
        std::lock_guard lock(m_accounts->mutex);
        std::size_t& n = m_accounts->by_uid[uid];
        if (n >= max_per_account) {
            // With a limit of 0 the lookup above has just created this entry, so it is taken out
            // again.
            if (n == 0) m_accounts->by_uid.erase(uid);
            return nullptr;
        }
        ++n;
    }
    // The slot keeps the counts alive: a watcher may outlast the hub at shutdown.
    struct Slot {
        std::shared_ptr<AccountCounts> counts;
        std::string uid;
        // Runs when the last holder of the slot lets go, possibly inside the hub while m_mutex is
        // held. It must therefore take only the accounts' lock.
        ~Slot() {
            std::lock_guard lock(counts->mutex);
            auto it = counts->by_uid.find(uid);
            // An account's entry goes with its last watch, so the map does not grow with every
            // account ever seen.
            if (it != counts->by_uid.end() && --it->second == 0) counts->by_uid.erase(it);
        }
    };
    auto slot = std::make_shared<Slot>();
    slot->counts = m_accounts;
    slot->uid = uid;
    return slot;
}

std::size_t WatchHub::size() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

}  // namespace tavrik::server
