// PushChannel: the desktop's push service. Registers this device with the cloud for a
// device token, then holds the cloud's push stream open and posts every message that
// arrives on it. Internal to net/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/auth_session.h"
#include "net/backoff.h"
#include "net/client_context.h"
#include "net/event_stream.h"

namespace tavrik::net {

struct PushOptions {
    BackoffPolicy backoff;
    std::int64_t idle_timeout_ms = 90000;
    std::uint64_t seed = 2;
};

// What one push message (the data of a "message" event on the push stream) is posted as:
// k_push with the message's "data" object as JSON text, or k_push_notification when it has a
// "notification" (its "title" and "body" in fields), "message_id" in fields either way.
// Nothing for data that is not a JSON object.
std::optional<engine::AsyncResult> push_result(std::string_view data);

class PushChannel {
public:
    PushChannel(ClientContext& context, AuthSession& auth, PushOptions options);
    ~PushChannel();
    PushChannel(const PushChannel&) = delete;
    PushChannel& operator=(const PushChannel&) = delete;

    // Posts k_device_token for `request` once a token is known, registering first when
    // needed, and opens the stream. A token issued later (the cloud forgot the old one)
    // is posted with request 0.
    void request_token(std::uint64_t request);
    void tick();

    bool stream_open() const { return m_open; }

private:
    void register_device();
    void on_registered(HttpResponse&& response);
    void connect();
    void on_event(StreamEvent&& event);
    void on_end(HttpResponse&& response);
    void retry_later(const std::string& why);
    void fail_waiters(const std::string& error);

    ClientContext& m_ctx;
    AuthSession& m_auth;
    PushOptions m_options;
    Lifeline m_life;

    std::string m_token;         // the current device token, "" before registration
    std::string m_posted_token;  // the token last posted, to post renewals once
    bool m_registering = false;
    bool m_verified = false;  // the cloud accepted m_token in this run
    std::vector<std::uint64_t> m_waiters;

    bool m_wanted = false;  // the game asked for the channel
    bool m_open = false;
    std::optional<TransferId> m_transfer;
    EventStreamParser m_parser;
    Backoff m_backoff;
    std::int64_t m_reconnect_at_ms = -1;  // -1: no reconnection due
};

}  // namespace tavrik::net
