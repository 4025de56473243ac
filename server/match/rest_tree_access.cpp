// TreeAccess over REST: reads with ETags, conditional writes, ordered queries and watches.
#include "server/match/rest_tree_access.h"

#include <atomic>

#include "protocol/cloud.h"
#include "protocol/path.h"
#include "server/request_parse.h"

namespace tavrik::server::match {

using nlohmann::json;

namespace {

// Turns tree calls into HTTP requests and their answers back into results. Requests are built by
// make(), which adds the credential and the conditions; the writes share write(), where a failed
// condition is an outcome and not an error. The answer callbacks hold only the caller's `done`,
// not the access object. A watch is a Relay that passes on stream events until a last one, and its
// owner ends the stream by cancelling or dropping it. Queries become a parameter string in which
// values are JSON text, percent-encoded.
void add_param(std::string& out, std::string_view name, std::string_view value) {
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += protocol::percent_encode(value);
}

// The server's own "error" text is added when the body is a JSON object that has one; a body that
// doesn't parse leaves just the status, as in "HTTP 502", so the status is never hidden by a parse
// error.
Error status_error(const ClientResponse& r) {
    std::string message = "HTTP " + std::to_string(r.status);
    auto body = json_body(r);
    if (body.ok() && body->is_object() && body->contains("error") && (*body)["error"].is_string()) {
        message += ": " + (*body)["error"].get<std::string>();
    }
    const ErrorKind kind = r.status == 400   ? ErrorKind::invalid
                           : r.status == 401 ? ErrorKind::auth
                                             : ErrorKind::network;
    return make_error(kind, std::move(message));
}

class RestTreeAccess final : public TreeAccess {
public:
    RestTreeAccess(HttpClient& client, std::function<std::string()> credential)
        : m_client(client), m_credential(std::move(credential)) {}

    void get(const Path& path, std::function<void(Result<NodeValue>)> done) override {
        m_client.request(make("GET", path, {}, std::nullopt, {}), [done = std::move(done)](
                                                                      Result<ClientResponse> r) {
            if (!r.ok()) return done(r.error());
            if (r->status != 200) return done(status_error(*r));
            auto value = json_body(*r);
            if (!value.ok()) return done(value.error());
            // The tag returned here is what a caller passes back as `if_match` to make a later
            // write depend on this value.
            done(NodeValue{std::move(value.value()), std::string(r->header("etag"))});
        });
    }

    void put(const Path& path, json value, std::optional<std::string> if_match,
             Done done) override {
        write("PUT", path, dump_json(value), std::move(if_match), std::move(done));
    }

    void patch(const Path& path, json updates, std::optional<std::string> if_match,
               Done done) override {
        write("PATCH", path, dump_json(updates), std::move(if_match), std::move(done));
    }

    void remove(const Path& path, std::optional<std::string> if_match, Done done) override {
        write("DELETE", path, {}, std::move(if_match), std::move(done));
    }

    void patch_if(const Path& base, json updates, std::vector<WriteCondition> conditions,
                  Done done) override {
        // With no conditions this is a plain patch. The branch must come first, since the code
        // below reads conditions.front().
        if (conditions.empty())
            return write("PATCH", base, dump_json(updates), std::nullopt, std::move(done));
        // Becomes a JSON array of [path, tag] pairs in the caller's order; the first pair's tag is
        // also the one sent as the plain if-match.
        json pairs = json::array();
        for (const WriteCondition& c : conditions)
            pairs.push_back(json::array({protocol::join_path(c.path), c.etag}));
        // The plain if-match too: a tree that does not know the nodes' header refuses the
        // write rather than making it unconditionally.
        write("PATCH", base, dump_json(updates), conditions.front().etag, std::move(done),
              pairs.dump());
    }

    void query(const Path& path, const Query& query,
               std::function<void(Result<json>)> done) override {
        m_client.request(make("GET", path, {}, std::nullopt, query_string(query)),
                         [done = std::move(done)](Result<ClientResponse> r) {
                             if (!r.ok()) return done(r.error());
                             if (r->status != 200) return done(status_error(*r));
                             // A body that doesn't parse reaches the caller as the error of this
                             // result.
                             done(json_body(*r));
                         });
    }

    std::shared_ptr<TreeWatch> watch(const Path& path,
                                     std::function<void(const TreeEvent&)> on_event) override {
        auto relay = std::make_shared<Relay>();
        relay->on_event = std::move(on_event);
        StreamHandlers handlers;
        // The stream holds the relay weakly: the watcher's handle keeps it, and dropping the
        // handle ends the stream.
        std::weak_ptr<Relay> weak = relay;
        handlers.on_frame = [weak](std::string_view frame) {
            auto ev = parse_event_frame(frame);
            // Keep-alives carry no change to the tree, so they stop here along with frames that
            // don't parse.
            if (!ev.ok() || ev->event == protocol::k_event_keep_alive) return;
            if (auto r = weak.lock()) r->deliver(ev.value());
        };
        // The end of a stream is told as a "cancel" event, so the watcher learns of it the same
        // way as of a cancel from the server. After a server cancel, deliver() drops this second
        // one.
        handlers.on_end = [weak](Error) {
            if (auto r = weak.lock())
                r->deliver(TreeEvent{std::string(protocol::k_event_cancel), "/", {}});
        };
        relay->stream =
            m_client.stream(make("GET", path, {}, std::nullopt, {}), std::move(handlers));
        return relay;
    }

private:
    // Hands a stream's events to the watcher until it cancels or the stream ends.
    struct Relay final : TreeWatch {
        std::function<void(const TreeEvent&)> on_event;
        std::shared_ptr<ClientStream> stream;
        // Set by the watcher's cancel() or by the last event, and read wherever events arrive;
        // atomic because these may be different threads.
        std::atomic<bool> done{false};

