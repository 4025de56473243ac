// The local push channel: device tokens, their streams and the send endpoint.
#include "server/push.h"

#include "protocol/cloud.h"
#include "server/request_parse.h"
#include "server/secrets.h"
#include "server/watch_hub.h"

namespace tavrik::server {

using nlohmann::json;

namespace {

// Registers devices, holds their event streams and delivers messages to them. The devices live in
// a map keyed by the SHA-256 digest of their token and guarded by m_mutex, with a database table
// as the lasting copy. Registering and unregistering change the map first, then append a journal
// job whose completion answers the request. A message goes to the device's open stream or waits in
// its queue until the next stream drains it. load() has to fill the map before requests are
// served.
HttpResponse fcm_error(int status, const std::string& state, const std::string& message,
                       const std::string& error_code = {}) {
    json err = {{"code", status}, {"message", message}, {"status", state}};
    // The extra code refines the status: an unknown token is answered with status NOT_FOUND and
    // errorCode UNREGISTERED.
    if (!error_code.empty()) {
        err["details"] =
            json::array({{{"@type", "type.googleapis.com/google.firebase.fcm.v1.FcmError"},
                          {"errorCode", error_code}}});
    }
    return json_response(status, {{"error", err}});
}

}  // namespace

LocalPush::LocalPush(Journal& journal, const Identity& identity, const core::Clock& clock,
                     std::string project_id, std::function<bool(std::string_view)> is_admin)
    : m_journal(journal),
      m_identity(identity),
      m_clock(clock),
      m_project(std::move(project_id)),
      m_is_admin(std::move(is_admin)) {}

LocalPush::~LocalPush() = default;

// Rebuilds the map from the table and applies the per-account bound again, so lowering the bound
// takes effect on rows stored earlier.
Status LocalPush::load() {
    Database& db = m_journal.database();
    auto st = db.exec(
        "CREATE TABLE IF NOT EXISTS push_devices (digest TEXT PRIMARY KEY, uid TEXT NOT NULL,"
        " created_ms INTEGER NOT NULL)");
    if (!st.ok()) return st;
    // The bound is copied here, so changing max_devices_per_account later has no effect.
    m_by_uid.set_bound(max_devices_per_account);
    // Row order stands in for age: add() has to see an account's oldest device first to drop the
    // right ones. With a bound of 10 and 12 stored rows for one uid, the two oldest go.
    auto rows = db.prepare("SELECT digest, uid FROM push_devices ORDER BY rowid");
    if (!rows.ok()) return rows.error();
    // Collected first and deleted after the loop, so the table is not changed while the SELECT is
    // stepping through it.
    std::vector<std::string> dropped;
    while (rows->step()) {
        const std::string digest = rows->column_text(0), uid = rows->column_text(1);
        m_devices[digest].uid = uid;
        for (auto& d : m_by_uid.add(uid, digest)) {
            m_devices.erase(d);
            dropped.push_back(std::move(d));
        }
    }
    // step() returning false ends the loop on an error as well as on the last row; the status
    // tells which.
    if (auto st2 = rows->status(); !st2.ok()) return st2;
    for (const std::string& d : dropped) {
        auto gone = db.prepare("DELETE FROM push_devices WHERE digest = ?1");
        if (!gone.ok()) return gone.error();
        if (auto r = gone->bind(1, d).run(); !r.ok()) return r;
    }
    return Ok{};
}

// Checks the message, then delivers or queues it under the lock. On each path done runs on the
// calling thread before send() returns.
void LocalPush::send(const PushMessage& message, std::function<void(Result<std::string>)> done) {
    if (!message.data.is_object())
        return done(make_error(ErrorKind::invalid, "data must be an object"));
    for (const auto& [k, v] : message.data.items()) {
        if (!v.is_string())
            return done(
                make_error(ErrorKind::invalid, "data value of \"" + k + "\" is not a string"));
    }
    // Stays empty when no device has this token, which is how the code after the lock recognises
    // an unknown one.
    std::string id;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(sha256_hex(message.token));
        if (it != m_devices.end()) {
            // The counter keeps two messages of the same millisecond apart: at 1700000000000 the
            // first two get "1700000000000-1" and "1700000000000-2". It starts again with each
            // LocalPush, so the time part is needed too.
            id = std::to_string(m_clock.now_ms()) + "-" + std::to_string(++m_next_message);
            json payload = {{"message_id", id}, {"data", message.data}};
            if (message.notification) payload["notification"] = *message.notification;
            // Shared, so the same frame can be offered to the stream and then queued without being
            // built again.
            auto frame = std::make_shared<const std::string>(
                sse_frame(protocol::k_event_push_message, dump_json(payload)));
            Device& d = it->second;
            // A sink that refuses the frame is dropped and the message waits instead, so the next
            // stream delivers it. Beyond max_waiting_messages the oldest goes: with the default of
            // 100, the 101st pushes out the first.
            if (!d.sink || !d.sink->send(frame)) {
                d.sink.reset();
                d.waiting.push_back(std::move(frame));
                while (d.waiting.size() > max_waiting_messages) d.waiting.pop_front();
            }
        }
    }
    // Outside the lock: the sender's completion may send again.
    if (id.empty()) return done(make_error(ErrorKind::not_found, "UNREGISTERED"));
    done(id);
}

