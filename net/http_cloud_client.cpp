// The tree, configuration, analytics and plain-HTTP operations of HttpCloudClient, and the
// frame pump that drives them and the identity, watch and push parts.
#include "net/http_cloud_client.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/random.h"
#include "net/analytics.h"
#include "net/auth_session.h"
#include "net/client_context.h"
#include "net/kinds.h"
#include "net/push_channel.h"
#include "net/shared_watch_stream.h"
#include "net/tree_path.h"
#include "net/watch_stream.h"
#include "protocol/cloud.h"
#include "protocol/path.h"

namespace tavrik::net {

using nlohmann::json;

namespace {

bool is_web_address(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// The address without its query, for results and logs (a query may carry a credential).
std::string without_query(std::string_view url) {
    // Cuts at the first "?" or "#", whichever comes first: "host/a?k=1#x" becomes "host/a". With
    // neither present, find_first_of gives npos and the whole address is kept.
    return std::string(url.substr(0, url.find_first_of("?#")));
}

// An id for this run's analytics and configuration requests when the app keeps none.
std::string make_instance_id(std::uint64_t seed, std::int64_t now) {
    // The time is mixed in so that two runs with the same seed get different ids.
    core::Random random(seed ^ static_cast<std::uint64_t>(now));
    char out[33];
    // Each half prints 16 zero-padded hex digits and a terminator, hence the size 17. The second
    // half overwrites the first one's terminator at index 16, and its own lands at index 32, the
    // last place in out.
    for (int half = 0; half < 2; ++half)
        std::snprintf(out + half * 16, 17, "%016llx",
                      static_cast<unsigned long long>(random.next_u64()));
    return std::string(out, 32);
}

// The last value is a seed that differs for each id, so streams opened from the same options do
// not share one: seed 5 gives 7924 for id 1 and 15843 for id 2.
WatchOptions watch_options(const HttpCloudClientOptions& o, RequestId id) {
    return WatchOptions{o.reconnect, o.stream_idle_timeout_ms,
                        EventStreamParser::k_default_max_event, o.seed + id * 7919};
}

// Takes TreeOp as a number and relies on its order: put and patch must be 0 and 1, and get must be
// 2. Reordering the enum would still compile but would post results under the wrong kind.
const char* tree_kind(int op) {
    switch (op) {
        case 0:
        case 1:
            return k_db_write;
        case 2:
            return k_db_read;
        default:
            return k_db_exists;
    }
}

}  // namespace

// The gaps in the options are filled first, because the context is built from them. The identity
// session needs the context, and the push channel needs both, so the order of these steps is
// fixed.
HttpCloudClient::HttpCloudClient(HttpTransport& transport, engine::AsyncSink& sink,
                                 CredentialStore& store, HttpCloudClientOptions options)
    : m_options(std::move(options)), m_life(std::make_unique<Lifeline>()) {
    // The options hold a plain pointer, so the default clock is owned by m_system_clock. A clock
    // passed in by the caller must outlive the client.
    if (!m_options.clock) {
        m_system_clock = std::make_unique<core::SystemClock>();
        m_options.clock = m_system_clock.get();
    }
    if (!m_options.log)
        m_options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    // Reads the clock, so it must come after the default clock is in place.
    if (m_options.settings.app_instance_id.empty())
        m_options.settings.app_instance_id =
            make_instance_id(m_options.seed, m_options.clock->now_ms());
    m_ctx.reset(new ClientContext{transport,
                                  sink,
                                  m_options.settings,
                                  *m_options.clock,
                                  m_options.log,
                                  m_options.request_timeout_ms,
                                  {}});
    m_auth =
        std::make_unique<AuthSession>(*m_ctx, store, m_options.refresh_margin_ms, m_options.seed);
    // The channel's seed is derived so that it differs from the one the session gets: seed 1 gives
    // 38.
    m_push = std::make_unique<PushChannel>(
        *m_ctx, *m_auth,
        PushOptions{m_options.reconnect, m_options.stream_idle_timeout_ms,
                    m_options.seed * 31 + 7});
}

HttpCloudClient::~HttpCloudClient() {
    // Streams close first; one-off requests still in flight end unobserved (their
    // callbacks are guarded by the parts' lifelines).
    m_watches.clear();
    m_shared_watches.clear();
    m_push.reset();
    // The watches, shared streams and push channel were all handed a reference to the session, so
    // it goes only after them.
    m_auth.reset();
}

// Runs once a frame and must not wait for the network. The transport goes first, so that answers
// which have arrived run their callbacks before the parts tick. The flush goes last, so that
// results posted by the steps above can leave in this same pump.
void HttpCloudClient::pump() {
    m_ctx->transport.pump();
    m_auth->tick();
    // Finished streams are removed here, after their tick has returned, and erase() supplies the
    // next iterator, because the erased one is no longer valid.
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        it->second->tick();
        if (it->second->finished())
            it = m_watches.erase(it);
        else
            ++it;
    }
    // May move watches into m_watches. As the loop above has already run, those get their first
    // tick in the next pump.
    tick_shared_watches();
    m_push->tick();
    flush_analytics();
    m_ctx->flush();
}

// ---- realtime tree --------------------------------------------------------------------

RequestId HttpCloudClient::fail_now(const char* kind, std::string path, std::string error,
                                    std::string data) {
    // A bad argument gets an id and a posted result just as a failed request does, so callers need
    // only one way to handle failure. Nothing is sent to the cloud.
    RequestId id = next_id();
    auto r = make_result(kind, id, std::move(path), false, std::move(data));
    r.fields["error"] = std::move(error);
    m_ctx->post(std::move(r));
    return id;
}

RequestId HttpCloudClient::write_node(std::string_view path, std::string_view text) {
    // Parsed only to check it. The caller's own text is what gets sent, so its spacing and number
    // formatting stay as written.
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return fail_now(k_db_write, std::string(path), "not JSON");
    return tree_request(TreeOp::put, path, std::string(text));
}

RequestId HttpCloudClient::update_node(std::string_view path, std::string_view text) {
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Text that does not parse yields a discarded value, which is not an object either, so this
    // one test refuses both broken JSON and valid JSON such as [1].
    if (!doc.is_object())
        return fail_now(k_db_write, std::string(path), "an update must be a JSON object");
    return tree_request(TreeOp::patch, path, std::string(text));
}

RequestId HttpCloudClient::write_text(std::string_view path, std::string_view text) {
    // Turns the text into a JSON string literal, quoted and escaped: a"b is sent as "a\"b".
    // Invalid UTF-8 is replaced, since dump() would otherwise throw on it.
    return tree_request(
        TreeOp::put, path,
        json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace));
}

