// The realtime tree's operations: rules, conditional writes, journalling and events.
#include "server/tree_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "protocol/cloud.h"
#include "protocol/path.h"
#include "server/json_text.h"
#include "server/secrets.h"

namespace tavrik::server {

namespace {

std::string join(const Path& path, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += '/';
        out += path[i];
    }
    return out;
}

void leaf_rows(const Json& value, std::string& at, std::vector<RowOp>& rows) {
    if (!value.is_object()) {
        rows.push_back(RowOp{RowOp::put_leaf, at, dump_json(value)});
        return;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::size_t mark = at.size();
        if (!at.empty()) at += '/';
        at += it.key();
        leaf_rows(*it, at, rows);
        at.resize(mark);
    }
}

// The row changes that replacing the node at `path` makes, given the tree before it.
void rows_before_replace(const Tree& tree, const Path& path, std::vector<RowOp>& rows) {
    const Json* node = &tree.root();
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (node->is_null()) return;
        if (!node->is_object()) {
            // A plain value stood where the path needs an object: its row goes.
            rows.push_back(RowOp{RowOp::delete_row, join(path, i), {}});
            return;
        }
        auto it = node->find(path[i]);
        if (it == node->end()) return;
        node = &*it;
    }
}

void rows_after_replace(const Path& path, const Json& old, const Json& value,
                        std::vector<RowOp>& rows) {
    std::string at = join(path, path.size());
    if (old.is_object())
        rows.push_back(RowOp{RowOp::delete_subtree, at, {}});
    else if (!old.is_null())
        rows.push_back(RowOp{RowOp::delete_row, at, {}});
    if (!value.is_null()) leaf_rows(value, at, rows);
}

bool overlapping(std::vector<Path> paths) {
    std::sort(paths.begin(), paths.end());
    for (std::size_t i = 1; i < paths.size(); ++i) {
        if (is_prefix(paths[i - 1], paths[i])) return true;
    }
    return false;
}

// The length of the path's ancestor that holds a plain value, if one does.
std::optional<std::size_t> plain_value_above(const Tree& tree, const Path& path) {
    const Json* node = &tree.root();
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (node->is_null()) return std::nullopt;
        if (!node->is_object()) return i;
        auto it = node->find(path[i]);
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    return std::nullopt;
}

// Damaged rows go to their own table, kept for a person to look at, so the next start
// neither refuses the tree nor reports them again.
Status set_rows_aside(Database& db, const std::vector<SetAsideRow>& rows) {
    if (rows.empty()) return Ok{};
    if (auto st = db.exec("CREATE TABLE IF NOT EXISTS tree_set_aside (path TEXT, value TEXT, "
                          "why TEXT)");
        !st.ok())
        return st;
    auto keep = db.prepare("INSERT INTO tree_set_aside (path, value, why) VALUES (?1, ?2, ?3)");
    if (!keep.ok()) return keep.error();
    auto drop = db.prepare("DELETE FROM tree WHERE path = ?1");
    if (!drop.ok()) return drop.error();
    if (auto st = db.exec("BEGIN IMMEDIATE"); !st.ok()) return st;
    for (const auto& row : rows) {
        Status st = keep->bind(1, row.path).bind(2, row.value).bind(3, row.why).run();
        if (st.ok()) st = drop->bind(1, row.path).run();
        if (!st.ok()) {
            (void)db.exec("ROLLBACK");
            return st;
        }
    }
    return db.exec("COMMIT");
}

WriteResult failure(int status, std::string message) {
    WriteResult r;
    r.status = status;
    r.error = std::move(message);
    return r;
}

}  // namespace

TreeService::TreeService(Rules rules, Journal& journal, const core::Clock& clock)
    : m_rules(std::move(rules)), m_journal(journal), m_clock(clock) {}

Status TreeService::load() {
    std::unique_lock lock(m_mutex);
    std::vector<SetAsideRow> set_aside;
    if (auto st = reload_locked(&set_aside); !st.ok()) return st;
    return set_rows_aside(m_journal.database(), set_aside);
}

