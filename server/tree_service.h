// TreeService: reads, writes and watches of the realtime tree with the rules applied,
// every write journalled before its answer and its events go out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/clock.h"
#include "server/journal.h"
#include "server/rules.h"
#include "server/tree.h"
#include "server/watch_hub.h"
#include "server/write_bounds.h"

namespace tavrik::server {

struct ReadRequest {
    Path path;
    Query query;
    bool want_etag = false;
    std::optional<std::string> if_none_match;
    bool pretty = false;
};

struct ReadResult {
    int status = 200;  // 200, 304, 401, 500
    std::string error;
    std::string body;  // JSON text of the node or the query's result
    std::string etag;  // when asked for
};

struct WriteRequest {
    enum Kind { set, update, push } kind = set;  // PUT/DELETE, PATCH, POST
    Path path;
    Json data;  // set/push: the value (null deletes); update: relative path → value
    std::optional<std::string> if_match;
    // When not empty, these nodes' ETags are checked instead of `if_match`, and the answer's
    // ETag (and a 412's node) is the first one's.
    std::vector<WriteCondition> conditions;
    bool want_etag = false;
};

struct WriteResult {
    int status = 200;  // 200, 400, 401, 412, 500
    std::string error;
    Json echo;         // the data as stored (server values resolved); for push {"name":key}
    std::string etag;  // the node's new tag, or its current one on 412
    Json current;      // on 412: the node as it is
    Path failed;       // on 412 of a write with conditions: the node whose tag differed
};

// A stored row that could not be loaded, with why.
struct SetAsideRow {
    std::string path, value, why;
};

class TreeService {
public:
    TreeService(Rules rules, Journal& journal, const core::Clock& clock);

    // Before the journal starts: the stored tree into memory. Damaged or overlapping rows
    // are reported and moved to the table tree_set_aside; the rest loads.
    Status load();

    // Every callback runs once, on this thread or the journal's, never under a lock.
    void read(const Caller& caller, const ReadRequest& request,
              std::function<void(ReadResult)> done);
    void write(const Caller& caller, WriteRequest request, std::function<void(WriteResult)> done);

    bool can_read(const Caller& caller, const Path& path) const;
    // Starts a watch whose sink is set: its first event (the node now) is queued once the
    // data it shows is durable, and every later change follows. A watcher the rules do not
    // let read is cancelled at once.
    void start_watch(const WatcherPtr& watcher);
    bool read_is_static(const Path& path) const { return !m_rules.read_depends_on_tree(path); }

    WatchHub& hub() { return m_hub; }

    // The journal's failure hook: refuse what is queued and reload what is stored.
    void on_storage_failure();

    std::size_t max_update_keys = 1000;
    WriteBounds bounds;  // on players' writes; set before serving

private:
    struct CheckedWrite;
    // Under the lock: why the write is refused, or nothing with `out` filled in.
    std::optional<WriteResult> check_write(const Caller& caller, WriteRequest& request,
                                           std::int64_t now, CheckedWrite& out);
    std::optional<WriteResult> prepare_changes(WriteRequest& request, std::int64_t now,
                                               CheckedWrite& out);
    // Under the lock, which it keeps: applies a checked write and queues its journal job.
    // When the journal refuses the job, the write is undone and the job comes back.
    std::optional<JournalJob> commit_write(const WriteRequest& request, CheckedWrite checked,
                                           std::int64_t now, std::function<void(WriteResult)> done);
    // The stored tree into memory. Rows that cannot be part of it (damaged, or below another
    // row's plain value) are reported and left out, and listed in `set_aside` when given.
    Status reload_locked(std::vector<SetAsideRow>* set_aside);
    std::string next_push_id();

    Rules m_rules;
    Journal& m_journal;
    const core::Clock& m_clock;
    mutable std::shared_mutex m_mutex;  // guards m_tree; writers hold it while journalling
    Tree m_tree;
    WatchHub m_hub;
    std::int64_t m_last_push_ms = 0;
    std::string m_last_push_random;
};

}  // namespace tavrik::server
