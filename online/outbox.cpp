// The outbox: stored writes sent in order until acknowledged, reads answered with them on top,
// keyed POSTs tried again, analytics events kept until the collector has them.
#include "online/outbox.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "net/analytics.h"
#include "net/kinds.h"
#include "net/tree_path.h"
#include "platform/files/data_folder.h"
#include "protocol/cloud.h"
#include "protocol/player_record.h"

namespace tavrik::online {

namespace {

using files::MapValue;
using nlohmann::json;

// Ids of the outbox's own requests start here, far above any the client hands out.
constexpr net::RequestId k_first_own_id = net::RequestId{1} << 48;
constexpr std::string_view k_events_file = "outbox_events.bin";

// One file per user id, so writes queued by one user are not read back into another user's queue.
std::string queue_file(std::string_view uid) {
    return files::file_name_for("outbox_", uid, ".bin");
}

// An answer that leaves a request's effect unknown or says the cloud could not take it now:
// trying again later may work. Everything else the cloud said is its answer.
bool worth_retrying(int status) {
    // These count only when the result is not ok. 408 and 429 are the two 4xx codes that ask for a
    // later attempt; a 403 or 404 is final, and the entry it answers leaves the queue.
    return status == 0 || status == 408 || status == 429 || status >= 500;
}

// An answer that says nothing came back from the cloud, or that it could not serve.
bool cloud_failed(const engine::AsyncResult& r) {
    // Status 0 alone is no failure here: it needs an "error" text as well. 408 and 429 show that
    // the cloud was reached, so they don't count, though worth_retrying accepts them.
    return r.status == 0 ? !r.field("error").empty() : r.status >= 500;
}

// Whole segments are compared, so a/b is a prefix of a/b/c but not of a/bc, and equal paths are
// prefixes of each other. The size test comes first to keep std::equal inside b.
bool is_prefix(const net::PathSegments& a, const net::PathSegments& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// `from` must not exceed the path's length. The callers pass the length of a path that is_prefix
// has just accepted; for equal paths the result is empty.
net::PathSegments tail(const net::PathSegments& path, std::size_t from) {
    return net::PathSegments(path.begin() + static_cast<long>(from), path.end());
}

net::PathSegments segments_of(std::string_view path) {
    auto s = net::split_path(path);
    return s ? std::move(s).value() : net::PathSegments{};
}

// Malformed text gives a discarded value instead of an exception, so callers have to test
// is_discarded() or the expected type before using the result.
json parse(std::string_view text) {
    return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
// throw. An indent of -1 keeps the text on one line.
std::string dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Null both for a missing key and for a value that is not text. The pointer leads into `map` and
// is good only while that map lives unchanged.
const std::string* text_in(const MapValue::Map& map, std::string_view key) {
    const MapValue* v = files::find(map, key);
    return v && v->is_text() ? &v->text() : nullptr;
}

// A header with an empty value counts as no key, so http_post hands such a request on without
// retries.
bool has_key_header(const std::vector<net::HttpHeader>& headers) {
    for (const auto& h : headers)
        if (h.name == protocol::k_header_idempotency_key && !h.value.empty()) return true;
    return false;
}

// One write applied to `node`, the value at `at`: a write at or below `at` changes a part of
// it; a write above it replaces it with the part of its value that lies at `at`.
void apply_write(json& node, const net::PathSegments& at, const net::PathSegments& written,
                 const json& value) {
    // With `at` users/u1 and a write to users/u1/coins, the tail is coins and only that child of
    // `node` changes.
    if (is_prefix(at, written)) {
        net::set_in_tree(node, tail(written, at.size()), value);
    } else if (is_prefix(written, at)) {
        // With `at` users/u1/coins and a write to users/u1, the new value is searched for coins.
        // If it has none the node becomes null, because replacing the parent removes the children
        // it doesn't name.
        const json* part = net::find_in_tree(value, tail(at, written.size()));
        node = part ? *part : json();
    }
}

}  // namespace

Outbox::Outbox(engine::AsyncSink& out, files::SecureMapFiles* files, const core::Clock& clock,
               OutboxOptions options)
    : m_out(out),
      m_files(files),
      m_clock(clock),
      m_options(std::move(options)),
      m_events_backoff(m_options.retry, m_options.seed ^ 0xE7E7),
      m_next_id(k_first_own_id) {}

Outbox::~Outbox() = default;

// `inner` is kept by pointer and must outlive its use here. Apart from pump and user_id, which
// cope with its absence, the calls that are passed on need attach to have run first.
void Outbox::attach(net::CloudClient& inner) {
    m_inner = &inner;
    // Every event goes through the queue here; the client keeps none of its own.
    m_inner->set_analytics_enabled(false);
    // An owner set before attach stays. The default looks the user up at each call, so it follows
    // sign-in and sign-out.
    if (!m_owner) m_owner = [this] { return m_inner->user_id(); };
}

void Outbox::log(const std::string& line) const {
    if (m_options.log)
        m_options.log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// ---- the queues ------------------------------------------------------------------------

Outbox::Queue& Outbox::queue(const std::string& uid) {
    // Queues are made and loaded on first use. The map has already grown when the seed is
    // computed, so the first queue gets seed + 7919 and the second seed + 15838, which gives their
    // back-offs different seeds.
    auto [it, made] = m_queues.try_emplace(uid);
    Queue& q = it->second;
    if (made) q.backoff = net::Backoff(m_options.retry, m_options.seed + m_queues.size() * 7919);
    if (q.loaded) return q;
    // Set before the file is opened, so a missing or unreadable file is tried once and the queue
    // then lives on from memory.
    q.loaded = true;
    if (!m_files || uid.empty()) return q;
    auto map = m_files->load(queue_file(uid));
    if (!map) return q;  // none yet, or kept aside as unreadable by the file layer
    const MapValue* writes = files::find(*map, "writes");
    if (!writes || !writes->is_list()) return q;
    for (const MapValue& w : writes->list()) {
        if (!w.is_map()) continue;
        const std::string* op = text_in(w.map(), "op");
        const std::string* path = text_in(w.map(), "path");
        const std::string* body = text_in(w.map(), "body");
        // A damaged record is skipped alone; the records around it keep their order.
        if (!op || !path || !body || (*op != "put" && *op != "patch")) continue;
        // The callers of an earlier run are gone, so a restored write gets a fresh id to be
        // answered under.
        q.entries.push_back(Entry{*op == "put" ? Op::put : Op::patch, *path, *body, {next_id()}});
    }
    return q;
}

// Rewrites the user's whole queue after each change to its entries. An empty queue removes the
// file, so that finished writes are not loaded and sent again at the next start.
void Outbox::save(const std::string& uid, const Queue& q) {
    if (!m_files || uid.empty()) return;
    if (q.entries.empty()) {
        if (m_files->exists(queue_file(uid))) (void)m_files->remove(queue_file(uid));
        return;
    }
    MapValue::List writes;
    for (const Entry& e : q.entries) {
        MapValue::Map w;
        files::set(w, "op", e.op == Op::put ? "put" : "patch");
        files::set(w, "path", e.path);
        files::set(w, "body", e.body);
        writes.emplace_back(std::move(w));
    }
    MapValue::Map map;
    files::set(map, "writes", std::move(writes));
    if (Status saved = m_files->save(queue_file(uid), map); !saved)
        log("CLOUD: the queued writes of " + uid + " were not stored (" + saved.error().message +
            "); they are still sent");
}

// The answer waits in m_early until the next pump, so the caller holds the returned id before a
// result with that id can arrive.
net::RequestId Outbox::refuse(std::string path, std::string error) {
    const net::RequestId id = next_id();
    engine::AsyncResult r;
    r.kind = net::k_db_write;
    r.request = id;
    r.path = std::move(path);
    r.fields["error"] = std::move(error);
    m_early.push_back(std::move(r));
    return id;
}

net::RequestId Outbox::enqueue(Op op, std::string_view path, std::string body) {
    auto segments = net::split_path(path);
    if (!segments) return refuse(std::string(path), segments.error().message);
    // The owner is settled when the write is made: it stays in that user's queue even if someone
    // else signs in before it is sent.
    const std::string uid = m_owner ? m_owner() : std::string();
    if (uid.empty()) {
        log("CLOUD: a write of " + std::string(path) + " was dropped: no user to send it as");
        return refuse(std::string(path), "no signed-in user");
    }
    // The path is rebuilt from its segments so that the text comparison with waiting entries below
    // works on one spelling.
    Entry e{op, net::join_path(*segments), std::move(body), {next_id()}};
    Queue& q = queue(uid);
    if (op == Op::put) {
        // The latest waiting replacement of the same node goes, unless a write after it
        // touches that node: then the order of the two still matters.
        for (auto it = q.entries.rbegin(); it != q.entries.rend(); ++it) {
            // Walks from the newest entry back to the first one that touches this node or lies
            // above or below it, and stops there. With coins=1 in flight and coins=2 waiting, a
            // put of coins=3 replaces the 2 and leaves 1, 3.
            const auto other = segments_of(it->path);
            if (!is_prefix(other, *segments) && !is_prefix(*segments, other)) continue;
            // The last reverse position is the front of the queue, the only entry that can be in
            // flight. It must stay, since take_write_answer pops the front when its answer comes.
            const bool in_flight = q.in_flight != 0 && it == std::prev(q.entries.rend());
            if (it->path == e.path && it->op == Op::put && !in_flight) {
                // The replaced write's callers are answered together with the new one. They go in
                // front, so the new caller's id remains the last and callers.back() below returns
                // it.
                e.callers.insert(e.callers.begin(), it->callers.begin(), it->callers.end());
                q.entries.erase(std::next(it).base());
            }
            break;
        }
    }
    const net::RequestId id = e.callers.back();
    q.entries.push_back(std::move(e));
    save(uid, q);
    return id;
}

// Only the front is sent, and one at a time, which keeps the writes in order. It stays in the
// queue and in the file until answered, so a run that ends midway sends it again.
void Outbox::send_head(const std::string& uid, Queue& q) {
    if (q.in_flight != 0 || q.entries.empty() || m_clock.now_ms() < q.next_at) return;
    const Entry& head = q.entries.front();
    q.in_flight = head.op == Op::put ? m_inner->write_node(head.path, head.body)
                                     : m_inner->update_node(head.path, head.body);
    // An answer carries only the request id; this map leads back to the right queue even if the
    // user has changed meanwhile.
    m_write_flights[q.in_flight] = uid;
}

// A merged entry has several callers, and each gets a result under its own id, with the outcome of
// the write that was finally sent.
void Outbox::answer_callers(const Entry& e, bool ok, int status, const std::string& error) {
    for (net::RequestId id : e.callers) {
        engine::AsyncResult r;
        r.kind = net::k_db_write;
        r.request = id;
        r.path = e.path;
        r.ok = ok;
        r.status = status;
        if (!error.empty()) r.fields["error"] = error;
        m_out.post(std::move(r));
    }
}

// True means the result was the outbox's own and goes no further. False leaves it to the other
// handlers.
bool Outbox::take_write_answer(const engine::AsyncResult& r) {
    if (r.kind != net::k_db_write) return false;
    auto flight = m_write_flights.find(r.request);
    if (flight == m_write_flights.end()) return false;
    const std::string uid = flight->second;
    m_write_flights.erase(flight);
    Queue& q = queue(uid);
    if (q.in_flight != r.request || q.entries.empty()) return true;
    q.in_flight = 0;
    const std::string error = r.field("error");
    // The entry stays at the front with its callers unanswered, and the writes behind it wait too;
    // letting them pass could put an older value over a newer one.
    if (!r.ok && worth_retrying(r.status)) {
        q.next_at = m_clock.now_ms() + q.backoff.next_delay_ms();
        return true;
    }
    q.backoff.reset();
    // The entry leaves the queue and the file before its callers hear of it. A refused write goes
    // as well, otherwise it would hold up the whole queue.
    Entry done = std::move(q.entries.front());
    q.entries.pop_front();
    save(uid, q);
    if (!r.ok)
        log("CLOUD: the write of " + done.path + " was refused (" + std::to_string(r.status) + " " +
            error + ") and dropped");
    answer_callers(done, r.ok, r.status, error);
    return true;
}

std::size_t Outbox::pending(std::string_view uid) {
    return queue(std::string(uid)).entries.size();
}

// ---- reads: the waiting writes on top ----------------------------------------------------

void Outbox::overlay(engine::AsyncResult& r) {
    // Makes reads agree with writes the cloud hasn't acknowledged yet. If the cloud answers
    // {"coins":5} for users/u1 and a patch {"coins":7} waits there, the result becomes
    // {"coins":7}, provided users is among the overlay roots.
    const bool node = r.kind == net::k_db_read || r.kind == net::k_db_watch;
    if (!node && r.kind != net::k_db_exists) return;
    if (!r.field("error").empty() || !m_inner) return;
    auto found = m_queues.find(m_inner->user_id());
    if (found == m_queues.end() || found->second.entries.empty()) return;
    const net::PathSegments at = segments_of(r.path);
    if (at.empty() || std::find(m_options.overlay_roots.begin(), m_options.overlay_roots.end(),
                                at.front()) == m_options.overlay_roots.end())
        return;
    json value = node ? parse(r.data) : json();
    if (value.is_discarded()) return;
    // `touched` lets an answer that no waiting write concerns keep its data text exactly as it
    // came.
    bool exists = r.ok, touched = false;
    // Without the node's value, a write below it can only make it exist; one at or above it
    // says whether it does.
    auto note = [&](const net::PathSegments& written, const json& v) {
        if (is_prefix(written, at))
            exists = net::find_in_tree(v, tail(at, written.size())) != nullptr;
        else
            exists = exists || !v.is_null();
    };
    // Oldest first, with the one in flight included, so the latest write to a node decides its
    // value.
    for (const Entry& e : found->second.entries) {
        const net::PathSegments written = segments_of(e.path);
        if (!is_prefix(at, written) && !is_prefix(written, at)) continue;
        const json body = parse(e.body);
        if (body.is_discarded()) continue;
        touched = true;
        if (e.op == Op::put) {
            apply_write(value, at, written, body);
            note(written, body);
            continue;
        }
        // A patch counts as one write per key, leaving the other children alone. A key may itself
        // be a path: "a/b" in a patch of users/u1 addresses users/u1/a/b.
        for (const auto& [key, part] : body.items()) {
            net::PathSegments child = written;
            for (auto& k : segments_of(key)) child.push_back(std::move(k));
            if (!is_prefix(at, child) && !is_prefix(child, at)) continue;
            apply_write(value, at, child, part);
            note(child, part);
        }
    }
    if (!touched) return;
    if (node) {
        // A node that the waiting writes leave null is reported as not found.
        r.ok = !value.is_null();
        r.data = dump(value);
    } else {
        r.ok = exists;
    }
}

// ---- keyed POSTs -------------------------------------------------------------------------

bool Outbox::take_post_answer(const engine::AsyncResult& r) {
    if (r.kind != net::k_http) return false;
    // Matched by the inner client's request id, which changes with each attempt; the caller's own
    // id stays in the record.
    auto post = std::find_if(m_posts.begin(), m_posts.end(),
                             [&](const KeyedPost& p) { return p.in_flight == r.request; });
    if (post == m_posts.end()) return false;
    post->in_flight = 0;
    const std::int64_t now = m_clock.now_ms();
    const std::int64_t again = now + post->backoff.next_delay_ms();
    // The next attempt must start inside the window counted from the first one. With first_at
    // 1000, a window of 60000 and a retry due at 62000, the limit of 61000 is passed and the
    // caller gets the failure.
    if (!r.ok && worth_retrying(r.status) &&
        again < post->first_at + m_options.keyed_post_window_ms) {
        post->next_at = again;
        return true;
    }
    engine::AsyncResult answer = r;
    answer.request = post->caller;
    m_posts.erase(post);
    m_out.post(std::move(answer));
    return true;
}

// Each attempt repeats the same headers and body, so the idempotency key stays the same and the
// receiver can recognise a repeat.
void Outbox::retry_posts() {
    const std::int64_t now = m_clock.now_ms();
    for (KeyedPost& p : m_posts)
        if (p.in_flight == 0 && now >= p.next_at)
            p.in_flight = m_inner->http_post(p.url, p.headers, p.body);
}

// ---- analytics ---------------------------------------------------------------------------

void Outbox::load_events() {
    // Has to run before an event is added: the stored ones then stay in front, and save_events
    // doesn't overwrite them with a list that lacks them.
    if (m_events_loaded) return;
    m_events_loaded = true;
    if (!m_files) return;
    auto map = m_files->load(k_events_file);
    if (!map) return;
    const MapValue* events = files::find(*map, "events");
    if (!events || !events->is_list()) return;
    for (const MapValue& e : events->list()) {
        if (!e.is_map()) continue;
        const std::string* user = text_in(e.map(), "user");
        const std::string* body = text_in(e.map(), "event");
        if (user && body) m_events.push_back(Event{*user, *body});
    }
}

void Outbox::save_events() {
    if (!m_files) return;
    if (m_events.empty()) {
        if (m_files->exists(k_events_file)) (void)m_files->remove(k_events_file);
        return;
    }
    MapValue::List list;
    for (const Event& e : m_events) {
        MapValue::Map m;
        files::set(m, "user", e.user);
        files::set(m, "event", e.json);
        list.emplace_back(std::move(m));
    }
    MapValue::Map map;
    files::set(map, "events", std::move(list));
    if (Status saved = m_files->save(k_events_file, map); !saved)
        log("CLOUD: analytics events were not stored (" + saved.error().message + ")");
}

std::size_t Outbox::pending_events() {
    load_events();
    return m_events.size();
}

void Outbox::send_events() {
    if (m_options.analytics_url.empty() || m_events_flight != 0) return;
    load_events();
    if (m_events.empty() || m_clock.now_ms() < m_events_next_at) return;
    // One batch holds the oldest events of one user, as the collector's body names one.
    std::vector<std::string> batch;
    const std::string& user = m_events.front().user;
    for (const Event& e : m_events) {
        // Stops at the first event of another user instead of searching on, so events leave in
        // order: users a, a, b, a make batches of 2, 1 and 1.
        if (e.user != user || batch.size() == protocol::k_max_events_per_request) break;
        batch.push_back(e.json);
    }
    // log_event may append while the batch is under way. The count lets the answer remove just the
    // events that were sent, from the front.
    m_events_flight_count = batch.size();
    m_events_flight =
        m_inner->http_post(m_options.analytics_url, {{"Content-Type", "application/json"}},
                           net::analytics_batch_json(m_options.app_instance_id, user, batch));
}

bool Outbox::take_events_answer(const engine::AsyncResult& r) {
    if (r.kind != net::k_http || m_events_flight == 0 || r.request != m_events_flight) return false;
    m_events_flight = 0;
    // The events stay queued, and the next batch is built anew from the front once the delay is
    // over.
    if (!r.ok && worth_retrying(r.status)) {
        m_events_next_at = m_clock.now_ms() + m_events_backoff.next_delay_ms();
        return true;
    }
    m_events_backoff.reset();
    if (!r.ok)
        log("CLOUD: " + std::to_string(m_events_flight_count) + " analytics events were refused (" +
            std::to_string(r.status) + ") and dropped");
    const auto n = static_cast<long>(std::min(m_events_flight_count, m_events.size()));
    m_events.erase(m_events.begin(), m_events.begin() + n);
    save_events();
    return true;
}

// ---- the client's results ------------------------------------------------------------------

void Outbox::note_answer(const engine::AsyncResult& r) {
    const bool counted = r.kind == net::k_db_write || r.kind == net::k_db_read ||
                         r.kind == net::k_db_exists || r.kind == net::k_http ||
                         r.kind == net::k_remote_config || r.kind == net::k_db_watch;
    if (!counted) return;
    if (r.kind != net::k_db_watch && cloud_failed(r)) {
        // The link message is sent once per change: with away_after 3, the third failure in a row
        // posts it and the fourth doesn't. A setting below 1 works as 1.
        if (++m_failures >= std::max(1, m_options.away_after) && m_reachable) {
            m_reachable = false;
            m_out.post(engine::AsyncResult{.kind = k_cloud_link, .ok = false});
        }
        return;
    }
    m_failures = 0;
    if (m_reachable) return;
    m_reachable = true;
    // Back: whatever waits goes now rather than at the end of its back-off.
    for (auto& [uid, q] : m_queues) q.next_at = 0;
    m_events_next_at = 0;
    m_out.post(engine::AsyncResult{.kind = k_cloud_link, .ok = true});
}

void Outbox::post(engine::AsyncResult r) {
    // Comes first so that failures the handlers below keep for a retry still count for the link.
    // It may also clear next_at, which a handler must then be able to set again for its own
    // back-off.
    note_answer(r);
    if (take_write_answer(r) || take_post_answer(r) || take_events_answer(r)) return;
    overlay(r);
    m_out.post(std::move(r));
}

void Outbox::pump() {
    if (!m_inner) return;
    // Refusals go out first, then the inner client's results are handled, and only then is new
    // work sent, so an answer taken in this pump can free its queue for the next write at once.
    for (auto& r : m_early) m_out.post(std::move(r));
    m_early.clear();
    m_inner->pump();
    // Only the signed-in user's queue is sent; the others keep their writes until that user is
    // back.
    const std::string me = m_inner->user_id();
    if (!me.empty()) send_head(me, queue(me));
    send_events();
    retry_posts();
}

// ---- CloudClient -------------------------------------------------------------------------

net::RequestId Outbox::write_node(std::string_view path, std::string_view text) {
    // Checked before queueing, so the caller hears of a malformed body without a trip to the
    // cloud.
    if (parse(text).is_discarded()) return refuse(std::string(path), "not JSON");
    return enqueue(Op::put, path, std::string(text));
}

net::RequestId Outbox::update_node(std::string_view path, std::string_view text) {
    if (!parse(text).is_object())
        return refuse(std::string(path), "an update must be a JSON object");
    return enqueue(Op::patch, path, std::string(text));
}

net::RequestId Outbox::write_text(std::string_view path, std::string_view text) {
    // The text becomes a JSON string, quotes and escapes included, so it needs no JSON check.
    return enqueue(Op::put, path, dump(json(std::string(text))));
}

net::RequestId Outbox::read(std::string_view path) {
    return m_inner->read(path);
}
net::RequestId Outbox::exists(std::string_view path) {
    return m_inner->exists(path);
}
net::RequestId Outbox::watch(std::string_view path) {
    return m_inner->watch(path);
}
void Outbox::remove_all_watches() {
    m_inner->remove_all_watches();
}
net::RequestId Outbox::sign_in_anonymously() {
    return m_inner->sign_in_anonymously();
}
net::RequestId Outbox::sign_in_with_facebook(std::string_view access_token) {
    return m_inner->sign_in_with_facebook(access_token);
}
net::RequestId Outbox::link_facebook(std::string_view access_token) {
    return m_inner->link_facebook(access_token);
}
net::RequestId Outbox::unlink_facebook() {
    return m_inner->unlink_facebook();
}
void Outbox::sign_out() {
    m_inner->sign_out();
}
std::string Outbox::user_id() const {
    return m_inner ? m_inner->user_id() : std::string();
}
net::RequestId Outbox::request_id_token() {
    return m_inner->request_id_token();
}
net::RequestId Outbox::fetch_remote_config() {
    return m_inner->fetch_remote_config();
}
std::string Outbox::remote_config_string(std::string_view key) const {
    return m_inner->remote_config_string(key);
}

void Outbox::set_analytics_enabled(bool enabled) {
    // Governs only the outbox's own event queue; the inner client's analytics stay off as attach
    // left them.
    m_analytics_enabled = enabled;
}

void Outbox::log_event(std::string_view name, std::vector<net::AnalyticsParam> params) {
    if (!m_analytics_enabled || m_options.analytics_url.empty()) return;
    Result<std::string> event = net::analytics_event_json(name, params);
    if (!event) {
        log("CLOUD: analytics event " + std::string(name.substr(0, 64)) + " dropped (" +
            event.error().message + ")");
        return;
    }
    load_events();
    // The user is recorded when the event happens, so a later sign-in doesn't change whose event
    // it is.
    m_events.push_back(Event{m_owner ? m_owner() : std::string(), std::move(event).value()});
    save_events();
}

net::RequestId Outbox::request_device_token() {
    return m_inner->request_device_token();
}

net::RequestId Outbox::http_post(std::string_view url, std::vector<net::HttpHeader> headers,
                                 std::string body) {
    if (!has_key_header(headers))
        return m_inner->http_post(url, std::move(headers), std::move(body));
    KeyedPost p;
    // The caller gets an id from the outbox's own range, which stays valid while each attempt has
    // another id at the inner client. The first attempt goes out right here, not at the next pump.
    p.caller = next_id();
    p.url = std::string(url);
    p.headers = std::move(headers);
    p.body = std::move(body);
    p.first_at = m_clock.now_ms();
    p.backoff = net::Backoff(m_options.retry, m_options.seed + p.caller);
    p.in_flight = m_inner->http_post(p.url, p.headers, p.body);
    m_posts.push_back(std::move(p));
    return m_posts.back().caller;
}

net::RequestId Outbox::load_picture(std::string_view url) {
    return m_inner->load_picture(url);
}

// The owner function holds references to both objects, so they must live as long as it can be
// called. The uid in the settings comes first, which lets writes queue before sign-in is done;
// they are sent once the inner client reports that same user.
void use_outbox(GameState& gs, Outbox& outbox) {
    gs.cloud = &outbox;
    outbox.set_owner(
        [&gs, &outbox] { return gs.settings.uid.empty() ? outbox.user_id() : gs.settings.uid; });
}

}  // namespace tavrik::online
