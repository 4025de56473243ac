// The watch's connection cycle: connect with a token, read events into the node copy,
// post changes, and reconnect on every kind of loss.
#include "net/watch_stream.h"

#include "net/kinds.h"
#include "protocol/cloud.h"
#include "protocol/path.h"

namespace tavrik::net {

WatchStream::WatchStream(ClientContext& context, AuthSession& auth, std::uint64_t request,
                         PathSegments segments, WatchOptions options)
    : m_ctx(context),
      m_auth(auth),
      m_node(context, request, std::move(segments)),
      m_options(options),
      m_parser(options.max_event_bytes),
      m_backoff(options.backoff, options.seed) {
    connect(false);
}

WatchStream::~WatchStream() {
    close_transfer();
}

void WatchStream::close_transfer() {
    ++m_stream_gen;
    if (m_transfer) m_ctx.transport.cancel(*m_transfer);
    m_transfer.reset();
}

void WatchStream::tick() {
    if (m_state == State::waiting && m_ctx.now_ms() >= m_reconnect_at_ms) connect(false);
}

void WatchStream::connect(bool fresh_token) {
    m_state = State::connecting;
    auto go = m_life.guard([this](const TokenOutcome& t) {
        if (m_state != State::connecting) return;
        if (!t.ok) {
            retry_later("no token: " + t.error);
            return;
        }
        HttpRequest req;
        req.url = rest_url(m_ctx.settings.cloud_url, m_node.segments());
        if (!t.token.empty())
            req.url +=
                "?" + std::string(protocol::k_param_auth) + "=" + protocol::percent_encode(t.token);
        req.headers.push_back({"Accept", std::string(protocol::k_event_stream_type)});
        req.timeout_ms = 0;
        req.idle_timeout_ms = m_options.idle_timeout_ms;
        req.max_redirects = 5;
        req.max_body_bytes = m_options.max_event_bytes;
        req.on_data = m_life.guard([this](std::string_view bytes) { on_bytes(bytes); });
        // Not reset here: this may run while the parser is still feeding the bytes of the
        // connection that just ended.
        m_parser_stale = true;
        m_node.restart(true);  // the first node of every connection is posted
        ++m_connections;
        m_transfer = m_ctx.transport.start(std::move(req), m_life.guard([this](HttpResponse&& r) {
            m_transfer.reset();
            ++m_stream_gen;
            on_end(std::move(r));
        }));
    });
    if (fresh_token)
        m_auth.with_fresh_token(std::move(go));
    else
        m_auth.with_token(std::move(go));
}

void WatchStream::on_bytes(std::string_view bytes) {
    if (m_state == State::finished) return;
    if (m_parser_stale) {
        m_parser.reset();
        m_parser_stale = false;
    }
    const std::uint64_t gen = m_stream_gen;
    bool ok = m_parser.feed(bytes, [this, gen](StreamEvent&& e) {
        if (gen == m_stream_gen && m_state != State::finished) on_event(std::move(e));
    });
    if (gen != m_stream_gen) return;  // an event ended this connection
    if (!ok) {
        close_transfer();
        retry_later("an event larger than the limit");
    }
}

void WatchStream::on_event(StreamEvent&& event) {
    if (m_state == State::finished || m_state == State::waiting) return;
    if (event.type == protocol::k_event_put || event.type == protocol::k_event_patch) {
        switch (m_node.take(event)) {
            case WatchedNode::Taken::bad:
                // The copy can no longer be trusted; a new connection brings the whole node.
                close_transfer();
                retry_later("a bad event");
                return;
            case WatchedNode::Taken::first:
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
        close_transfer();
        connect(true);
    }
    // keep-alive and unknown events change nothing.
}

void WatchStream::end_with_cancel(const std::string& why) {
    close_transfer();
    m_state = State::finished;
    m_node.post_cancel(why);
}

void WatchStream::on_end(HttpResponse&& response) {
    if (m_state == State::finished) return;
    if (response.status == 401 || response.status == 403) {
        std::string error = answer_error(response);
        // A refused token gets one refresh; a refusal by the rules ends the watch.
        if (error != "Permission denied" && m_auth.signed_in() && !m_auth_retried) {
            m_auth_retried = true;
            connect(true);
            return;
        }
        end_with_cancel(error);
        return;
    }
    std::string why = response.error.empty()
                          ? "stream ended (HTTP " + std::to_string(response.status) + ")"
                          : response.error;
    retry_later(why);
}

void WatchStream::retry_later(const std::string& why) {
    m_state = State::waiting;
    std::int64_t delay = m_backoff.next_delay_ms();
    m_reconnect_at_ms = m_ctx.now_ms() + delay;
    m_ctx.log("CLOUD: watch of " + m_node.path() + " lost (" + why + "); reconnecting in " +
              std::to_string(delay) + " ms");
}

}  // namespace tavrik::net