bool LocalPush::handle(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    const std::string_view path = req.path();
    if (path == protocol::k_push_register) {
        do_register(exchange);
    } else if (path == protocol::k_push_unregister) {
        do_unregister(exchange);
    } else if (path == protocol::k_push_stream) {
        // The path has to be longer than prefix and suffix together, so at least one character
        // stands between them and the two cannot overlap.
        do_stream(exchange);
    } else if (path.substr(0, protocol::k_push_send_prefix.size()) ==
                   protocol::k_push_send_prefix &&
               path.size() >
                   protocol::k_push_send_prefix.size() + protocol::k_push_send_suffix.size() &&
               path.substr(path.size() - protocol::k_push_send_suffix.size()) ==
                   protocol::k_push_send_suffix) {
        do_send(exchange);
    } else {
        // Nothing has been answered at this point, so the caller is free to offer the exchange to
        // another handler.
        return false;
    }
    return true;
}

// Repeating a registration is harmless: a token that still belongs to the caller is handed back,
// and otherwise a new one is made. A new device may push out the account's oldest.
void LocalPush::do_register(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    if (req.method != "POST") return exchange->respond(HttpResponse::error(405, "POST only"));
    auto who = m_identity.verify(bearer_token(req));
    if (!who.ok()) return exchange->respond(HttpResponse::error(401, who.error().message));
    // An empty body counts as {}, since a first registration has no old token to send.
    auto body =
        parse_json(req.body.empty() ? std::string_view("{}") : std::string_view(req.body), 4);
    if (!body.ok() || !body->is_object())
        return exchange->respond(HttpResponse::error(400, "expected a JSON object"));
    const std::string old = body->value("token", std::string());
    bool still_registered = false;
    if (!old.empty()) {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(sha256_hex(old));
        // The uid has to match too, so a token registered under another account leads to a new one
        // for this caller.
        still_registered = it != m_devices.end() && it->second.uid == who->uid;
    }
    if (still_registered) return exchange->respond(json_response(200, {{"token", old}}));
    const std::string token = "push-" + random_token(32);
    // Only the digest goes into the map and the table; the token itself is kept just for the
    // reply.
    const std::string digest = sha256_hex(token);
    const std::string uid = who->uid;
    std::vector<std::string> dropped;
    std::vector<std::shared_ptr<EventSink>> closed;
    {
        std::lock_guard lock(m_mutex);
        m_devices[digest].uid = uid;
        // The index and the map change under one lock, so simultaneous registrations cannot take
        // an account past its bound.
        dropped = m_by_uid.add(uid, digest);
        for (const std::string& d : dropped) {
            auto it = m_devices.find(d);
            if (it == m_devices.end()) continue;
            // Taken out before the erase destroys the Device, so that it can be closed once the
            // lock is released. The callback given to open_stream locks m_mutex itself.
            if (it->second.sink) closed.push_back(std::move(it->second.sink));
            m_devices.erase(it);
        }
    }
    for (auto& sink : closed) sink->close();
    const std::int64_t now = m_clock.now_ms();
    JournalJob job;
    // The dropped rows are deleted in the same job that stores the new one, so the table follows
    // the change already made to the map.
    job.sql = [digest, uid, now, dropped = std::move(dropped)](Database& db) -> Status {
        for (const std::string& d : dropped) {
            auto gone = db.prepare("DELETE FROM push_devices WHERE digest = ?1");
            if (!gone.ok()) return gone.error();
            if (auto r = gone->bind(1, d).run(); !r.ok()) return r;
        }
        auto st = db.prepare(
            "INSERT OR REPLACE INTO push_devices (digest, uid, created_ms) VALUES (?1, ?2, ?3)");
        if (!st.ok()) return st.error();
        return st->bind(1, digest).bind(2, uid).bind(3, now).run();
    };
    // The reply waits for the journal, so a client receives a token only after its row was stored.
    job.done = [exchange, token](bool ok) {
        if (!ok) return exchange->respond(HttpResponse::error(500, "could not store the device"));
        exchange->respond(json_response(200, {{"token", token}}));
    };
    m_journal.append(std::move(job));
}

