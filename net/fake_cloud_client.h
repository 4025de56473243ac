// FakeCloudClient: the CloudClient of screen tests. An in-memory tree with live watches,
// scripted sign-in, configuration, HTTP answers, pictures and push messages, and a record
// of what the game sent, all without a server.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/async.h"
#include "net/cloud_client.h"
#include "net/kinds.h"

namespace tavrik::net {

// Every operation behaves as HttpCloudClient's would and posts the same kinds and fields,
// from pump(), `latency` pumps after it was started (0: at the next pump). Nothing checks
// access rules: what a test writes is written.
class FakeCloudClient final : public CloudClient {
public:
    explicit FakeCloudClient(engine::AsyncSink& sink);
    ~FakeCloudClient() override;

    void pump() override;

    RequestId write_node(std::string_view path, std::string_view json) override;
    RequestId update_node(std::string_view path, std::string_view json) override;
    RequestId write_text(std::string_view path, std::string_view text) override;
    RequestId read(std::string_view path) override;
    RequestId exists(std::string_view path) override;
    RequestId watch(std::string_view path) override;
    void remove_all_watches() override;

    RequestId sign_in_anonymously() override;
    RequestId sign_in_with_facebook(std::string_view access_token) override;
    RequestId link_facebook(std::string_view access_token) override;
    RequestId unlink_facebook() override;
    void sign_out() override;
    std::string user_id() const override { return m_uid; }
    RequestId request_id_token() override;

    RequestId fetch_remote_config() override;
    std::string remote_config_string(std::string_view key) const override;

    void set_analytics_enabled(bool enabled) override { m_analytics = enabled; }
    void log_event(std::string_view name, std::vector<AnalyticsParam> params) override;

    RequestId request_device_token() override;

    RequestId http_post(std::string_view url, std::vector<HttpHeader> headers,
                        std::string body) override;
    RequestId load_picture(std::string_view url) override;

    // ---- script -----------------------------------------------------------------------
    // Results of operations started from now on wait this many extra pumps.
    void set_latency(int pumps) { m_latency = pumps < 0 ? 0 : pumps; }
    // While offline every operation fails as a lost connection would (status 0).
    void set_offline(bool offline) { m_offline = offline; }
    // The next operation whose result has this kind fails with the error and the status (by
    // default 401 for tree kinds, as a rules refusal would, and 400 for the others; 0 as a
    // lost connection).
    void fail_next(std::string kind, std::string error = "Permission denied", int status = -1);

    // The uid the next anonymous sign-up creates (default "fake-uid-1", "fake-uid-2", …).
    void set_next_anonymous_uid(std::string uid) { m_next_anonymous_uid = std::move(uid); }
    // A Facebook account: sign-in with the token signs in as uid (made on first sign-in
    // when "" ), and linking it to another user fails as already linked.
    void add_facebook_account(std::string access_token, std::string uid = {});
    // Signs a user in at once, as a stored credential would at start-up.
    void set_signed_in(std::string uid) { m_uid = std::move(uid); }

    // The tree as another device or the matchmaking side changes it: watches see it.
    void set_node(std::string_view path, std::string_view json);
    // The node as JSON text, "null" when missing.
    std::string node(std::string_view path) const;
    // The cloud stops every watch at or below path (k_db_watch_cancel).
    void cancel_watches(std::string_view path);

    void set_remote_config(std::string key, std::string value);
    void set_http_answer(std::string url, int status, std::string body);
    void set_picture(std::string url, std::string bytes);
    // A push message arrives (k_push, or k_push_notification when title is set).
    void deliver_push(std::string data_json, std::string title = {}, std::string body = {});

    // ---- record -----------------------------------------------------------------------
    struct LoggedEvent {
        std::string name;
        std::vector<AnalyticsParam> params;
    };
    struct SentPost {
        std::string url;
        std::vector<HttpHeader> headers;
        std::string body;
    };
    struct SentWrite {
        std::string kind;  // "put" or "patch"
        std::string path;
        std::string json;
    };
    const std::vector<LoggedEvent>& events() const { return m_events; }
    const std::vector<SentPost>& posts() const { return m_posts; }
    const std::vector<SentWrite>& writes() const { return m_writes; }
    std::size_t watch_count() const { return m_watch_paths.size(); }
    const std::string& device_token() const { return m_device_token; }

private:
    struct Impl;
    void queue(engine::AsyncResult result);
    bool take_failure(const char* kind, engine::AsyncResult& result);
    RequestId write(const char* how, std::string_view path, std::string_view json);
    void notify_watches();
    std::string sign_in_as(const std::string& uid);

    engine::AsyncSink& m_sink;
    std::unique_ptr<Impl> m;
    std::map<RequestId, std::string> m_watch_paths;             // id -> normal path
    std::map<RequestId, std::string> m_watch_last;              // id -> node text last posted
    std::deque<std::pair<int, engine::AsyncResult>> m_queue;    // pumps left, result
    std::map<std::string, std::pair<std::string, int>> m_fail;  // kind -> error, status
    std::map<std::string, std::string> m_facebook;              // token -> uid
    std::map<std::string, std::string> m_config_remote, m_config;
    std::map<std::string, std::pair<int, std::string>> m_http;
    std::map<std::string, std::string> m_pictures;
    std::vector<LoggedEvent> m_events;
    std::vector<SentPost> m_posts;
    std::vector<SentWrite> m_writes;
    std::string m_uid;
    std::string m_provider;
    std::string m_next_anonymous_uid;
    std::string m_device_token;
    int m_uid_counter = 0;
    int m_latency = 0;
    bool m_offline = false;
    bool m_analytics = true;
    RequestId m_next_id = 1;
};

}  // namespace tavrik::net
