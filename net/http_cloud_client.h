// HttpCloudClient: the CloudClient that speaks to tavrik-cloud (or the hosted services
// whose shapes it serves) over HTTP, on a transport the app pumps through pump().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "engine/async.h"
#include "net/backoff.h"
#include "net/cloud_client.h"
#include "net/credentials.h"
#include "net/http_transport.h"
#include "net/settings.h"
#include "net/tree_path.h"

namespace tavrik::net {

struct HttpCloudClientOptions {
    CloudSettings settings = default_cloud_settings();
    // Times token expiry, back-off delays and analytics batching; nullptr: the system clock.
    const core::Clock* clock = nullptr;
    // Seeds the jitter of reconnection delays.
    std::uint64_t seed = 1;
    BackoffPolicy reconnect;                         // watches and the push channel
    std::int64_t request_timeout_ms = 30000;         // every one-off request
    std::int64_t stream_idle_timeout_ms = 90000;     // a stream silent this long is reopened
    std::int64_t refresh_margin_ms = 5 * 60 * 1000;  // refresh a token this long before expiry
    std::size_t max_picture_bytes = 8u << 20;
    std::size_t max_answer_bytes = 16u << 20;
    // Every watch on one event stream (protocol/cloud.h), opened again with the whole set when
    // a watch is added, instead of a stream per watch: a browser gives a page six connections
    // per host, which a handful of watches would fill. A cloud that refuses the shape gets a
    // stream per watch from then on.
    bool share_watch_streams = false;
    // One line per call, with its category prefix; nullptr writes to stderr. No line ever
    // holds a token or an address with a token in it.
    std::function<void(const std::string&)> log;
};

class AuthSession;
class WatchStream;
class SharedWatchStream;
class PushChannel;
class Lifeline;
struct ClientContext;

class HttpCloudClient final : public CloudClient {
public:
    // transport, sink and store must outlive the client. The transport may be shared
    // (with the Facebook layer); pump() pumps it.
    HttpCloudClient(HttpTransport& transport, engine::AsyncSink& sink, CredentialStore& store,
                    HttpCloudClientOptions options = {});
    ~HttpCloudClient() override;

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
    std::string user_id() const override;
    RequestId request_id_token() override;

    RequestId fetch_remote_config() override;
    std::string remote_config_string(std::string_view key) const override;

    void set_analytics_enabled(bool enabled) override;
    void log_event(std::string_view name, std::vector<AnalyticsParam> params) override;

    RequestId request_device_token() override;

    RequestId http_post(std::string_view url, std::vector<HttpHeader> headers,
                        std::string body) override;
    RequestId load_picture(std::string_view url) override;

    // For tests and diagnostics.
    std::size_t watch_count() const;
    int watch_connections() const;  // connections opened by all current watches
    bool push_stream_open() const;
    const CloudSettings& settings() const { return m_options.settings; }

private:
    enum class TreeOp { put, patch, get, exists };
    RequestId tree_request(TreeOp op, std::string_view path, std::string body);
    void send_tree(TreeOp op, RequestId id, std::string path, std::string url_base,
                   std::string body, bool refreshed);
    void finish_tree(TreeOp op, RequestId id, const std::string& path, HttpResponse&& r);
    // Starts the next queued write once the one in flight has its answer.
    void next_write();
    void flush_analytics();
    // A failure known before anything is sent, posted at the next pump.
    RequestId fail_now(const char* kind, std::string path, std::string error,
                       std::string data = {});
    RequestId next_id() { return m_next_id++; }
    void watch_alone(RequestId id, PathSegments segments);
    // Ticks the shared streams; once the cloud refuses one, every watch moves to its own.
    void tick_shared_watches();

    HttpCloudClientOptions m_options;
    std::unique_ptr<core::SystemClock> m_system_clock;
    std::unique_ptr<ClientContext> m_ctx;
    std::unique_ptr<AuthSession> m_auth;
    std::unique_ptr<PushChannel> m_push;
    std::map<RequestId, std::unique_ptr<WatchStream>> m_watches;
    // With share_watch_streams: streams of up to protocol::k_max_watches_per_stream watches.
    std::vector<std::unique_ptr<SharedWatchStream>> m_shared_watches;
    bool m_sharing_refused = false;
    std::map<std::string, std::string> m_config;
    std::string m_config_etag;
    bool m_analytics_enabled = true;
    std::vector<std::string> m_analytics_queue;  // events as JSON text
    bool m_analytics_in_flight = false;
    // Writes go out one at a time, in the order they were made: two writes of one node sent
    // side by side could reach the tree in the other order, and the older one would win.
    std::deque<std::function<void()>> m_queued_writes;
    bool m_write_in_flight = false;
    std::unique_ptr<Lifeline> m_life;
    RequestId m_next_id = 1;
};

}  // namespace tavrik::net