Status TreeService::reload_locked(std::vector<SetAsideRow>* set_aside) {
    Tree fresh;
    std::vector<SetAsideRow> bad;
    auto st = m_journal.load_tree([&](const std::string& path, const std::string& value) {
        Path keys;
        if (!protocol::split_path(path, keys)) {
            bad.push_back({path, value, "its path is not valid"});
            return;
        }
        Json leaf = Json::parse(value, nullptr, false);
        if (leaf.is_discarded() || leaf.is_object() || leaf.is_null()) {
            bad.push_back({path, value, "its value is not a plain JSON value"});
            return;
        }
        // Rows come in path order, so a plain value above this row was loaded already. It
        // cannot stand beside the row's leaf: the leaf is kept, as a write would have left it.
        if (auto above = plain_value_above(fresh, keys)) {
            const Path at(keys.begin(), keys.begin() + static_cast<long>(*above));
            bad.push_back(
                {join(keys, *above), dump_json(*fresh.find(at)), "a row lies below its value"});
        }
        fresh.replace(keys, std::move(leaf));
    });
    if (!st.ok()) return st;
    for (const auto& row : bad) {
        std::fprintf(stderr, "CLOUD: the stored row \"%s\" is set aside: %s\n", row.path.c_str(),
                     row.why.c_str());
    }
    if (set_aside) *set_aside = std::move(bad);
    m_tree = std::move(fresh);
    return Ok{};
}

void TreeService::on_storage_failure() {
    std::vector<std::function<void(bool)>> refused;
    {
        std::unique_lock lock(m_mutex);
        refused = m_journal.take_pending();
        if (auto st = reload_locked(nullptr); !st.ok()) {
            std::fprintf(stderr, "CLOUD: the stored tree could not be reloaded: %s\n",
                         st.error().message.c_str());
        }
    }
    // Outside the lock: a completion may read the tree.
    for (auto& done : refused) done(false);
}

bool TreeService::can_read(const Caller& caller, const Path& path) const {
    std::shared_lock lock(m_mutex);
    return m_rules.can_read(caller, path, TreeReadView(m_tree), m_clock.now_ms());
}

void TreeService::read(const Caller& caller, const ReadRequest& request,
                       std::function<void(ReadResult)> done) {
    ReadResult result;
    {
        std::shared_lock lock(m_mutex);
        if (!m_rules.can_read(caller, request.path, TreeReadView(m_tree), m_clock.now_ms())) {
            result.status = 401;
            result.error = "Permission denied";
            lock.unlock();
            return done(std::move(result));
        }
        const Json* node = m_tree.find(request.path);
        if (request.want_etag || request.if_none_match) result.etag = etag_of(node);
        if (request.if_none_match && *request.if_none_match == result.etag) {
            result.status = 304;
        } else if (request.query.filters()) {
            result.body = dump_json(run_query(node, request.query), request.pretty);
        } else {
            result.body = node ? dump_json(*node, request.pretty) : std::string("null");
        }
    }
    // What this read shows may include writes not yet on disk: it waits for them. Waiting
    // from here, after the lock, may also wait for later writes, which is harmless.
    if (m_journal.settled()) return done(std::move(result));
    m_journal.after_durable([done = std::move(done), result = std::move(result)](bool ok) mutable {
        if (!ok) return done(ReadResult{500, "storage failure; try again", {}, {}});
        done(std::move(result));
    });
}

std::string TreeService::next_push_id() {
    // 8 characters of time then 12 random ones, from an alphabet in ASCII order, so keys
    // sort by creation; within one millisecond the random part counts up.
    static constexpr char k_chars[] =
        "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    std::int64_t now = m_clock.now_ms();
    if (now < m_last_push_ms) now = m_last_push_ms;  // a clock stepping back keeps the order
    if (now == m_last_push_ms && m_last_push_random.size() == 12) {
        int i = 11;
        for (; i >= 0; --i) {
            const char* pos = std::strchr(k_chars, m_last_push_random[static_cast<std::size_t>(i)]);
            const auto idx = static_cast<std::size_t>(pos - k_chars);
            if (idx < 63) {
                m_last_push_random[static_cast<std::size_t>(i)] = k_chars[idx + 1];
                break;
            }
            m_last_push_random[static_cast<std::size_t>(i)] = k_chars[0];
        }
        if (i < 0) ++now;
    } else {
        m_last_push_random = random_token(12).substr(0, 12);  // base64url is in k_chars
    }
    m_last_push_ms = now;
    std::string id(8, '-');
    std::uint64_t t = static_cast<std::uint64_t>(now);
    for (int i = 7; i >= 0; --i) {
        id[static_cast<std::size_t>(i)] = k_chars[t % 64];
        t /= 64;
    }
    return id + m_last_push_random;
}

