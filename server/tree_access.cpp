// The in-process TreeAccess: administrator operations straight on the TreeService.
#include "server/tree_access.h"

#include <atomic>
#include <mutex>

#include "server/json_text.h"
#include "server/tree_service.h"

namespace tavrik::server {

using nlohmann::json;

// Walks the frame line by line, keeping the text after "event: " and "data: " and skipping blank
// or other lines; if a field repeats, the last one wins. So "event: put" followed by data
// {"path":"/a","data":1} gives event put, path "/a" and data 1. A frame without an event name, or
// whose data is not valid JSON, gives an error.
Result<TreeEvent> parse_event_frame(std::string_view frame) {
    TreeEvent ev;
    std::string data;
    std::size_t i = 0;
    while (i < frame.size()) {
        std::size_t end = frame.find('\n', i);
        if (end == std::string_view::npos) end = frame.size();
        std::string_view line = frame.substr(i, end - i);
        if (line.substr(0, 7) == "event: ")
            ev.event = std::string(line.substr(7));
        else if (line.substr(0, 6) == "data: ")
            data = std::string(line.substr(6));
        // When the last line has no newline, end is the frame's size and this step ends the loop.
        i = end + 1;
    }
    if (ev.event.empty()) return make_error(ErrorKind::parse, "frame without an event");
    // A frame with no data text is read as JSON null, not refused.
    auto value = parse_json(data.empty() ? std::string_view("null") : std::string_view(data), 64);
    if (!value.ok()) return value.error();
    // Only put and patch wrap their payload in "path" and "data". Other events keep the whole
    // value as data and leave path empty.
    if ((ev.event == "put" || ev.event == "patch") && value->is_object() &&
        value->contains("path")) {
        // A path that is not a string falls back to the watched node itself.
        ev.path =
            (*value)["path"].is_string() ? (*value)["path"].get<std::string>() : std::string("/");
        // On this non-const value, operator[] adds a null for a missing key, so a frame without
        // "data" gives null data.
        ev.data = (*value)["data"];
    } else {
        ev.data = std::move(value.value());
    }
    return ev;
}

namespace {

// Hands frames to a callback instead of a socket.
class CallbackSink final : public EventSink, public TreeWatch {
public:
    explicit CallbackSink(std::function<void(const TreeEvent&)> on_event)
        : m_on_event(std::move(on_event)) {}

    // Runs the callback on the sending thread. Only a closed sink returns false; keep-alives and
    // frames that do not parse are dropped but still count as sent.
    bool send(std::shared_ptr<const std::string> frame) override {
        if (!m_open.load()) return false;
        auto ev = parse_event_frame(*frame);
        if (!ev.ok() || ev->event == "keep-alive") return true;
        std::lock_guard lock(m_mutex);
        // Checked again under the lock, because cancel may have run while this thread waited for
        // an earlier event to finish.
        if (m_open.load()) m_on_event(ev.value());
        return true;
    }
    void close() override { m_open.store(false); }
    bool is_open() const override { return m_open.load(); }

    // Closes first, so a frame still on its way is dropped by send, and then leaves the hub. It
    // does not take m_mutex, so it does not wait for a callback that is already running.
    void cancel() override {
        m_open.store(false);
        if (auto w = m_watcher.lock()) m_hub->remove(w);
    }

    // Weak because the watcher holds this sink; a strong pointer back would be a cycle that keeps
    // both alive.
    std::weak_ptr<Watcher> m_watcher;
    // Not owned. LocalTreeAccess::watch sets it, and the hub must still exist when cancel finds a
    // live watcher.
    WatchHub* m_hub = nullptr;

private:
    std::function<void(const TreeEvent&)> m_on_event;
    std::atomic<bool> m_open{true};
    std::mutex m_mutex;  // events one at a time, in order
};

Caller admin() {
    Caller c;
    c.admin = true;
    return c;
}

class LocalTreeAccess final : public TreeAccess {
public:
    explicit LocalTreeAccess(TreeService& tree) : m_tree(tree) {}

