// The analytics sink: validation of collected events and their storage.
#include "server/analytics.h"

#include "protocol/cloud.h"
#include "protocol/path.h"
#include "server/request_parse.h"

namespace tavrik::server {

namespace {

// Checks a collect request as a whole and stores each of its events as one row. The path, method,
// JSON and limits are settled in handle, so nothing reaches the journal unless the entire body
// passes. The insert is a job given to the journal, and its done callback sends the answer, so 204
// goes out only when the job reports success. load creates the table those jobs write to and must
// come first. Event and param names share one rule: a letter, then letters, digits or underscores,
// with the length limited in bytes.
bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > protocol::k_max_event_name) return false;
    // The cast matters: isalpha is undefined for a negative char, which a non-ASCII byte can be.
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. "é" is C3 A9:
// C3 is counted, A9 is not, giving 1.
std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Why the collect body breaks a limit, or "" when it keeps them all.
std::string problem(const Json& body) {
    if (!body.is_object()) return "the body is not a JSON object";
    auto id = body.find("app_instance_id");
    // The type test stands before get_ref, which throws on a value of another type. The size is in
    // bytes.
    if (id == body.end() || !id->is_string() || id->get_ref<const std::string&>().empty() ||
        id->get_ref<const std::string&>().size() > 100) {
        return "app_instance_id must be a text of 1 to 100 bytes";
    }
    // user_id may be absent or empty, and both end up as NULL in the table. A JSON null is
    // refused, since it is not a string.
    if (auto user = body.find("user_id");
        user != body.end() &&
        (!user->is_string() || user->get_ref<const std::string&>().size() > 256)) {
        return "user_id must be a text of at most 256 bytes";
    }
    auto events = body.find("events");
    if (events == body.end() || !events->is_array() || events->empty())
        return "events must be a non-empty array";
    if (events->size() > protocol::k_max_events_per_request)
        return "more than 25 events in one request";
    for (const auto& e : *events) {
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string())
            return "an event without a name";
        const std::string& name = e["name"].get_ref<const std::string&>();
        if (!valid_name(name))
            return "event name \"" + name + "\" is not 1 to 40 letters, digits and _";
        auto params = e.find("params");
        if (params == e.end()) continue;
        if (!params->is_object()) return "params of \"" + name + "\" is not an object";
        if (params->size() > protocol::k_max_event_params)
            return "more than 25 params on \"" + name + "\"";
        for (const auto& [key, value] : params->items()) {
            if (!valid_name(key))
                return "param name \"" + key + "\" is not 1 to 40 letters, digits and _";
            // Params stay flat: booleans, nulls, arrays and nested objects are all refused below.
            if (value.is_string()) {
                if (characters(value.get_ref<const std::string&>()) > protocol::k_max_param_value ||
                    !protocol::valid_utf8(value.get_ref<const std::string&>())) {
                    return "value of param \"" + key + "\" is longer than 100 characters";
                }
            } else if (!value.is_number()) {
                return "value of param \"" + key + "\" is neither a text nor a number";
            }
        }
    }
    return {};
}

}  // namespace

Status Analytics::load() {
    // SQLite gives a new row an id above the largest one present, so ids follow the order of
    // arrival. The pruning in handle relies on that.
    return m_journal.database().exec(
        "CREATE TABLE IF NOT EXISTS analytics_events (id INTEGER PRIMARY KEY, received_ms INTEGER "
        "NOT NULL,"
        " app_instance_id TEXT NOT NULL, user_id TEXT, name TEXT NOT NULL, params TEXT NOT NULL)");
}

bool Analytics::handle(const std::shared_ptr<Exchange>& exchange) {
    const HttpRequest& req = exchange->request();
    if (req.path() != protocol::k_analytics_collect) return false;
    if (req.method != "POST") {
        exchange->respond(HttpResponse::error(405, "POST only"));
        return true;
    }
    auto body = parse_json(req.body, 8);
    if (!body.ok()) {
        exchange->respond(HttpResponse::error(400, body.error().message));
        return true;
    }
    if (std::string why = problem(body.value()); !why.empty()) {
        exchange->respond(HttpResponse::error(400, why));
        return true;
    }
    // Read once, so all events of a request carry the same received_ms.
    const std::int64_t now = m_clock.now_ms();
    JournalJob job;
    // The job owns the document and copies the time and the row limit, so it needs neither
    // handle's locals nor this object when it runs.
    job.sql = [doc = std::move(body.value()), now, keep = max_rows](Database& db) -> Status {
        auto st = db.prepare(
            "INSERT INTO analytics_events (received_ms, app_instance_id, user_id, name, params)"
            " VALUES (?1, ?2, ?3, ?4, ?5)");
        if (!st.ok()) return st.error();
        const std::string app = doc["app_instance_id"].get<std::string>();
        const std::string user =
            doc.contains("user_id") ? doc["user_id"].get<std::string>() : std::string();
        for (const auto& e : doc["events"]) {
            // One statement serves all events, so each parameter is bound again every time round,
            // the user id to NULL if there is none.
            st->bind(1, now).bind(2, app);
            if (user.empty())
                st->bind_null(3);
            else
                st->bind(3, user);
            st->bind(4, e["name"].get<std::string>())
                .bind(5, dump_json(e.value("params", Json::object())));
            if (auto r = st->run(); !r.ok()) return r;
        }
        // With a largest id of 1000250 and a limit of 1000000, rows with ids up to 250 go. Gaps in
        // the ids would leave fewer rows than the limit, never more.
        auto old = db.prepare(
            "DELETE FROM analytics_events WHERE id <= (SELECT MAX(id) FROM analytics_events) - ?1");
        if (!old.ok()) return old.error();
        return old->bind(1, keep).run();
    };
    job.done = [exchange](bool ok) {
        if (!ok) return exchange->respond(HttpResponse::error(500, "could not store the events"));
        HttpResponse r;
        r.status = 204;
        exchange->respond(std::move(r));
    };
    m_journal.append(std::move(job));
    return true;
}

}  // namespace tavrik::server
