// WatchStream: one watch of a tree path over an event stream, kept open across dropped
// connections and expired tokens. Internal to net/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/auth_session.h"
#include "net/backoff.h"
#include "net/client_context.h"
#include "net/event_stream.h"
#include "net/stream_connection.h"
#include "net/tree_path.h"
#include "net/watched_node.h"

namespace tavrik::net {

struct WatchOptions {
    BackoffPolicy backoff;
    std::int64_t idle_timeout_ms = 90000;  // three missed keep-alives
    std::size_t max_event_bytes = EventStreamParser::k_default_max_event;
    std::uint64_t seed = 1;
};

// Posts k_db_watch with the whole node after the stream's first event and after every
// change; a reconnection starts with a fresh first event, so the current node is posted
// again. `cancel` ends the watch (k_db_watch_cancel); `auth_revoked` reconnects with a
// refreshed token; anything else that ends the stream reconnects after a back-off delay.
class WatchStream {
public:
    WatchStream(ClientContext& context, AuthSession& auth, std::uint64_t request,
                PathSegments segments, WatchOptions options);
    ~WatchStream();  // closes the stream; nothing more is posted
    WatchStream(const WatchStream&) = delete;
    WatchStream& operator=(const WatchStream&) = delete;

    // Reconnects when the back-off delay is over.
    void tick();
    // The watch ended for good (cancelled by the cloud); the owner may drop it.
    bool finished() const { return m_state == State::finished; }
    bool open() const { return m_state == State::open; }
    int connections() const { return m_connection.opened(); }

private:
    enum class State { connecting, open, waiting, finished };

    void connect(bool fresh_token);
    void on_event(StreamEvent&& event);
    void on_end(HttpResponse&& response);
    void retry_later(const std::string& why);
    void end_with_cancel(const std::string& why);

    ClientContext& m_ctx;
    AuthSession& m_auth;
    WatchedNode m_node;
    WatchOptions m_options;
    Lifeline m_life;
    StreamConnection m_connection;

    State m_state = State::connecting;
    bool m_auth_retried = false;  // one refused token per connection is refreshed and retried
    Backoff m_backoff;
    std::int64_t m_reconnect_at_ms = 0;
};

}  // namespace tavrik::net