void LocalPush::do_unregister(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    if (req.method != "POST") return exchange->respond(HttpResponse::error(405, "POST only"));
    auto who = m_identity.verify(bearer_token(req));
    if (!who.ok()) return exchange->respond(HttpResponse::error(401, who.error().message));
    auto body = parse_json(req.body, 4);
    if (!body.ok() || !body->is_object() || !body->contains("token") ||
        !(*body)["token"].is_string()) {
        return exchange->respond(HttpResponse::error(400, "expected {\"token\"}"));
    }
    const std::string digest = sha256_hex((*body)["token"].get<std::string>());
    std::shared_ptr<EventSink> sink;
    bool registered = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(digest);
        // Another user's token gets the same 404 as an unknown one, and that device stays
        // registered.
        if (it != m_devices.end() && it->second.uid == who->uid) {
            registered = true;
            sink = std::move(it->second.sink);
            m_devices.erase(it);
            // Removed from both structures under one lock; a digest left in the index would still
            // count towards the account's bound.
            m_by_uid.remove(who->uid, digest);
        }
    }
    if (!registered) return exchange->respond(HttpResponse::error(404, "UNREGISTERED"));
    if (sink) sink->close();
    JournalJob job;
    job.sql = [digest](Database& db) -> Status {
        auto st = db.prepare("DELETE FROM push_devices WHERE digest = ?1");
        if (!st.ok()) return st.error();
        return st->bind(1, digest).run();
    };
    job.done = [exchange](bool ok) {
        if (!ok) return exchange->respond(HttpResponse::error(500, "could not forget the device"));
        exchange->respond(json_response(200, json::object()));
    };
    m_journal.append(std::move(job));
}

