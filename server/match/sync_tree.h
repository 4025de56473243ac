// SyncTree: the tree's operations as blocking calls, for the matchmaker's own worker threads,
// and await() for any other callback-style door.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/tree_access.h"

namespace tavrik::server::match {

// Starts `start(done)` and waits until `done` has run. Only for threads of our own: never
// call it on a transport, journal or client thread, whose work the callback may need.
template <class T, class Start>
T await(Start&& start) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    start([promise](T value) { promise->set_value(std::move(value)); });
    return future.get();
}

class SyncTree {
public:
    explicit SyncTree(TreeAccess& tree) : m_tree(tree) {}

    TreeAccess& access() { return m_tree; }

    Result<NodeValue> get(const Path& path);
    Result<Json> query(const Path& path, const Query& query);
    Result<WriteOutcome> put(const Path& path, Json value,
                             std::optional<std::string> if_match = std::nullopt);
    Result<WriteOutcome> patch(const Path& path, Json updates,
                               std::optional<std::string> if_match = std::nullopt);
    Result<WriteOutcome> remove(const Path& path,
                                std::optional<std::string> if_match = std::nullopt);
    // A multi-path update below `base` made only while every node of `conditions` has its
    // ETag (TreeAccess::patch_if).
    Result<WriteOutcome> patch_if(const Path& base, Json updates,
                                  std::vector<WriteCondition> conditions);

    // Writes `value` only where no node is yet; not applied (with the node that is there) when
    // one is. The ETag of a missing node is learnt once and then reused.
    Result<WriteOutcome> create(const Path& path, Json value);

private:
    TreeAccess& m_tree;
    std::mutex m_mutex;
    std::optional<std::string> m_missing_etag;
};

// Logs, once and with the MATCH: prefix, a cleanup write whose result nothing else looks at:
// a failure, or a condition that no longer held (the next pass looks at the node again).
void log_cleanup(const Result<WriteOutcome>& result, std::string_view what, const Path& path);

}  // namespace tavrik::server::match