// What a write would do once checked: the nodes it replaces in stored form and its echo.
struct TreeService::CheckedWrite {
    std::vector<std::pair<Path, Json>> changes;
    Json echo;
    std::string pushed_name;
    bool can_read = false;  // whether the caller may see the node: its data on 412, its ETag
};

std::optional<WriteResult> TreeService::prepare_changes(WriteRequest& request, std::int64_t now,
                                                        CheckedWrite& out) {
    WriteContext context{now, [this](const Path& p) { return m_tree.find(p); }};
    if (request.kind == WriteRequest::push) {
        if (request.path.size() + 1 > protocol::k_max_depth)
            return failure(400, "path deeper than 31 keys");
        out.pushed_name = next_push_id();
        request.path.push_back(out.pushed_name);
    }
    if (request.kind != WriteRequest::update) {
        auto prepared = prepare_value(std::move(request.data), request.path, context);
        if (!prepared.ok()) return failure(400, prepared.error().message);
        out.echo = prepared.value();
        out.changes.emplace_back(request.path, std::move(prepared.value()));
        return std::nullopt;
    }
    if (!request.data.is_object())
        return failure(400, "Invalid data; an update takes an object of paths to values.");
    if (request.data.size() > max_update_keys) return failure(400, "too many paths in one update");
    out.echo = Json::object();
    for (auto& [key, value] : request.data.items()) {
        Path rel;
        const char* why = nullptr;
        if (!protocol::split_path(key, rel, &why) || rel.empty()) {
            return failure(
                400, std::string("Invalid key \"") + key + "\": " + (why ? why : "empty path"));
        }
        Path abs = request.path;
        abs.insert(abs.end(), rel.begin(), rel.end());
        if (abs.size() > protocol::k_max_depth) return failure(400, "path deeper than 31 keys");
        auto prepared = prepare_value(std::move(value), abs, context);
        if (!prepared.ok()) return failure(400, prepared.error().message);
        out.echo[key] = prepared.value();
        out.changes.emplace_back(std::move(abs), std::move(prepared.value()));
    }
    std::vector<Path> paths;
    for (const auto& c : out.changes) paths.push_back(c.first);
    if (overlapping(std::move(paths)))
        return failure(400, "Invalid data; one path of the update lies inside another.");
    return std::nullopt;
}

std::optional<WriteResult> TreeService::check_write(const Caller& caller, WriteRequest& request,
                                                    std::int64_t now, CheckedWrite& out) {
    if (!m_journal.accepting()) return failure(503, "the cloud is shutting down");
    if (auto refused = prepare_changes(request, now, out)) return refused;

    // The rules come before anything that shows the node: a 412 carries its data and an
    // answer its ETag only for a caller who may read it. An empty update changes nothing,
    // so it is checked as a write of the node as it stands, and it must be readable too,
    // since all it can give back is the node's ETag.
    const TreeReadView view(m_tree);
    out.can_read = m_rules.can_read(caller, request.path, view, now);
    const bool empty = out.changes.empty();
    if (empty) out.changes.emplace_back(request.path, m_tree.get(request.path));
    if (!m_rules.can_write(caller, out.changes, view, now) || (empty && !out.can_read))
        return failure(401, "Permission denied");
    if (empty) out.changes.clear();
    if (!caller.admin) {
        if (auto problem = bounds_problem(bounds, out.changes, view))
            return failure(problem->first, std::move(problem->second));
    }

    if (!request.conditions.empty()) {
        for (const WriteCondition& c : request.conditions) {
            if (!m_rules.can_read(caller, c.path, view, now))
                return failure(401, "Permission denied");
        }
        for (const WriteCondition& c : request.conditions) {
            const Json* node = m_tree.find(c.path);
            std::string tag = etag_of(node);
            if (tag == c.etag) continue;
            WriteResult r = failure(412, "ETag mismatch");
            r.etag = std::move(tag);
            r.current = node ? *node : Json();
            r.failed = c.path;
            return r;
        }
    } else if (request.if_match) {
        const Json* node = m_tree.find(request.path);
        std::string tag = etag_of(node);
        if (tag != *request.if_match) {
            WriteResult r = failure(412, "ETag mismatch");
            if (out.can_read) {
                r.etag = std::move(tag);
                r.current = node ? *node : Json();
            }
            return r;
        }
    }
    return std::nullopt;
}