// Opens the stream, makes it the device's current one and hands over the waiting messages. The
// lock is released while open_stream runs, so the device is looked up again afterwards.
void LocalPush::do_stream(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    if (req.method != "GET") return exchange->respond(HttpResponse::error(405, "GET only"));
    auto fields = parse_fields(req.query());
    const std::string token = fields.ok() ? field(*fields, "token").value_or("") : std::string();
    const std::string digest = sha256_hex(token);
    bool registered = false;
    if (!token.empty()) {
        std::lock_guard lock(m_mutex);
        registered = m_devices.count(digest) != 0;
    }
    if (!registered) return exchange->respond(HttpResponse::error(404, "UNREGISTERED"));
    std::uint64_t stream_id;
    {
        std::lock_guard lock(m_mutex);
        // Taken before the stream opens because the close callback captures it.
        stream_id = ++m_next_stream;
    }
    auto sink = exchange->open_stream([this, digest, stream_id] {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(digest);
        // Clears the sink only if this stream is still the current one. When stream 2 has replaced
        // stream 1, a late close of 1 finds id 2 and leaves the newer sink alone.
        if (it != m_devices.end() && it->second.stream_id == stream_id) it->second.sink.reset();
    });
    if (!sink) return;
    std::shared_ptr<EventSink> replaced;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_devices.find(digest);
        // The device may have been unregistered, or dropped for a newer one, while the stream was
        // opening.
        if (it == m_devices.end()) {
            sink->close();
            return;
        }
        Device& d = it->second;
        // One stream per device: a reconnect takes over from the old one.
        replaced = std::move(d.sink);
        d.sink = sink;
        d.stream_id = stream_id;
        // Drained under the lock that installed the sink, so a concurrent send() cannot put a new
        // message ahead of older ones.
        while (!d.waiting.empty()) {
            sink->send(d.waiting.front());
            d.waiting.pop_front();
        }
    }
    if (replaced) replaced->close();
}

// Checks the sender's credential before parsing the body, then turns the outcome of send() into a
// reply.
void LocalPush::do_send(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    if (req.method != "POST")
        return exchange->respond(fcm_error(405, "INVALID_ARGUMENT", "POST only"));
    if (!m_is_admin(bearer_token(req))) {
        return exchange->respond(
            fcm_error(401, "UNAUTHENTICATED", "the sender's credential is missing or wrong"));
    }
    auto body = parse_json(req.body, 8);
    if (!body.ok() || !body->is_object() || !body->contains("message") ||
        !(*body)["message"].is_object()) {
        return exchange->respond(fcm_error(400, "INVALID_ARGUMENT", "expected {\"message\":{…}}"));
    }
    const json& m = (*body)["message"];
    PushMessage message;
    if (!m.contains("token") || !m["token"].is_string()) {
        return exchange->respond(fcm_error(400, "INVALID_ARGUMENT", "message.token is missing"));
    }
    message.token = m["token"].get<std::string>();
    // Copied unchecked, because send() itself rejects data that is not an object of strings.
    if (m.contains("data")) message.data = m["data"];
    if (m.contains("notification")) {
        if (!m["notification"].is_object()) {
            return exchange->respond(
                fcm_error(400, "INVALID_ARGUMENT", "message.notification is not an object"));
        }
        message.notification = m["notification"];
    }
    send(message, [this, exchange](Result<std::string> id) {
        if (!id.ok()) {
            // Only an unknown token becomes a 404, which tells the sender to forget it; other
            // failures are answered with 400.
            if (id.error().kind == ErrorKind::not_found) {
                return exchange->respond(
                    fcm_error(404, "NOT_FOUND", "Requested entity was not found.", "UNREGISTERED"));
            }
            return exchange->respond(
                fcm_error(400, "INVALID_ARGUMENT", id.error().message, "INVALID_ARGUMENT"));
        }
        exchange->respond(
            json_response(200, {{"name", "projects/" + m_project + "/messages/" + id.value()}}));
    });
}

// Copies the sinks under the lock and writes to them after it, so slow streams do not hold up
// registrations or sends.
void LocalPush::keep_alive() {
    std::vector<std::shared_ptr<EventSink>> sinks;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [digest, d] : m_devices) {
            if (d.sink) sinks.push_back(d.sink);
        }
    }
    for (auto& s : sinks) s->send(keep_alive_frame());
}

// Moves the sinks out but leaves the devices registered, so later messages wait in their queues.
void LocalPush::close_all() {
    std::vector<std::shared_ptr<EventSink>> sinks;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [digest, d] : m_devices) {
            if (d.sink) sinks.push_back(std::move(d.sink));
        }
    }
    for (auto& s : sinks) s->close();
}

std::size_t LocalPush::open_streams() const {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (const auto& [digest, d] : m_devices) n += d.sink != nullptr;
    return n;
}

}  // namespace tavrik::server
