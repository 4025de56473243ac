// SharedWatchStream: the watches of several tree paths over one event stream, so a player with
// many open games holds one connection for all of them (a browser gives a page only six per
// host). Internal to net/.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/auth_session.h"
#include "net/backoff.h"
#include "net/client_context.h"
#include "net/event_stream.h"
#include "net/stream_connection.h"
#include "net/watch_stream.h"
#include "net/watched_node.h"

namespace tavrik::net {

// Each watch posts exactly what a WatchStream of its own would: k_db_watch with the whole node
// after its first event and after every change, k_db_watch_cancel when the cloud cancels it
// (the others go on). The stream is opened again, with every watch, when a watch is added (at
// the next tick, so the watches of one frame share one request) and after every kind of loss,
// with back-off as for a single watch; `auth_revoked` reopens it with a refreshed token.
//
// A cloud that does not serve several paths on one stream answers the request with a client
// error; the stream then holds its watches for the owner to take (take_refused), which
// watches each path on a stream of its own from then on.
class SharedWatchStream {
public:
    SharedWatchStream(ClientContext& context, AuthSession& auth, WatchOptions options);
    ~SharedWatchStream();  // closes the stream; nothing more is posted
    SharedWatchStream(const SharedWatchStream&) = delete;
    SharedWatchStream& operator=(const SharedWatchStream&) = delete;

    // A watch of `segments` under result id `request`; it joins at the next tick.
    void add(std::uint64_t request, PathSegments segments);
    // Opens the stream again when the watches changed or the back-off delay is over.
    void tick();

    std::size_t size() const { return m_nodes.size(); }
    bool open() const { return m_state == State::open; }
    int connections() const { return m_connection.opened(); }

    // The cloud refused the shape: every watch, for the owner to watch on its own. The stream
    // holds none afterwards and never connects again.
    bool refused() const { return m_state == State::refused; }
    std::vector<std::pair<std::uint64_t, PathSegments>> take_refused();

private:
    enum class State { idle, connecting, open, waiting, refused };

    void connect(bool fresh_token, bool after_loss);
    std::string stream_url(const std::string& token) const;
    void on_event(StreamEvent&& event);
    void on_end(HttpResponse&& response);
    void retry_later(const std::string& why);
    // The watch an event's tag names, if it is still on.
    std::optional<std::uint64_t> watch_of(const std::string& tag) const;

    ClientContext& m_ctx;
    AuthSession& m_auth;
    WatchOptions m_options;
    Lifeline m_life;

    State m_state = State::idle;
    std::map<std::uint64_t, WatchedNode> m_nodes;  // every watch still on, by result id
    std::vector<std::uint64_t> m_on_stream;        // the connection's watches, by their tag
    bool m_added = false;                          // a watch came since the stream was last opened
    std::uint64_t m_attempt = 0;  // counts connects: a token that comes late for an old one waits
    StreamConnection m_connection;
    bool m_auth_retried = false;  // one refused token per connection is refreshed and retried
    Backoff m_backoff;
    std::int64_t m_reconnect_at_ms = 0;
};

}  // namespace tavrik::net
