// The shared stream's connection cycle: one request naming every watch, tagged events handed
// to each watch's copy, a cancel per watch, and a reconnect on every kind of loss.
#include "net/shared_watch_stream.h"

#include <charconv>

#include "protocol/cloud.h"
#include "protocol/path.h"

namespace tavrik::net {

SharedWatchStream::SharedWatchStream(ClientContext& context, AuthSession& auth,
                                     WatchOptions options)
    : m_ctx(context),
      m_auth(auth),
      m_options(options),
      m_connection(
          context, options.idle_timeout_ms, options.max_event_bytes,
          [this](StreamEvent&& e) { on_event(std::move(e)); },
          [this](HttpResponse&& r) { on_end(std::move(r)); }),
      m_backoff(options.backoff, options.seed) {}

SharedWatchStream::~SharedWatchStream() = default;

void SharedWatchStream::add(std::uint64_t request, PathSegments segments) {
    if (m_state == State::refused) return;
    m_nodes.try_emplace(request, m_ctx, request, std::move(segments));
    m_added = true;
}

void SharedWatchStream::tick() {
    switch (m_state) {
        case State::refused:
            return;
        case State::waiting:
            // A watch added meanwhile waits with the others: the cloud was just lost.
            if (m_ctx.now_ms() >= m_reconnect_at_ms) connect(false, true);
            return;
        default:
            if (m_added) connect(false, false);
            return;
    }
}

std::string SharedWatchStream::stream_url(const std::string& token) const {
    std::string url = rest_url(m_ctx.settings.cloud_url, {});
    char sep = '?';
    if (!token.empty()) {
        url += sep + std::string(protocol::k_param_auth) + "=" + protocol::percent_encode(token);
        sep = '&';
    }
    for (std::uint64_t id : m_on_stream) {
        url += sep + std::string(protocol::k_param_watch) + "=" +
               protocol::percent_encode(m_nodes.at(id).path());
        sep = '&';
    }
    return url;
}

void SharedWatchStream::connect(bool fresh_token, bool after_loss) {
    m_connection.close();
    m_added = false;
    if (m_nodes.empty()) {
        m_state = State::idle;
        m_on_stream.clear();
        return;
    }
    m_state = State::connecting;
    m_on_stream.clear();
    for (auto& [id, node] : m_nodes) {
        m_on_stream.push_back(id);
        node.restart(after_loss);
    }
    const std::uint64_t attempt = ++m_attempt;
    auto go = m_life.guard([this, attempt](const TokenOutcome& t) {
        if (attempt != m_attempt || m_state != State::connecting) return;
        if (!t.ok) {
            retry_later("no token: " + t.error);
            return;
        }
        m_connection.open(stream_url(t.token));
    });
    if (fresh_token)
        m_auth.with_fresh_token(std::move(go));
    else
        m_auth.with_token(std::move(go));
}

std::optional<std::uint64_t> SharedWatchStream::watch_of(const std::string& tag) const {
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), index);
    if (ec != std::errc() || end != tag.data() + tag.size() || index >= m_on_stream.size())
        return std::nullopt;
    const std::uint64_t id = m_on_stream[index];
    if (!m_nodes.count(id)) return std::nullopt;  // cancelled already
    return id;
}

void SharedWatchStream::on_event(StreamEvent&& event) {
    if (m_state != State::connecting && m_state != State::open) return;
    if (event.watch.empty()) {
        // For the whole stream: keep-alives change nothing, an expired token is refreshed.
        if (event.type == protocol::k_event_auth_revoked) connect(true, true);
        return;
    }
    const auto id = watch_of(event.watch);
    if (!id) return;
    WatchedNode& node = m_nodes.at(*id);
    if (event.type == protocol::k_event_cancel) {
        // The rules no longer let this watch read; the others go on.
        node.post_cancel("Permission denied");
        m_nodes.erase(*id);
        if (m_nodes.empty()) {
            m_connection.close();
            m_state = State::idle;
        }
        return;
    }
    switch (node.take(event)) {
        case WatchedNode::Taken::bad:
            // That copy can no longer be trusted; a new connection brings every node whole.
            m_connection.close();
            retry_later("a bad event");
            return;
        case WatchedNode::Taken::first:
            if (m_state == State::connecting) {
                m_state = State::open;
                m_auth_retried = false;
                m_backoff.reset();
            }
            return;
        default:
            return;
    }
}

void SharedWatchStream::on_end(HttpResponse&& response) {
    if (m_state == State::refused || m_state == State::idle) return;
    const int status = response.status;
    if (status == 401 || status == 403) {
        // A refused token gets one refresh, as on a stream of one watch.
        if (answer_error(response) != "Permission denied" && m_auth.signed_in() &&
            !m_auth_retried) {
            m_auth_retried = true;
            connect(true, true);
            return;
        }
    }
    // Any other refusal of the request itself (a cloud without this shape answers 400, or
    // refuses the root): each watch goes to a stream of its own, which gets its own answer.
    if (status >= 400 && status < 500 && status != 408 && status != 429) {
        m_state = State::refused;
        m_ctx.log("CLOUD: the cloud does not take several watches on one stream (" +
                  answer_error(response) + "); each watch gets a stream of its own");
        return;
    }
    retry_later(response.error.empty() ? "stream ended (HTTP " + std::to_string(status) + ")"
                                       : response.error);
}

void SharedWatchStream::retry_later(const std::string& why) {
    m_state = State::waiting;
    const std::int64_t delay = m_backoff.next_delay_ms();
    m_reconnect_at_ms = m_ctx.now_ms() + delay;
    m_ctx.log("CLOUD: the stream of " + std::to_string(m_nodes.size()) + " watches lost (" + why +
              "); reconnecting in " + std::to_string(delay) + " ms");
}

std::vector<std::pair<std::uint64_t, PathSegments>> SharedWatchStream::take_refused() {
    std::vector<std::pair<std::uint64_t, PathSegments>> out;
    for (auto& [id, node] : m_nodes) out.emplace_back(id, node.segments());
    m_nodes.clear();
    m_on_stream.clear();
    m_connection.close();
    return out;
}

}  // namespace tavrik::net