RequestId HttpCloudClient::read(std::string_view path) {
    return tree_request(TreeOp::get, path, {});
}

RequestId HttpCloudClient::exists(std::string_view path) {
    return tree_request(TreeOp::exists, path, {});
}

// Common start of every tree operation. A path that cannot be split fails here without a request,
// and a read then carries "null" as data, as it does for a missing node. Otherwise the request is
// packed into a closure that can run now or later.
RequestId HttpCloudClient::tree_request(TreeOp op, std::string_view path, std::string body) {
    auto segments = split_path(path);
    if (!segments)
        return fail_now(tree_kind(static_cast<int>(op)), std::string(path),
                        segments.error().message, op == TreeOp::get ? "null" : "");
    RequestId id = next_id();
    auto send = [this, op, id, path = join_path(*segments),
                 url = rest_url(m_ctx->settings.cloud_url, *segments),
                 body = std::move(body)]() mutable {
        send_tree(op, id, std::move(path), std::move(url), std::move(body), false);
    };
    // Only one write is in flight at a time, so a later write cannot overtake an earlier one.
    // Reads skip the queue, so a read started after a write may be answered before that write is
    // done.
    if (op == TreeOp::put || op == TreeOp::patch) {
        if (m_write_in_flight) {
            // The caller gets its id at once, though the write goes out only when next_write()
            // reaches it.
            m_queued_writes.push_back(std::move(send));
            return id;
        }
        // Set before send(), because a send that ended immediately would clear it through
        // next_write(). Setting it afterwards would leave it on with nothing in flight, and later
        // writes would queue without end.
        m_write_in_flight = true;
    }
    send();
    return id;
}

// Called when a write has ended, whether it succeeded or not. With A in flight and B and C queued,
// A's end sends B, B's end sends C, and C's end finds the queue empty and clears the flag. The
// flag stays set during each handover, so a new write still joins the back of the queue.
void HttpCloudClient::next_write() {
    if (m_queued_writes.empty()) {
        m_write_in_flight = false;
        return;
    }
    // Taken out of the queue before it runs, so that if send() ends at once and comes back here,
    // it finds the next write and not this one again.
    auto send = std::move(m_queued_writes.front());
    m_queued_writes.pop_front();
    send();
}

