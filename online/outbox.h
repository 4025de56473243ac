// Outbox: the one way the game's writes reach the cloud. Every write (a node, a text, a merge,
// an analytics event) is stored on the device before it is sent, sent in order, retried with
// back-off until the cloud acknowledges it and sent only with its own user's credentials;
// reads of game nodes that come back while writes wait are answered with those writes on top. It
// stands between the game and the cloud client as a CloudClient itself, so every writer keeps its
// shape, and it sees the client's results first, as the client's sink.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "engine/async.h"
#include "net/backoff.h"
#include "net/cloud_client.h"
#include "platform/files/secure_map.h"
#include "state/game_state.h"

namespace tavrik::online {

// Posted when the cloud goes away (ok false: requests keep failing for want of an answer or
// with 5xx) and when it answers again (ok true). Nothing else rides on it.
inline constexpr char k_cloud_link[] = "cloud_link";

struct OutboxOptions {
    // Delays between tries of a write, an event batch or a keyed POST.
    net::BackoffPolicy retry{500, 30000, 2.0};
    // A POST that carries an Idempotency-Key is sent again after a failure that leaves its
    // effect unknown (no answer, 408, 429, 5xx) until this long after its first try; the
    // last answer is then the caller's.
    std::int64_t keyed_post_window_ms = 20000;
    // Where analytics events go ("" drops them) and the install's id they are sent with
    // (set_analytics can set both later).
    std::string analytics_url;
    std::string app_instance_id;
    // The roots of the tree whose reads get the waiting writes on top. A profile read is left
    // as the cloud answered it: the sign-in compares its timestamp with the device's, and the
    // cloud refuses a profile older than its own, so a waiting one may never land.
    std::vector<std::string> overlay_roots{"games"};
    // Failed answers in a row after which the cloud counts as away.
    int away_after = 2;
    std::uint64_t seed = 1;
    // One line per dropped or refused write ("CLOUD: …"); null writes to stderr.
    std::function<void(const std::string&)> log;
};

// Writes are kept per user in "outbox_<uid>.bin" (sealed like every store) and events in
// "outbox_events.bin". A write is sent only while the client is signed in as the user it was
// made for (set_owner says who that is), one at a time, the next once the one before has its
// answer. The answers:
//  - acknowledged: the write leaves the queue and the caller gets its k_db_write, ok;
//  - no answer, 408, 429 or 5xx: tried again after a back-off (and at once when the cloud
//    answers again after being away);
//  - any other refusal (401 after the client's own refresh, 400, 403, 404, 413): dropped and
//    logged, never tried again, and the caller gets its k_db_write, not ok.
// A write that replaces a node supersedes an earlier one of the same path still waiting,
// unless a write in between touches that node; the caller of each gets the answer.
//
// Request ids of writes and keyed POSTs are the outbox's own (never equal to the client's);
// every other call goes to the client and keeps its id. All calls belong to the game's
// thread, and so must the client's results.
class Outbox final : public net::CloudClient, public engine::AsyncSink {
public:
    // `out` (the runtime) receives every result; `files` keeps the queues (null: memory only).
    // Both, and the clock, must outlive the outbox.
    Outbox(engine::AsyncSink& out, files::SecureMapFiles* files, const core::Clock& clock,
           OutboxOptions options = {});
    ~Outbox() override;

    // The client that sends. It must post its results into this outbox. Set once, before use.
    void attach(net::CloudClient& inner);
    // Whose writes are made now; default: the client's signed-in user.
    void set_owner(std::function<std::string()> owner) { m_owner = std::move(owner); }
    void set_analytics(std::string url, std::string app_instance_id) {
        m_options.analytics_url = std::move(url);
        m_options.app_instance_id = std::move(app_instance_id);
    }

    // The client's results: writes and keyed POSTs of the outbox are taken here, reads get the
    // waiting writes on top, everything goes on to `out`.
    void post(engine::AsyncResult result) override;

    void pump() override;

    net::RequestId write_node(std::string_view path, std::string_view json) override;
    net::RequestId update_node(std::string_view path, std::string_view json) override;
    net::RequestId write_text(std::string_view path, std::string_view text) override;
    net::RequestId read(std::string_view path) override;
    net::RequestId exists(std::string_view path) override;
    net::RequestId watch(std::string_view path) override;
    void remove_all_watches() override;

