// Blocking tree calls over any TreeAccess.
#include "server/match/sync_tree.h"

#include <cstdio>

#include "protocol/path.h"

namespace tavrik::server::match {

// Blocks the calling thread until the tree runs the callback. The lambda may hold references to
// the arguments because await returns only after the callback has run; put, patch and remove rely
// on the same thing.
Result<NodeValue> SyncTree::get(const Path& path) {
    return await<Result<NodeValue>>([&](auto done) { m_tree.get(path, std::move(done)); });
}

Result<Json> SyncTree::query(const Path& path, const Query& query) {
    return await<Result<Json>>([&](auto done) { m_tree.query(path, query, std::move(done)); });
}

Result<WriteOutcome> SyncTree::put(const Path& path, Json value,
                                   std::optional<std::string> if_match) {
    return await<Result<WriteOutcome>>([&](auto done) {
        m_tree.put(path, std::move(value), std::move(if_match), std::move(done));
    });
}

Result<WriteOutcome> SyncTree::patch(const Path& path, Json updates,
                                     std::optional<std::string> if_match) {
    return await<Result<WriteOutcome>>([&](auto done) {
        m_tree.patch(path, std::move(updates), std::move(if_match), std::move(done));
    });
}

Result<WriteOutcome> SyncTree::remove(const Path& path, std::optional<std::string> if_match) {
    return await<Result<WriteOutcome>>(
        [&](auto done) { m_tree.remove(path, std::move(if_match), std::move(done)); });
}

Result<WriteOutcome> SyncTree::patch_if(const Path& base, Json updates,
                                        std::vector<WriteCondition> conditions) {
    return await<Result<WriteOutcome>>([&](auto done) {
        m_tree.patch_if(base, std::move(updates), std::move(conditions), std::move(done));
    });
}

// Puts with the ETag that stands for "no node", so the tree itself refuses the write when a node
// is there. The first attempt may use a remembered tag; the second runs only after that tag was
// dropped, and reads the path again.
Result<WriteOutcome> SyncTree::create(const Path& path, Json value) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<std::string> tag;
        {
            std::lock_guard lock(m_mutex);
            tag = m_missing_etag;
        }
        // The mutex guards only the remembered tag and is not held across the blocking calls, so
        // threads do not wait for each other's tree access.
        if (!tag) {
            auto now = get(path);
            if (!now.ok()) return now.error();
            if (!now->value.is_null()) return WriteOutcome{false, std::move(now.value())};
            std::lock_guard lock(m_mutex);
            m_missing_etag = now->etag;
            tag = now->etag;
        }
        // The value is copied, not moved, because a second attempt may need it.
        auto written = put(path, value, tag);
        if (!written.ok() || written->applied || !written->current.value.is_null()) return written;
        // Refused although nothing is there: the learnt tag is not this tree's; learn again.
        std::lock_guard lock(m_mutex);
        m_missing_etag.reset();
    }
    return make_error(ErrorKind::conflict,
                      "the tree refuses to create " + protocol::join_path(path));
}

void log_cleanup(const Result<WriteOutcome>& result, std::string_view what, const Path& path) {
    const std::string where = protocol::join_path(path);
    if (!result.ok()) {
        // The text is a string_view, which need not end in a zero byte, so its length is passed
        // along.
        std::fprintf(stderr, "MATCH: %.*s %s failed: %s\n", static_cast<int>(what.size()),
                     what.data(), where.c_str(), result.error().message.c_str());
    } else if (!result->applied) {
        std::fprintf(stderr,
                     "MATCH: %.*s %s not done: the node changed; the next pass looks again\n",
                     static_cast<int>(what.size()), what.data(), where.c_str());
    }
}

}  // namespace tavrik::server::match