// Works in two steps: get an identity token, then send the request with it. Both callbacks are
// guarded by m_life, so they do nothing once the client is gone. The refreshed flag marks the
// second attempt and keeps the retry to one.
void HttpCloudClient::send_tree(TreeOp op, RequestId id, std::string path, std::string url_base,
                                std::string body, bool refreshed) {
    auto send = m_life->guard([=, this](const TokenOutcome& t) mutable {
        if (!t.ok) {
            HttpResponse failed;
            failed.error = "no identity token (" + t.error + ")";
            // Goes through finish_tree() like any other ending, so a write without a token still
            // posts its result and lets the next write go.
            finish_tree(op, id, path, std::move(failed));
            return;
        }
        HttpRequest req;
        req.url = url_base;
        std::vector<std::string> query;
        // An empty token with an ok outcome is allowed: the request then goes out with no identity
        // parameter.
        if (!t.token.empty())
            query.push_back(std::string(protocol::k_param_auth) + "=" +
                            protocol::percent_encode(t.token));
        switch (op) {
            case TreeOp::put:
                req.method = "PUT";
                break;
            case TreeOp::patch:
                req.method = "PATCH";
                break;
            case TreeOp::get:
                req.method = "GET";
                break;
            case TreeOp::exists:
                req.method = "GET";
                // Only whether the node is null matters here, so the cloud is asked not to send
                // everything below it.
                query.push_back(std::string(protocol::k_param_shallow) + "=true");
                break;
        }
        if (op == TreeOp::put || op == TreeOp::patch) {
            // Asks the cloud not to echo the written data; finish_tree() does not read a write's
            // body.
            query.push_back(std::string(protocol::k_param_print) + "=silent");
            req.headers.push_back({"Content-Type", "application/json"});
            req.body = body;
        }
        // The first part is joined with "?" and later ones with "&", so parts a and b give "?a&b".
        for (std::size_t i = 0; i < query.size(); ++i) req.url += (i ? "&" : "?") + query[i];
        req.timeout_ms = m_options.request_timeout_ms;
        req.max_body_bytes = m_options.max_answer_bytes;
        req.max_redirects = 5;
        bool sent_token = !t.token.empty();
        m_ctx->transport.start(std::move(req), m_life->guard([=, this](HttpResponse&& r) mutable {
            // A token the cloud refuses (expired early, a clock off) is refreshed once;
            // a refusal by the rules is the answer.
            if (r.status == 401 && sent_token && !refreshed &&
                answer_error(r) != "Permission denied" && m_auth->signed_in()) {
                // The outcome is ignored on purpose: send_tree() asks for a token again, and a
                // failed refresh is reported there. It gets url_base without the query, so the new
                // token replaces the old one. A write keeps m_write_in_flight set meanwhile, so
                // the order of writes holds across the retry.
                m_auth->with_fresh_token(m_life->guard([=, this](const TokenOutcome&) mutable {
                    send_tree(op, id, path, url_base, body, true);
                }));
                return;
            }
            finish_tree(op, id, path, std::move(r));
        }));
    });
    m_auth->with_token(std::move(send));
}