    net::RequestId sign_in_anonymously() override;
    net::RequestId sign_in_with_facebook(std::string_view access_token) override;
    net::RequestId link_facebook(std::string_view access_token) override;
    net::RequestId unlink_facebook() override;
    void sign_out() override;
    std::string user_id() const override;
    net::RequestId request_id_token() override;

    net::RequestId fetch_remote_config() override;
    std::string remote_config_string(std::string_view key) const override;

    void set_analytics_enabled(bool enabled) override;
    void log_event(std::string_view name, std::vector<net::AnalyticsParam> params) override;

    net::RequestId request_device_token() override;

    net::RequestId http_post(std::string_view url, std::vector<net::HttpHeader> headers,
                             std::string body) override;
    net::RequestId load_picture(std::string_view url) override;

    // False while the cloud is away (see k_cloud_link).
    bool reachable() const override { return m_reachable; }
    // Writes still waiting for `uid` (its file read first), and events waiting.
    std::size_t pending(std::string_view uid);
    std::size_t pending_events();
    // Keyed POSTs still being tried (their answer is not yet the caller's).
    std::size_t keyed_posts() const { return m_posts.size(); }

private:
    enum class Op { put, patch };
    struct Entry {
        Op op = Op::put;
        std::string path;  // normal form
        std::string body;  // JSON text
        // The callers' ids this entry answers: its own, and those of writes it superseded.
        std::vector<net::RequestId> callers;
    };
    struct Queue {
        bool loaded = false;
        std::deque<Entry> entries;
        net::RequestId in_flight = 0;  // the client's id of the head's send; 0 when none
        std::int64_t next_at = 0;
        net::Backoff backoff;
    };
    struct Event {
        std::string user;
        std::string json;
    };
    struct KeyedPost {
        net::RequestId caller = 0;
        std::string url;
        std::vector<net::HttpHeader> headers;
        std::string body;
        std::int64_t first_at = 0, next_at = 0;
        net::RequestId in_flight = 0;
        net::Backoff backoff;
    };

    net::RequestId enqueue(Op op, std::string_view path, std::string body);
    Queue& queue(const std::string& uid);
    void save(const std::string& uid, const Queue& q);
    void send_head(const std::string& uid, Queue& q);
    bool take_write_answer(const engine::AsyncResult& r);
    bool take_post_answer(const engine::AsyncResult& r);
    bool take_events_answer(const engine::AsyncResult& r);
    void load_events();
    void save_events();
    void send_events();
    void retry_posts();
    void overlay(engine::AsyncResult& r);
    void note_answer(const engine::AsyncResult& r);
    void answer_callers(const Entry& e, bool ok, int status, const std::string& error);
    // A failure known before anything is sent, posted at the next pump.
    net::RequestId refuse(std::string path, std::string error);
    void log(const std::string& line) const;
    net::RequestId next_id() { return m_next_id++; }

    engine::AsyncSink& m_out;
    files::SecureMapFiles* m_files;
    const core::Clock& m_clock;
    OutboxOptions m_options;
    net::CloudClient* m_inner = nullptr;
    std::function<std::string()> m_owner;

    std::map<std::string, Queue> m_queues;
    std::map<net::RequestId, std::string> m_write_flights;  // client id -> queue's uid
    std::vector<KeyedPost> m_posts;
    std::deque<Event> m_events;
    bool m_events_loaded = false;
    bool m_analytics_enabled = true;
    net::RequestId m_events_flight = 0;
    std::size_t m_events_flight_count = 0;
    std::int64_t m_events_next_at = 0;
    net::Backoff m_events_backoff;
    std::vector<engine::AsyncResult> m_early;  // refusals waiting for the next pump

    bool m_reachable = true;
    int m_failures = 0;
    net::RequestId m_next_id;
};

// Makes the outbox the state's cloud client: the game's writes go through it, made for the user
// the settings name (the signed-in user until a sign-in has named one).
void use_outbox(GameState& gs, Outbox& outbox);

}  // namespace tavrik::online
