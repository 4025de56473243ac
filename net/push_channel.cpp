// Device registration and the push stream's connection cycle.
#include "net/push_channel.h"

#include <nlohmann/json.hpp>

#include "net/kinds.h"
#include "protocol/cloud.h"
#include "protocol/path.h"

namespace tavrik::net {

using nlohmann::json;

// A token remembered by the auth session is only a candidate: m_verified starts false, so it goes
// through registration once before a stream is opened with it.
PushChannel::PushChannel(ClientContext& context, AuthSession& auth, PushOptions options)
    : m_ctx(context),
      m_auth(auth),
      m_options(options),
      m_token(auth.device_token()),
      m_backoff(options.backoff, options.seed) {}

PushChannel::~PushChannel() {
    if (m_transfer) m_ctx.transport.cancel(*m_transfer);
}

void PushChannel::request_token(std::uint64_t request) {
    m_wanted = true;
    // A token already accepted in this run is answered at once, without asking the cloud again.
    if (m_verified && !m_token.empty()) {
        m_ctx.post(make_result(k_device_token, request, {}, true, m_token));
        m_posted_token = m_token;
        // Connects only if no stream is open or being opened and no reconnection is due; otherwise
        // there would be two streams, or the backoff delay would be skipped.
        if (!m_open && !m_transfer && m_reconnect_at_ms < 0) connect();
        return;
    }
    // Queued before registering, because register_device() can fail straight away and answers only
    // the requests in this list.
    m_waiters.push_back(request);
    register_device();
}

void PushChannel::fail_waiters(const std::string& error) {
    for (auto id : m_waiters) {
        auto r = make_result(k_device_token, id, {}, false);
        r.fields["error"] = error;
        m_ctx.post(std::move(r));
    }
    m_waiters.clear();
}

void PushChannel::register_device() {
    // One registration serves all waiters: on_registered() answers the whole list, including
    // requests added meanwhile.
    if (m_registering) return;
    if (!m_auth.signed_in()) {
        fail_waiters("NOT_SIGNED_IN");
        return;
    }
    m_registering = true;
    m_auth.with_token(m_life.guard([this](const TokenOutcome& t) {
        if (!t.ok || t.token.empty()) {
            m_registering = false;
            // A successful outcome with an empty token is reported as not signed in.
            fail_waiters(t.ok ? "NOT_SIGNED_IN" : t.error);
            return;
        }
        json body = json::object();
        if (!m_token.empty())
            body["token"] = m_token;  // keep the token if the cloud still knows it
        HttpRequest req;
        req.method = "POST";
        req.url = m_ctx.settings.cloud_url + std::string(protocol::k_push_register);
        req.headers.push_back({"Content-Type", "application/json"});
        req.headers.push_back({std::string(protocol::k_header_authorization), "Bearer " + t.token});
        req.body = body.dump();
        req.timeout_ms = m_ctx.request_timeout_ms;
        m_ctx.transport.start(std::move(req), m_life.guard([this](HttpResponse&& r) {
            on_registered(std::move(r));
        }));
    }));
}

void PushChannel::on_registered(HttpResponse&& response) {
    m_registering = false;
    // Without exceptions, a malformed body becomes a discarded value that is not an object, so it
    // ends in the empty-token branch below.
    json doc = json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    std::string token;
    if (response.ok() && doc.is_object() && doc.contains("token") && doc["token"].is_string())
        token = doc["token"].get<std::string>();
    if (token.empty()) {
        std::string error = answer_error(response);
        m_ctx.log("CLOUD: push registration failed (" + error + ")");
        fail_waiters(error);
        // The waiters have had their error by now, so a later success is posted with request 0.
        if (m_wanted) retry_later("registration failed");
        return;
    }
    m_token = token;
    m_verified = true;
    m_auth.set_device_token(token);
    for (auto id : m_waiters) m_ctx.post(make_result(k_device_token, id, {}, true, token));
    // With waiters 7 and 9, each gets one result and nothing is posted for request 0. With no
    // waiters, a token equal to the last posted one stays silent.
    if (m_waiters.empty() && token != m_posted_token)
        m_ctx.post(make_result(k_device_token, 0, {}, true, token));  // renewed by itself
    m_waiters.clear();
    m_posted_token = token;
    // The old stream was opened with the earlier token. A cancelled transfer never calls back, so
    // its id is cleared by hand.
    if (m_transfer) m_ctx.transport.cancel(*m_transfer);
    m_transfer.reset();
    connect();
}

void PushChannel::connect() {
    m_reconnect_at_ms = -1;
    m_open = false;
    HttpRequest req;
    req.url = m_ctx.settings.cloud_url + std::string(protocol::k_push_stream) +
              "?token=" + protocol::percent_encode(m_token);
    req.headers.push_back({"Accept", std::string(protocol::k_event_stream_type)});
    req.timeout_ms = 0;
    req.idle_timeout_ms = m_options.idle_timeout_ms;
    // The backoff is reset only here, not when an attempt starts, so repeated failures keep moving
    // through its delays.
    req.on_open = m_life.guard([this] {
        m_backoff.reset();  // the cloud took the connection
        m_open = true;
    });
    req.on_data = m_life.guard([this](std::string_view bytes) {
        if (!m_parser.feed(bytes, [this](StreamEvent&& e) { on_event(std::move(e)); })) {
            // Cancelling means on_end() won't run for this stream, so the reconnection has to be
            // scheduled here.
            if (m_transfer) m_ctx.transport.cancel(*m_transfer);
            m_transfer.reset();
            retry_later("an event larger than the limit");
        }
    });
    // Drops any half-received event of the previous stream, which would otherwise run into the
    // first bytes of the new one.
    m_parser.reset();
    m_transfer = m_ctx.transport.start(std::move(req), m_life.guard([this](HttpResponse&& r) {
        // Cleared first, because on_end() may start a new registration and the finished id must
        // not be taken for a live stream.
        m_transfer.reset();
        on_end(std::move(r));
    }));
}

std::optional<engine::AsyncResult> push_result(std::string_view data) {
    json doc = json::parse(data, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return std::nullopt;
    // A missing or non-object "data" becomes an empty object: {"message_id":"m1"} is posted as
    // k_push with "{}" and the id in its fields.
    json payload = doc.contains("data") && doc["data"].is_object() ? doc["data"] : json::object();
    auto notification = doc.find("notification");
    bool notify = notification != doc.end() && notification->is_object();
    auto r = make_result(notify ? k_push_notification : k_push, 0, {}, true,
                         payload.dump(-1, ' ', false, json::error_handler_t::replace));
    if (doc.contains("message_id") && doc["message_id"].is_string())
        r.fields["message_id"] = doc["message_id"].get<std::string>();
    if (notify) {
        for (const char* key : {"title", "body"}) {
            auto it = notification->find(key);
            if (it != notification->end() && it->is_string())
                r.fields[key] = it->get<std::string>();
        }
    }
    return r;
}

void PushChannel::on_event(StreamEvent&& event) {
    if (event.type != protocol::k_event_push_message) return;  // keep-alive and the rest
    auto r = push_result(event.data);
    if (!r) {
        m_ctx.log("CLOUD: push message that is not a JSON object dropped");
        return;
    }
    m_ctx.post(std::move(*r));
}

void PushChannel::on_end(HttpResponse&& response) {
    m_open = false;
    if (response.status == 404 || response.status == 401 || response.status == 403) {
        // The cloud no longer knows this token: ask for a new one, which is then posted.
        m_verified = false;
        // Emptied so that the registration body is {} and doesn't offer the rejected token again.
        // m_posted_token keeps its value, so a different token is recognised as a renewal.
        m_token.clear();
        register_device();
        return;
    }
    retry_later(response.error.empty() ? "stream ended" : response.error);
}

void PushChannel::retry_later(const std::string& why) {
    std::int64_t delay = m_backoff.next_delay_ms();
    // With the clock at 10000 and a delay of 2000, tick() does nothing until the clock reads
    // 12000.
    m_reconnect_at_ms = m_ctx.now_ms() + delay;
    m_ctx.log("CLOUD: push channel lost (" + why + "); reconnecting in " + std::to_string(delay) +
              " ms");
}

void PushChannel::tick() {
    if (m_reconnect_at_ms < 0 || m_ctx.now_ms() < m_reconnect_at_ms) return;
    // Cleared before acting, so the next tick() doesn't start the same attempt again while this
    // one is running.
    m_reconnect_at_ms = -1;
    // After a failed registration there is no accepted token, so that step is repeated; after a
    // lost stream the token still stands and only the connection is renewed.
    if (!m_verified || m_token.empty())
        register_device();
    else
        connect();
}

}  // namespace tavrik::net