// Turns an answer, or a failure to get a token, into the posted result.
void HttpCloudClient::finish_tree(TreeOp op, RequestId id, const std::string& path,
                                  HttpResponse&& r) {
    const char* kind = tree_kind(static_cast<int>(op));
    auto result = make_result(kind, id, path, false, {}, r.status);
    if (!r.ok()) {
        result.fields["error"] = answer_error(r);
        if (op == TreeOp::get) result.data = "null";
        // A 401 is left out of the log, but its error still reaches the caller in the result.
        if (r.status != 401)
            m_ctx->log("CLOUD: " + std::string(kind) + " of " + path + " failed (" +
                       result.fields["error"] + ")");
    } else if (op == TreeOp::put || op == TreeOp::patch) {
        result.ok = true;
    } else {
        json doc = json::parse(r.body, nullptr, /*allow_exceptions=*/false);
        if (doc.is_discarded()) {
            result.fields["error"] = "answer is not JSON";
            if (op == TreeOp::get) result.data = "null";
        } else {
            // For a read or an existence check, ok means that the node is there. A missing node
            // gives ok false with no "error" field, which tells it apart from a failed request.
            result.ok = !doc.is_null();
            // Written out again in compact form, so the data does not depend on the cloud's
            // spacing: { "a": 1 } becomes {"a":1}.
            if (op == TreeOp::get)
                result.data = doc.dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }
    m_ctx->post(std::move(result));
    // Follows the post, so this write's result is posted before the next write can post its own.
    // It must run on failure too, or one failed write would block the queue.
    if (op == TreeOp::put || op == TreeOp::patch) next_write();
}

// Gives the watch a stream of its own. It serves new watches as well as those handed back by a
// refused shared stream, which keep the id the caller already holds.
void HttpCloudClient::watch_alone(RequestId id, PathSegments segments) {
    m_watches.emplace(id, std::make_unique<WatchStream>(*m_ctx, *m_auth, id, std::move(segments),
                                                        watch_options(m_options, id)));
}

RequestId HttpCloudClient::watch(std::string_view path) {
    auto segments = split_path(path);
    // Reported as a cancelled watch, so a caller that handles cancellation also learns of a bad
    // path.
    if (!segments) return fail_now(k_db_watch_cancel, std::string(path), segments.error().message);
    RequestId id = next_id();
    if (!m_options.share_watch_streams || m_sharing_refused) {
        watch_alone(id, std::move(segments).value());
        return id;
    }
    // Only the newest stream is checked for room. When it is full, a new one is added at the back;
    // places freed in earlier streams are not filled again.
    if (m_shared_watches.empty() ||
        m_shared_watches.back()->size() >= protocol::k_max_watches_per_stream)
        m_shared_watches.push_back(
            std::make_unique<SharedWatchStream>(*m_ctx, *m_auth, watch_options(m_options, id)));
    m_shared_watches.back()->add(id, std::move(segments).value());
    return id;
}

void HttpCloudClient::tick_shared_watches() {
    // One refused stream is enough to give up sharing: watch() reads the same flag, so later
    // watches get their own streams too.
    for (auto& shared : m_shared_watches) {
        shared->tick();
        if (shared->refused()) m_sharing_refused = true;
    }
    if (m_sharing_refused) {
        for (auto& shared : m_shared_watches)
            for (auto& [id, segments] : shared->take_refused())
                watch_alone(id, std::move(segments));
        m_shared_watches.clear();
        return;
    }
    // A stream whose watches were all cancelled is dropped, unless it is the one new watches
    // join.
    const SharedWatchStream* joined =
        m_shared_watches.empty() ? nullptr : m_shared_watches.back().get();
    // Compares by address because erase_if moves the pointers about within the vector. Streams of
    // sizes 0, 3 and 0 become 3 and 0: the first is dropped, while the empty last one stays.
    std::erase_if(m_shared_watches, [joined](const std::unique_ptr<SharedWatchStream>& s) {
        return s->size() == 0 && s.get() != joined;
    });
}

void HttpCloudClient::remove_all_watches() {
    // Drops the streams only. If sharing was refused before, m_sharing_refused stays set and new
    // watches still get their own streams.
    m_watches.clear();
    m_shared_watches.clear();
}

std::size_t HttpCloudClient::watch_count() const {
    // A watch sits either in m_watches or in one shared stream, so adding the two counts it once.
    std::size_t n = m_watches.size();
    for (const auto& s : m_shared_watches) n += s->size();
    return n;
}

int HttpCloudClient::watch_connections() const {
    int n = 0;
    for (const auto& [id, w] : m_watches) n += w->connections();
    for (const auto& s : m_shared_watches) n += s->connections();
    return n;
}

bool HttpCloudClient::push_stream_open() const {
    return m_push->stream_open();
}

// ---- identity -------------------------------------------------------------------------

RequestId HttpCloudClient::sign_in_anonymously() {
    // As in the calls below, the id is chosen here and handed to the session, which works under
    // it, so the caller can match the answer to its call.
    RequestId id = next_id();
    m_auth->sign_in_anonymously(id);
    return id;
}

RequestId HttpCloudClient::sign_in_with_facebook(std::string_view access_token) {
    RequestId id = next_id();
    m_auth->sign_in_with_facebook(id, std::string(access_token));
    return id;
}

RequestId HttpCloudClient::link_facebook(std::string_view access_token) {
    RequestId id = next_id();
    m_auth->link_facebook(id, std::string(access_token));
    return id;
}

RequestId HttpCloudClient::unlink_facebook() {
    RequestId id = next_id();
    m_auth->unlink_facebook(id);
    return id;
}

void HttpCloudClient::sign_out() {
    m_auth->sign_out();
}

std::string HttpCloudClient::user_id() const {
    return m_auth->uid();
}

RequestId HttpCloudClient::request_id_token() {
    RequestId id = next_id();
    m_auth->request_id_token(id);
    return id;
}

// ---- remote configuration -------------------------------------------------------------

RequestId HttpCloudClient::fetch_remote_config() {
    RequestId id = next_id();
    const CloudSettings& s = m_ctx->settings;
    json body = {{"app_instance_id", s.app_instance_id},
                 {"app_id", s.app_id},
                 {"language_code", s.language_code},
                 {"sdk_version", "tavrik-net-1"}};
    HttpRequest req;
    req.method = "POST";
    req.url = m_ctx->endpoint(protocol::config_fetch_path(s.project_id));
    req.headers.push_back({"Content-Type", "application/json"});
    // Sends back the tag of the configuration held, so the cloud can answer 304 instead of sending
    // the same one again.
    if (!m_config_etag.empty()) req.headers.push_back({"If-None-Match", m_config_etag});
    req.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    req.timeout_ms = m_options.request_timeout_ms;
    req.max_body_bytes = m_options.max_answer_bytes;
    m_ctx->transport.start(std::move(req), m_life->guard([this, id](HttpResponse&& r) {
        // Parsed before the status is known. An empty or broken body, as with a 304, only gives a
        // discarded value and does not throw.
        json doc = json::parse(r.body, nullptr, /*allow_exceptions=*/false);
        std::string state;
        bool ok = false;
        if (r.status == 304) {
            ok = true;
            state = "NO_CHANGE";
        } else if (r.ok() && doc.is_object()) {
            ok = true;
            if (auto st = doc.find("state"); st != doc.end() && st->is_string())
                state = st->get<std::string>();
            // An answer that has entries but no state counts as an update. Any other state not
            // handled below, such as "NO_CHANGE" with a 200, is still a success and leaves the
            // held values and tag alone.
            if (state == "UPDATE" || (state.empty() && doc.contains("entries"))) {
                // The new entries replace the whole set, so a key missing from the answer is gone
                // afterwards. Values that are not strings are skipped.
                m_config.clear();
                if (auto e = doc.find("entries"); e != doc.end() && e->is_object())
                    for (auto& [key, value] : e->items())
                        if (value.is_string()) m_config[key] = value.get<std::string>();
                // Stored together with the values it belongs to. A newer tag beside older values
                // would make the cloud answer 304 and keep them stale.
                m_config_etag = r.header("etag");
            } else if (state == "NO_TEMPLATE" || state == "EMPTY_CONFIG") {
                m_config.clear();
                m_config_etag = r.header("etag");
            }
        }
        // Read after the update above, so the data is the value now in force, including the kept
        // one after a 304. A failed fetch posts empty data, although the earlier values remain
        // readable through remote_config_string().
        auto result = make_result(k_remote_config, id, {}, ok,
                                  ok ? remote_config_string(protocol::k_config_key) : std::string(),
                                  r.status);
        result.fields["state"] = state;
        if (!ok) {
            result.fields["error"] = answer_error(r);
            m_ctx->log("CLOUD: configuration fetch failed (" + result.fields["error"] + ")");
        }
        m_ctx->post(std::move(result));
    }));
    return id;
}

std::string HttpCloudClient::remote_config_string(std::string_view key) const {
    auto it = m_config.find(std::string(key));
    // An absent key and a key with an empty value look the same to the caller.
    return it == m_config.end() ? std::string() : it->second;
}

// ---- analytics ------------------------------------------------------------------------

void HttpCloudClient::set_analytics_enabled(bool enabled) {
    m_analytics_enabled = enabled;
    // Events still waiting are discarded, but a batch already in flight is not called back.
    if (!enabled) m_analytics_queue.clear();
}

void HttpCloudClient::log_event(std::string_view name, std::vector<AnalyticsParam> params) {
    if (!m_analytics_enabled) return;
    // The event is checked and turned into text when it is logged, so an invalid one is dropped
    // here alone and cannot spoil a batch.
    Result<std::string> event = analytics_event_json(name, params);
    if (!event) {
        m_ctx->log("CLOUD: analytics event " + std::string(name.substr(0, 64)) + " dropped (" +
                   event.error().message + ")");
        return;
    }
    m_analytics_queue.push_back(std::move(event).value());
}

// Sends one batch at a time, and events logged meanwhile wait for a later pump. If the limit were
// 25, then 60 waiting events would go out as 25, 25 and 10.
void HttpCloudClient::flush_analytics() {
    if (m_analytics_queue.empty() || m_analytics_in_flight) return;
    std::size_t n = std::min(m_analytics_queue.size(), protocol::k_max_events_per_request);
    std::vector<std::string> events(m_analytics_queue.begin(),
                                    m_analytics_queue.begin() + static_cast<long>(n));
    m_analytics_queue.erase(m_analytics_queue.begin(),
                            m_analytics_queue.begin() + static_cast<long>(n));
    HttpRequest req;
    req.method = "POST";
    req.url = m_ctx->settings.cloud_url + std::string(protocol::k_analytics_collect);
    req.headers.push_back({"Content-Type", "application/json"});
    // The user id is read when the batch is sent, so an event logged before sign-in can go out
    // under the user signed in by then.
    req.body = analytics_batch_json(m_ctx->settings.app_instance_id,
                                    m_auth->signed_in() ? m_auth->uid() : std::string(), events);
    req.timeout_ms = m_options.request_timeout_ms;
    m_analytics_in_flight = true;
    m_ctx->transport.start(std::move(req), m_life->guard([this, n](HttpResponse&& r) {
        m_analytics_in_flight = false;
        // Analytics never holds the game up: a lost batch is logged, not retried.
        if (!r.ok())
            m_ctx->log("CLOUD: " + std::to_string(n) + " analytics events lost (" +
                       answer_error(r) + ")");
    }));
}

// ---- push -----------------------------------------------------------------------------

RequestId HttpCloudClient::request_device_token() {
    RequestId id = next_id();
    m_push->request_token(id);
    return id;
}

// ---- plain HTTP -----------------------------------------------------------------------

RequestId HttpCloudClient::http_post(std::string_view url, std::vector<HttpHeader> headers,
                                     std::string body) {
    // Results carry only this shortened address, while the request below uses the full one.
    std::string shown = without_query(url);
    if (!is_web_address(url)) return fail_now(k_http, shown, "not an http:// or https:// address");
    RequestId id = next_id();
    HttpRequest req;
    req.method = "POST";
    req.url = std::string(url);
    req.headers = std::move(headers);
    req.body = std::move(body);
    req.timeout_ms = m_options.request_timeout_ms;
    req.max_body_bytes = m_options.max_answer_bytes;
    m_ctx->transport.start(std::move(req), m_life->guard([this, id, shown](HttpResponse&& r) {
        // The body is passed on even when the request failed, so the caller can read the server's
        // explanation.
        auto result = make_result(k_http, id, shown, r.ok(), std::move(r.body), r.status);
        result.fields["content_type"] = r.header("content-type");
        // Set only when the transport gives an error text. Without one, ok and the status are what
        // tell of a refusal.
        if (!r.error.empty()) result.fields["error"] = r.error;
        m_ctx->post(std::move(result));
    }));
    return id;
}

RequestId HttpCloudClient::load_picture(std::string_view url) {
    std::string address(url);
    if (!is_web_address(url))
        return fail_now(k_picture, address, "not an http:// or https:// address");
    RequestId id = next_id();
    HttpRequest req;
    req.url = address;
    req.timeout_ms = m_options.request_timeout_ms;
    req.max_body_bytes = m_options.max_picture_bytes;
    req.max_redirects = 5;
    m_ctx->transport.start(std::move(req), m_life->guard([this, id, address](HttpResponse&& r) {
        // An empty picture counts as a failure. A 200 with no body and no transport error is
        // therefore posted with ok false and the error "HTTP 200".
        bool ok = r.ok() && !r.body.empty();
        auto result = make_result(k_picture, id, address, ok,
                                  ok ? std::move(r.body) : std::string(), r.status);
        result.fields["content_type"] = r.header("content-type");
        if (!ok)
            result.fields["error"] = r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error;
        m_ctx->post(std::move(result));
    }));
    return id;
}

}  // namespace tavrik::net
