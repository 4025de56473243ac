// REST requests on "/<path>.json": decoding, query parameters, answers and watch streams.
#include "server/tree_rest.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "protocol/cloud.h"
#include "protocol/path.h"
#include "server/request_parse.h"
#include "server/shared_stream.h"

namespace tavrik::server {

namespace {

// Bounds the nesting of a request body while it is parsed; the limit on the keys of a path is
// separate (protocol::k_max_depth).
constexpr std::size_t k_max_body_depth = 64;

HttpResponse bad(std::string_view why) {
    return HttpResponse::error(400, why);
}

// The caller must pass a path that ends in k_tree_suffix, since the suffix is cut by length
// without looking at it. Empty segments are skipped: "/a//b.json" gives the keys a and b, and
// "/.json" gives an empty path, the root.
Result<Path> decode_path(std::string_view raw) {
    raw.remove_suffix(protocol::k_tree_suffix.size());
    Path path;
    std::size_t i = 0;
    std::string key;
    while (i < raw.size()) {
        std::size_t end = raw.find('/', i);
        if (end == std::string_view::npos) end = raw.size();
        if (end > i) {
            // The split at slashes comes before decoding, so an escaped slash (%2F) does not start
            // a new level: it stays inside its key, for key_problem to judge.
            if (!percent_decode(raw.substr(i, end - i), key, false)) {
                return make_error(ErrorKind::invalid, "Invalid path: broken percent-escape");
            }
            if (const char* why = protocol::key_problem(key)) {
                return make_error(ErrorKind::invalid, std::string("Invalid path: ") + why);
            }
            // Tested before the push, so the path never grows beyond k_max_depth keys.
            if (path.size() >= protocol::k_max_depth) {
                return make_error(ErrorKind::invalid, "Invalid path: deeper than 31 keys");
            }
            path.push_back(key);
        }
        i = end + 1;
    }
    return path;
}

// The text is JSON, so a string needs its quotes: "abc" with quotes is taken, while a bare abc is
// refused. The name only serves the error message.
Result<Json> primitive_param(const std::string& name, const std::string& text) {
    auto v = parse_json(text, 1);
    if (!v.ok() || v->is_object() || v->is_array()) {
        return make_error(ErrorKind::invalid,
                          name + " must be a JSON number, string, boolean or null");
    }
    return v;
}

struct Params {
    Query query;
    bool silent = false;
    bool pretty = false;
    bool other = false;                // any query parameter a stream cannot take
    std::vector<std::string> watches;  // `watch` paths of a stream of several watches
};

// orderBy's value: "$key", "$value" or a child path, each a JSON string.
Status take_order_by(const std::string& value, Query& q) {
    auto v = parse_json(value, 1);
    if (!v.ok() || !v->is_string())
        return make_error(ErrorKind::invalid, "orderBy must be a JSON string");
    const std::string by = v->get<std::string>();
    if (by == "$key") {
        q.order = Query::Order::key;
    } else if (by == "$value") {
        q.order = Query::Order::value;
    } else if (by == "$priority") {
        // Has its own message; without this branch the text would go on to be tried as a child
        // path.
        return make_error(ErrorKind::invalid, "orderBy \"$priority\" is not supported");
    } else {
        // Ordering by a child needs at least one key, so an empty path is refused. The order is
        // set only after the split succeeds.
        if (!protocol::split_path(by, q.child) || q.child.empty())
            return make_error(ErrorKind::invalid, "orderBy names an invalid child path");
        q.order = Query::Order::child;
    }
    return Ok{};
}

// startAt, endAt and equalTo: a JSON primitive each.
Status take_bound(const std::string& name, const std::string& value, Query& q) {
    auto v = primitive_param(name, value);
    if (!v.ok()) return v.error();
    // take_query_param calls this for just these three names, so whatever is neither startAt nor
    // endAt is equalTo. A new bound needs a branch here too.
    auto& slot = name == protocol::k_param_start_at ? q.start_at
                 : name == protocol::k_param_end_at ? q.end_at
                                                    : q.equal_to;
    // A JSON null still fills the optional: equalTo=null is a bound with the value null, not a
    // missing bound.
    slot = std::move(v.value());
    return Ok{};
}

// limitToFirst and limitToLast: a whole number each.
Status take_limit(const std::string& name, const std::string& value, Query& q) {
    auto v = parse_json(value, 1);
    // The type test comes first, so get runs only on integers. 5.0 parses as a float and is
    // refused, as are 0 and 1000001; 1 and 1000000 pass.
    if (!v.ok() || !v->is_number_integer() || v->get<std::int64_t>() < 1 ||
        v->get<std::int64_t>() > 1000000) {
        return make_error(ErrorKind::invalid, name + " must be a whole number from 1 to 1000000");
    }
    auto& slot = name == protocol::k_param_limit_to_first ? q.limit_first : q.limit_last;
    slot = static_cast<std::size_t>(v->get<std::int64_t>());
    return Ok{};
}

// One parameter of a query (what a stream cannot take); `filtered` is set by the bounds and
// limits, which need an order.
Status take_query_param(const std::string& name, const std::string& value, Query& q,
                        bool& filtered) {
    if (name == protocol::k_param_shallow) {
        if (value != "true" && value != "false")
            return make_error(ErrorKind::invalid, "shallow must be true or false");
        q.shallow = value == "true";
        return Ok{};
    }
    if (name == protocol::k_param_order_by) return take_order_by(value, q);
    // shallow and orderBy have returned by now, as neither needs an order. What follows is a
    // bound, a limit or an unknown name, and the last fails anyway.
    filtered = true;
    if (name == protocol::k_param_start_at || name == protocol::k_param_end_at ||
        name == protocol::k_param_equal_to)
        return take_bound(name, value, q);
    if (name == protocol::k_param_limit_to_first || name == protocol::k_param_limit_to_last)
        return take_limit(name, value, q);
    return make_error(ErrorKind::invalid, "unknown query parameter " + name);
}

// The rules across a query's parameters.
Status check_query(const Query& q, bool filtered) {
    // These checks run once all parameters are read, so their order in the URL does not matter:
    // limitToFirst=2 may stand before orderBy.
    if (q.shallow && (filtered || q.order != Query::Order::none)) {
        return make_error(ErrorKind::invalid,
                          "Mixing 'shallow' and other query parameters is not allowed");
    }
    if (filtered && q.order == Query::Order::none) {
        return make_error(ErrorKind::invalid,
                          "orderBy must be defined when other query parameters are defined");
    }
    if (q.limit_first && q.limit_last)
        return make_error(ErrorKind::invalid, "limitToFirst and limitToLast cannot both be given");
    if (q.order == Query::Order::key) {
        // Keys are strings, so with "$key" the bound "5" passes and the number 5 is refused. The
        // loop points at the optionals, and an unset one is skipped.
        for (const auto* bound : {&q.start_at, &q.end_at, &q.equal_to}) {
            if (*bound && !(*bound)->is_string()) {
                return make_error(ErrorKind::invalid,
                                  "with orderBy \"$key\", startAt, endAt and equalTo take strings");
            }
        }
    }
    return Ok{};
}

// Sorts the fields into a query, the print flags and the watch paths, stopping at the first bad
// one. A repeated bound or limit replaces the earlier value, whereas each watch adds a path.
Result<Params> parse_params(const Fields& fields) {
    Params p;
    bool filtered = false;
    for (const auto& [name, value] : fields) {
        // These do not set other, so streams and writes accept them as well; serve_tree reads auth
        // for itself.
        if (name == protocol::k_param_auth || name == protocol::k_param_namespace ||
            name == protocol::k_param_api_key) {
            continue;
        }
        if (name == protocol::k_param_print) {
            if (value == "silent")
                p.silent = true;
            else if (value == "pretty")
                p.pretty = true;
            else
                return make_error(ErrorKind::invalid, "print must be silent or pretty");
            continue;
        }
        if (name == protocol::k_param_watch) {
            p.watches.push_back(value);
            continue;
        }
        // Reached only by the parameters of a query. Event streams and writes refuse a request
        // that has this set.
        p.other = true;
        if (auto taken = take_query_param(name, value, p.query, filtered); !taken.ok())
            return taken.error();
    }
    if (auto checked = check_query(p.query, filtered); !checked.ok()) return checked.error();
    return p;
}

// At most this many nodes in one write's conditions.
constexpr std::size_t k_max_conditions = 16;

// The nodes of an X-Tavrik-If-Match-Nodes header: [["full/path", "etag"], ...].
Result<std::vector<WriteCondition>> parse_conditions(std::string_view text) {
    const std::string what = std::string(protocol::k_header_if_match_nodes);
    auto value = parse_json(text, 3);
    if (!value.ok() || !value->is_array() || value->empty() || value->size() > k_max_conditions)
        return make_error(ErrorKind::invalid, what + " takes a list of 1 to 16 [path, ETag] pairs");
    std::vector<WriteCondition> out;
    for (const auto& pair : *value) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            return make_error(ErrorKind::invalid, what + " takes [path, ETag] pairs");
        WriteCondition c;
        const char* why = nullptr;
        // The reason stays null unless split_path fills it in, hence the fallback text.
        if (!protocol::split_path(pair[0].get<std::string>(), c.path, &why))
            return make_error(ErrorKind::invalid, what + ": " + (why ? why : "bad path"));
        c.etag = pair[1].get<std::string>();
        out.push_back(std::move(c));
    }
    return out;
}

// The type may stand anywhere in the Accept header, among other types or with parameters after it.
bool wants_stream(const HttpRequest& req) {
    return req.header("accept").find(protocol::k_event_stream_type) != std::string_view::npos;
}

// Accounts are free to make, so each holds only so many watches; the administrator is the
// operator and is not counted. One slot per path, or none at all with the 429 to answer.
std::optional<HttpResponse> take_slots(TreeService& tree, const CallerCheck& who,
                                       std::vector<WatcherPtr>& watchers) {
    // Callers who are not signed in have no uid to count under, so they pass like the
    // administrator. Returning nullopt means go ahead.
    if (who.caller.admin || !who.caller.signed_in()) return std::nullopt;
    const std::string uid = who.caller.auth->value("uid", "");
    for (auto& w : watchers) {
        w->account_slot = tree.hub().take_account_slot(uid);
        if (w->account_slot) continue;
        // All or nothing: the slots already given to earlier watchers are let go, so with three
        // paths and room for two the refused request keeps none.
        for (auto& taken : watchers) taken->account_slot.reset();
        HttpResponse refused = HttpResponse::error(429, "too many watches open for this account");
        refused.close = true;
        return refused;
    }
    return std::nullopt;
}

WatcherPtr make_watcher(TreeService& tree, Path path, const CallerCheck& who) {
    auto watcher = std::make_shared<Watcher>();
    // Must come before the move below, which leaves path without its keys.
    watcher->read_static = tree.read_is_static(path);
    watcher->path = std::move(path);
    watcher->caller = who.caller;
    watcher->expires_ms = who.expires_ms;
    return watcher;
}

// Opens the stream; when it goes, every watcher on it leaves the hub.
std::shared_ptr<EventSink> open_stream(const std::shared_ptr<Exchange>& exchange, TreeService& tree,
                                       const std::vector<WatcherPtr>& watchers) {
    // Each watcher will hold a sink made from this stream, so strong pointers in the stream's
    // closing callback could keep stream and watchers alive through each other.
    std::vector<std::weak_ptr<Watcher>> weak(watchers.begin(), watchers.end());
    // The callback keeps a bare pointer, so the tree and its hub must outlive every stream opened
    // here.
    WatchHub* hub = &tree.hub();
    return exchange->open_stream([weak = std::move(weak), hub] {
        for (const auto& each : weak)
            if (auto w = each.lock()) hub->remove(w);
    });
}

void watch(const std::shared_ptr<Exchange>& exchange, TreeService& tree, const Path& path,
           const CallerCheck& who) {
    // A single watch that may not be read gets a plain 401 before any stream opens. watch_several
    // makes no such check, because there each path gets its own cancel.
    if (!tree.can_read(who.caller, path))
        return exchange->respond(HttpResponse::error(401, "Permission denied"));
    std::vector<WatcherPtr> watchers{make_watcher(tree, path, who)};
    // Slots are taken before the stream opens, while a 429 can still be sent as an ordinary
    // response.
    if (auto refused = take_slots(tree, who, watchers))
        return exchange->respond(std::move(*refused));
    auto sink = open_stream(exchange, tree, watchers);
    // Without a sink nothing was started; the watchers end with this function, and their slots
    // with them.
    if (!sink) return;
    // The sink must be in place before start_watch, since a watch begins by sending the node as it
    // is now.
    watchers[0]->sink = std::move(sink);
    tree.start_watch(watchers[0]);
}

// Several paths below `base` on one stream (protocol/cloud.h). The rules are checked for each
// path as a watch of its own would check them: a path the caller may not read, now or after a
// write, gets its own cancel and the others go on.
void watch_several(const std::shared_ptr<Exchange>& exchange, TreeService& tree, const Path& base,
                   const std::vector<std::string>& paths, const CallerCheck& who) {
    if (paths.size() > protocol::k_max_watches_per_stream)
        return exchange->respond(bad("at most " +
                                     std::to_string(protocol::k_max_watches_per_stream) +
                                     " watch paths on one stream"));
    std::vector<WatcherPtr> watchers;
    for (const auto& text : paths) {
        Path rel;
        const char* why = nullptr;
        if (!protocol::split_path(text, rel, &why))
            return exchange->respond(
                bad(std::string("Invalid watch path: ") + (why ? why : "bad path")));
        Path path = base;
        path.insert(path.end(), rel.begin(), rel.end());
        // The limit holds for the joined path: a base of 30 keys with a watch path of 2 makes 32
        // and is refused, though each part alone would pass.
        if (path.size() > protocol::k_max_depth)
            return exchange->respond(bad("Invalid watch path: deeper than 31 keys"));
        watchers.push_back(make_watcher(tree, std::move(path), who));
    }
    if (auto refused = take_slots(tree, who, watchers))
        return exchange->respond(std::move(*refused));
    auto sink = open_stream(exchange, tree, watchers);
    if (!sink) return;
    auto shared = std::make_shared<SharedStream>(std::move(sink), watchers.size());
    // The watchers were added in the order of the watch parameters, so i is also the place of the
    // path in the request.
    for (std::size_t i = 0; i < watchers.size(); ++i) {
        watchers[i]->sink = SharedStream::path_sink(shared, i);
        watchers[i]->stream = shared;
    }
    // A loop of its own, so every watcher has its sink and shared stream before the first one
    // starts to send.
    for (const auto& w : watchers) tree.start_watch(w);
}

// A GET: an event stream (of one path or of several watches) or one read.
void serve_read(const std::shared_ptr<Exchange>& exchange, TreeService& tree, Path path,
                Params& params, const CallerCheck& who, bool want_etag) {
    const HttpRequest& req = exchange->request();
    if (wants_stream(req)) {
        if (params.other)
            return exchange->respond(bad("query parameters are not supported on event streams"));
        if (!params.watches.empty())
            return watch_several(exchange, tree, path, params.watches, who);
        return watch(exchange, tree, path, who);
    }
    if (!params.watches.empty()) return exchange->respond(bad("watch is for event streams"));
    ReadRequest read;
    read.path = std::move(path);
    read.query = std::move(params.query);
    read.want_etag = want_etag;
    read.pretty = params.pretty;
    // Set only when the header is there, so an absent header stays distinct from an empty one.
    if (req.has_header("if-none-match"))
        read.if_none_match = std::string(req.header("if-none-match"));
    // The callback holds the exchange, which keeps it alive until the read answers, whether that
    // happens at once or later on another thread.
    tree.read(who.caller, read, [exchange](ReadResult r) {
        HttpResponse out;
        out.status = r.status;
        if (!r.etag.empty()) out.headers.push_back({"ETag", r.etag});
        // A 304 keeps its status and ETag and has no body. Any other failure replaces the response
        // as a whole, and the ETag header added above goes with it.
        if (r.status == 200)
            out.body = std::move(r.body);
        else if (r.status != 304)
            out = HttpResponse::error(r.status, r.error);
        exchange->respond(std::move(out));
    });
}

// PUT, PATCH, POST (a push) and DELETE (a set to nothing).
void serve_write(const std::shared_ptr<Exchange>& exchange, TreeService& tree,
                 const std::string& method, Path path, const Params& params, const CallerCheck& who,
                 bool want_etag) {
    static constexpr std::pair<std::string_view, WriteRequest::Kind> k_writes[] = {
        {"PUT", WriteRequest::set},
        {"PATCH", WriteRequest::update},
        {"POST", WriteRequest::push},
        {"DELETE", WriteRequest::set},
    };
    const HttpRequest& req = exchange->request();
    // Names are compared exactly, which is why serve_tree puts an overriding method in upper case.
    // A method outside the table gets a 405 before its body is parsed.
    const auto kind = std::find_if(std::begin(k_writes), std::end(k_writes),
                                   [&](const auto& w) { return w.first == method; });
    if (kind == std::end(k_writes))
        return exchange->respond(HttpResponse::error(405, "method not allowed"));
    WriteRequest write;
    write.kind = kind->second;
    if (params.other || !params.watches.empty())
        return exchange->respond(bad("query parameters other than auth and print are for reads"));
    // A DELETE leaves the write's data at its default, and a body sent along with it is not looked
    // at.
    if (method != "DELETE") {
        auto data = parse_json(req.body, k_max_body_depth);
        if (!data.ok()) return exchange->respond(bad(data.error().message));
        write.data = std::move(data.value());
    }
    write.path = std::move(path);
    write.want_etag = want_etag;
    if (req.has_header("if-match")) {
        // A POST with if-match is refused outright instead of being written with the condition
        // dropped.
        if (write.kind == WriteRequest::push)
            return exchange->respond(bad("if-match does not go with POST"));
        write.if_match = std::string(req.header("if-match"));
        if (req.has_header("x-tavrik-if-match-nodes")) {
            auto conditions = parse_conditions(req.header("x-tavrik-if-match-nodes"));
            if (!conditions.ok()) return exchange->respond(bad(conditions.error().message));
            write.conditions = std::move(conditions.value());
        }
    }
    // Copied out because params refers to a local of serve_tree, which may be gone by the time the
    // write answers.
    const bool silent = params.silent;
    const bool pretty = params.pretty;
    tree.write(who.caller, std::move(write), [exchange, silent, pretty](WriteResult r) {
        HttpResponse out;
        if (r.status == 200) {
            // Silent turns a success into a 204 without a body; the ETag, if there is one, is
            // still sent.
            if (silent)
                out.status = 204;
            else
                out.body = dump_json(r.echo, pretty);
        } else if (r.status == 412 && !r.etag.empty()) {
            // A failed condition is answered with the node as it stands, not an error text, so
            // together with the ETag the client has what it needs to try again. A 412 without an
            // ETag takes the error branch below.
            out.status = 412;
            out.body = dump_json(r.current, pretty);
        } else {
            out = HttpResponse::error(r.status, r.error);
        }
        // Added after the branches because the error branch replaces the whole response; a header
        // set earlier would be lost there.
        if (!r.etag.empty()) out.headers.push_back({"ETag", r.etag});
        exchange->respond(std::move(out));
    });
}

}  // namespace

