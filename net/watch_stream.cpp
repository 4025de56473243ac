// The watch's connection cycle: connect with a token, read events into the node copy,
// post changes, and reconnect on every kind of loss.
#include "net/watch_stream.h"

#include "net/kinds.h"
#include "protocol/cloud.h"
#include "protocol/path.h"

namespace tavrik::net {

// Moves one watch between four states: connecting until the first put, open after it, waiting
// after a loss, and finished after a cancel. connect() gets a token and opens the connection,
// which reports back through on_event() and on_end(); losses go to retry_later(), and tick()
// starts the next attempt. The constructor connects from its body, once the members connect() uses
// exist.
WatchStream::WatchStream(ClientContext& context, AuthSession& auth, std::uint64_t request,
                         PathSegments segments, WatchOptions options)
    : m_ctx(context),
      m_auth(auth),
      m_node(context, request, std::move(segments)),
      m_options(options),
      m_connection(
          context, options.idle_timeout_ms, options.max_event_bytes,
          [this](StreamEvent&& e) { on_event(std::move(e)); },
          [this](HttpResponse&& r) { on_end(std::move(r)); }),
      m_backoff(options.backoff, options.seed) {
    connect(false);
}

WatchStream::~WatchStream() = default;

// There is no timer here, so the owner has to keep calling this: a loss at 10000 ms with a delay
// of 500 reconnects at the first tick from 10500 on.
void WatchStream::tick() {
    if (m_state == State::waiting && m_ctx.now_ms() >= m_reconnect_at_ms) connect(false);
}

void WatchStream::connect(bool fresh_token) {
    m_state = State::connecting;
    auto go = m_life.guard([this](const TokenOutcome& t) {
        // The token may come after the state has moved on; opening a stream then would revive a
        // watch that is waiting or finished.
        if (m_state != State::connecting) return;
        if (!t.ok) {
            retry_later("no token: " + t.error);
            return;
        }
        std::string url = rest_url(m_ctx.settings.cloud_url, m_node.segments());
        // An empty token with ok set means connecting without the auth parameter.
        if (!t.token.empty())
            url +=
                "?" + std::string(protocol::k_param_auth) + "=" + protocol::percent_encode(t.token);
        m_node.restart(true);  // the first node of every connection is posted
        m_connection.open(std::move(url));
    });
    if (fresh_token)
        m_auth.with_fresh_token(std::move(go));
    else
        m_auth.with_token(std::move(go));
}

void WatchStream::on_event(StreamEvent&& event) {
    // Drops events from a stream already given up, which would otherwise still change the copy and
    // post.
    if (m_state == State::finished || m_state == State::waiting) return;
    if (event.type == protocol::k_event_put || event.type == protocol::k_event_patch) {
        switch (m_node.take(event)) {
            case WatchedNode::Taken::bad:
                // The copy can no longer be trusted; a new connection brings the whole node.
                m_connection.close();
                retry_later("a bad event");
                return;
            case WatchedNode::Taken::first:
                // Reset only by a first put, not by a mere connection, so a server that accepts
                // and then drops still meets growing delays and no repeated token refresh.
                m_auth_retried = false;
                m_state = State::open;
                m_backoff.reset();
                return;
            default:
                return;
        }
    } else if (event.type == protocol::k_event_cancel) {
        end_with_cancel("Permission denied");
    } else if (event.type == protocol::k_event_auth_revoked) {
        // Reconnects at once, without a back-off delay.
        m_connection.close();
        connect(true);
    }
    // keep-alive and unknown events change nothing.
}

void WatchStream::end_with_cancel(const std::string& why) {
    m_connection.close();
    m_state = State::finished;
    m_node.post_cancel(why);
}

void WatchStream::on_end(HttpResponse&& response) {
    if (m_state == State::finished) return;
    if (response.status == 401 || response.status == 403) {
        std::string error = answer_error(response);
        // A refused token gets one refresh; a refusal by the rules ends the watch.
        if (error != "Permission denied" && m_auth.signed_in() && !m_auth_retried) {
            // Set before reconnecting, so a second refusal without a put in between ends the watch
            // with the server's error.
            m_auth_retried = true;
            connect(true);
            return;
        }
        end_with_cancel(error);
        return;
    }
    // A stream that ends without an error, say with status 200, still counts as a loss.
    std::string why = response.error.empty()
                          ? "stream ended (HTTP " + std::to_string(response.status) + ")"
                          : response.error;
    retry_later(why);
}

void WatchStream::retry_later(const std::string& why) {
    m_state = State::waiting;
    // Asked once per loss, as each call may advance the back-off; the log shows the same delay.
    std::int64_t delay = m_backoff.next_delay_ms();
    m_reconnect_at_ms = m_ctx.now_ms() + delay;
    m_ctx.log("CLOUD: watch of " + m_node.path() + " lost (" + why + "); reconnecting in " +
              std::to_string(delay) + " ms");
}

}  // namespace tavrik::net