    void get(const Path& path, std::function<void(Result<NodeValue>)> done) override {
        ReadRequest req;
        req.path = path;
        req.want_etag = true;
        m_tree.read(admin(), req, [done = std::move(done)](ReadResult r) {
            // Any status but 200 becomes an io error carrying the service's text; query does the
            // same.
            if (r.status != 200) return done(make_error(ErrorKind::io, r.error));
            auto value = parse_json(r.body, 64);
            if (!value.ok()) return done(value.error());
            done(NodeValue{std::move(value.value()), std::move(r.etag)});
        });
    }

    void put(const Path& path, json value, std::optional<std::string> if_match,
             Done done) override {
        write(WriteRequest::set, path, std::move(value), std::move(if_match), std::move(done));
    }

    void patch(const Path& path, json updates, std::optional<std::string> if_match,
               Done done) override {
        write(WriteRequest::update, path, std::move(updates), std::move(if_match), std::move(done));
    }

    void remove(const Path& path, std::optional<std::string> if_match, Done done) override {
        // A default-constructed json is null, and setting a node to null deletes it.
        write(WriteRequest::set, path, json(), std::move(if_match), std::move(done));
    }

    void patch_if(const Path& base, json updates, std::vector<WriteCondition> conditions,
                  Done done) override {
        write(WriteRequest::update, base, std::move(updates), std::nullopt, std::move(done),
              std::move(conditions));
    }

    void query(const Path& path, const Query& query,
               std::function<void(Result<json>)> done) override {
        ReadRequest req;
        req.path = path;
        req.query = query;
        m_tree.read(admin(), req, [done = std::move(done)](ReadResult r) {
            if (r.status != 200) return done(make_error(ErrorKind::io, r.error));
            done(parse_json(r.body, 64));
        });
    }

    std::shared_ptr<TreeWatch> watch(const Path& path,
                                     std::function<void(const TreeEvent&)> on_event) override {
        auto sink = std::make_shared<CallbackSink>(std::move(on_event));
        auto watcher = std::make_shared<Watcher>();
        watcher->path = path;
        watcher->caller = admin();
        watcher->read_static = true;
        watcher->sink = sink;
        // Both back references are set before start_watch, so the sink is complete when the first
        // frame reaches it.
        sink->m_watcher = watcher;
        sink->m_hub = &m_tree.hub();
        m_tree.start_watch(watcher);
        return sink;
    }

private:
    // The common path of put, patch, remove and patch_if. A 200 becomes an applied outcome with
    // the echo, a 412 an outcome that is not applied with the node as it stands, a 400 an invalid
    // error, and any other status an io error.
    void write(WriteRequest::Kind kind, const Path& path, json data,
               std::optional<std::string> if_match, Done done,
               std::vector<WriteCondition> conditions = {}) {
        WriteRequest req;
        req.kind = kind;
        req.path = path;
        req.data = std::move(data);
        req.if_match = std::move(if_match);
        req.conditions = std::move(conditions);
        // A write at the root would otherwise digest the whole tree for an ETag nobody uses.
        req.want_etag = !path.empty();
        m_tree.write(admin(), std::move(req), [done = std::move(done)](WriteResult r) {
            if (r.status == 412)
                return done(
                    WriteOutcome{false, NodeValue{std::move(r.current), std::move(r.etag)}});
            if (r.status != 200) {
                return done(
                    make_error(r.status == 400 ? ErrorKind::invalid : ErrorKind::io, r.error));
            }
            done(WriteOutcome{true, NodeValue{std::move(r.echo), std::move(r.etag)}});
        });
    }

    TreeService& m_tree;
};

}  // namespace

std::unique_ptr<TreeAccess> make_local_tree_access(TreeService& tree) {
    return std::make_unique<LocalTreeAccess>(tree);
}

}  // namespace tavrik::server