        void deliver(const TreeEvent& ev) {
            if (done.load()) return;
            const bool last =
                ev.event == protocol::k_event_cancel || ev.event == protocol::k_event_auth_revoked;
            // The exchange lets one last event through even if two arrive together: the loser sees
            // true and returns.
            if (last && done.exchange(true)) return;
            on_event(ev);
        }
        void cancel() override {
            // Set before closing, so that the end of the stream brought about by close() is not
            // delivered to the watcher as a "cancel".
            done.store(true);
            if (stream) stream->close();
        }
        // There is no need to set `done` here: once the last owner is gone the handlers' weak
        // pointers no longer lock, so nothing more is delivered.
        ~Relay() override {
            if (stream) stream->close();
        }
    };

    HttpRequest make(const char* method, const Path& path, std::string body,
                     const std::optional<std::string>& if_match, const std::string& query,
                     const std::string& conditions = {}) const {
        HttpRequest req;
        req.method = method;
        req.target = protocol::rest_target(path);
        if (!query.empty()) req.target += "?" + query;
        // The credential is asked for anew on each request, so a changed token is used from the
        // next call on. An open watch keeps the one it started with.
        req.headers.push_back(
            Header{std::string(protocol::k_header_authorization), "Bearer " + m_credential()});
        // Asks for the node's tag in the answer; get() and write() read it from the "etag" header.
        req.headers.push_back(Header{std::string(protocol::k_header_etag_request), "true"});
        if (if_match)
            req.headers.push_back(Header{std::string(protocol::k_header_if_match), *if_match});
        if (!conditions.empty())
            req.headers.push_back(
                Header{std::string(protocol::k_header_if_match_nodes), conditions});
        // GET and DELETE pass an empty body and so go without a content type. Writing null still
        // has a body, the text "null".
        if (!body.empty()) req.headers.push_back(Header{"Content-Type", "application/json"});
        req.body = std::move(body);
        return req;
    }

    void write(const char* method, const Path& path, std::string body,
               std::optional<std::string> if_match, Done done, const std::string& conditions = {}) {
        m_client.request(
            make(method, path, std::move(body), if_match, {}, conditions),
            [done = std::move(done)](Result<ClientResponse> r) {
                if (!r.ok()) return done(r.error());
                // 412 means that a condition did not hold. It goes on to the parsing below,
                // because its body and tag give the node's current state.
                if (r->status != 200 && r->status != 412) return done(status_error(*r));
                auto value = json_body(*r);
                if (!value.ok()) return done(value.error());
                // On 412 `applied` is false and the value is what the tree holds now, so a caller
                // can retry from it without another read. On 200 the tag is the node's new one.
                done(WriteOutcome{r->status == 200, NodeValue{std::move(value.value()),
                                                              std::string(r->header("etag"))}});
            });
    }

    // Not owned; requests and watches go through it.
    HttpClient& m_client;
    std::function<std::string()> m_credential;
};

}  // namespace

// Unset parts are left out, and the rest follow in a fixed order. Ordering by child "t" from 15
// gives orderBy=%22t%22&startAt=15.
std::string query_string(const Query& query) {
    std::string out;
    if (query.shallow) add_param(out, protocol::k_param_shallow, "true");
    switch (query.order) {
        case Query::Order::none:
            break;
        case Query::Order::key:
            // The quotes belong to the value, which is a JSON string; add_param encodes them as
            // %22.
            add_param(out, protocol::k_param_order_by, "\"$key\"");
            break;
        case Query::Order::value:
            add_param(out, protocol::k_param_order_by, "\"$value\"");
            break;
        case Query::Order::child:
            add_param(out, protocol::k_param_order_by,
                      json(protocol::join_path(query.child)).dump());
            break;
    }
    // Bounds are dumped as JSON so that their type survives: the number 5 is sent as 5, the string
    // "5" with its quotes.
    if (query.start_at) add_param(out, protocol::k_param_start_at, query.start_at->dump());
    if (query.end_at) add_param(out, protocol::k_param_end_at, query.end_at->dump());
    if (query.equal_to) add_param(out, protocol::k_param_equal_to, query.equal_to->dump());
    if (query.limit_first)
        add_param(out, protocol::k_param_limit_to_first, std::to_string(*query.limit_first));
    if (query.limit_last)
        add_param(out, protocol::k_param_limit_to_last, std::to_string(*query.limit_last));
    return out;
}

std::unique_ptr<TreeAccess> make_rest_tree_access(HttpClient& client,
                                                  std::function<std::string()> credential) {
    return std::make_unique<RestTreeAccess>(client, std::move(credential));
}

}  // namespace tavrik::server::match