void TreeService::write(const Caller& caller, WriteRequest request,
                        std::function<void(WriteResult)> done) {
    std::unique_lock lock(m_mutex);
    const std::int64_t now = m_clock.now_ms();
    CheckedWrite checked;
    if (auto refused = check_write(caller, request, now, checked)) {
        lock.unlock();
        return done(std::move(*refused));
    }
    if (auto refused = commit_write(request, std::move(checked), now, std::move(done))) {
        lock.unlock();
        refused->done(false);
    }
}

std::optional<JournalJob> TreeService::commit_write(const WriteRequest& request,
                                                    CheckedWrite checked, std::int64_t now,
                                                    std::function<void(WriteResult)> done) {
    JournalJob job;
    AppliedWrite applied;
    applied.is_update = request.kind == WriteRequest::update;
    applied.base = request.path;
    for (auto& [path, value] : checked.changes) {
        if (!value.is_null()) rows_before_replace(m_tree, path, job.rows);
        Json old = m_tree.replace(path, value);
        rows_after_replace(path, old, value, job.rows);
        applied.changes.push_back(AppliedChange{path, std::move(old), nullptr, true});
    }
    for (auto& c : applied.changes) {
        c.after = m_tree.find(c.path);
        c.changed = c.after ? (c.before.is_null() || c.before != *c.after) : !c.before.is_null();
    }

    std::vector<Delivery> deliveries;
    const TreeReadView view(m_tree);
    m_hub.collect(
        applied, m_tree,
        [&](const Watcher& w) { return m_rules.can_read(w.caller, w.path, view, now); },
        deliveries);

    WriteResult result;
    result.echo = request.kind == WriteRequest::push ? Json{{"name", checked.pushed_name}}
                                                     : std::move(checked.echo);
    if (!request.conditions.empty())
        result.etag = etag_of(m_tree.find(request.conditions.front().path));
    else if ((request.want_etag || request.if_match) && checked.can_read)
        result.etag = etag_of(m_tree.find(request.path));

    job.done = [deliveries = std::move(deliveries), done = std::move(done),
                result = std::move(result)](bool ok) mutable {
        if (!ok) return done(failure(500, "storage failure; the write was not made"));
        // The event is encoded once per watched path; its watchers get it in one batch, handed
        // to each event loop at once. A cancel closes its stream: what the batch holds so far
        // goes first, so nothing queued before the cancel comes after it.
        FrameBatch batch;
        for (auto& d : deliveries) {
            if (!d.close_after) {
                d.sink->send_in(batch, std::move(d.frame));
                continue;
            }
            batch.send();
            d.sink->send(std::move(d.frame));
            d.sink->close();
        }
        batch.send();
        done(std::move(result));
    };
    auto refused = m_journal.try_append(std::move(job));
    // The journal stopped since the check: memory goes back to what is stored.
    if (refused) {
        for (auto it = applied.changes.rbegin(); it != applied.changes.rend(); ++it)
            m_tree.replace(it->path, std::move(it->before));
    }
    return refused;
}

void TreeService::start_watch(const WatcherPtr& watcher) {
    std::shared_lock lock(m_mutex);
    const std::int64_t now = m_clock.now_ms();
    if (!m_rules.can_read(watcher->caller, watcher->path, TreeReadView(m_tree), now)) {
        lock.unlock();
        watcher->sink->send(cancel_frame());
        watcher->sink->close();
        return;
    }
    auto first = event_frame(protocol::k_event_put, "/", m_tree.find(watcher->path));
    m_hub.add(watcher);
    m_journal.after_durable(
        [watcher, first = std::move(first)](bool ok) mutable {
            if (!ok) {
                watcher->sink->send(cancel_frame());
                watcher->sink->close();
                return;
            }
            watcher->sink->send(std::move(first));
        },
        /*inline_ok=*/false);  // never under this lock: an in-process sink may write back
}

}  // namespace tavrik::server