// Settles the method, decodes path and parameters, identifies the caller and only then hands over
// to serve_read or serve_write. Each failure on the way answers the exchange and returns, so no
// later step responds a second time.
void serve_tree(const std::shared_ptr<Exchange>& exchange, TreeService& tree,
                const Authenticate& authenticate) {
    const HttpRequest& req = exchange->request();
    std::string method = req.method;
    if (method == "POST") {
        // Only a POST can stand in for another method. From here on the new name alone counts: a
        // POST overridden with "patch" is served as PATCH, and one overridden with "get" as a
        // read.
        std::string_view override = req.header("x-http-method-override");
        if (!override.empty()) {
            method.assign(override);
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which a plain char may hold.
            for (auto& c : method)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // Path and parameters are checked before the credential, so a malformed request gets a 400
    // whoever sent it.
    auto path = decode_path(req.path());
    if (!path.ok()) return exchange->respond(bad(path.error().message));
    auto fields = parse_fields(req.query(), protocol::k_max_watches_per_stream + 16);
    if (!fields.ok()) return exchange->respond(bad(fields.error().message));
    auto params = parse_params(fields.value());
    if (!params.ok()) return exchange->respond(bad(params.error().message));

    // The auth parameter wins over the bearer token, and an empty one counts as absent.
    std::string credential = field(*fields, protocol::k_param_auth).value_or("");
    if (credential.empty()) credential = bearer_token(req);
    // Called even when the credential is empty, so whether a request without one may go on is for
    // authenticate to decide; a non-empty error means 401.
    const CallerCheck who = authenticate(credential);
    if (!who.error.empty()) return exchange->respond(HttpResponse::error(401, who.error));

    // Only the exact text "true" asks for an ETag.
    const bool want_etag = req.header("x-firebase-etag") == "true";
    if (method == "GET")
        return serve_read(exchange, tree, std::move(path.value()), *params, who, want_etag);
    // Everything but GET comes here, unknown methods included, and serve_write answers those with
    // the 405.
    serve_write(exchange, tree, method, std::move(path.value()), *params, who, want_etag);
}

}  // namespace tavrik::server
