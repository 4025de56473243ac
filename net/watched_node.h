// WatchedNode: one watch's copy of its node, kept from a stream's events, and the results it
// posts. Shared by the stream of one watch and the stream of several. Internal to net/.
#pragma once

#include <cstdint>
#include <string>

#include "net/client_context.h"
#include "net/event_stream.h"
#include "net/tree_path.h"

namespace tavrik::net {

class WatchedNode {
public:
    WatchedNode(ClientContext& context, std::uint64_t request, PathSegments segments);

    const PathSegments& segments() const { return m_segments; }
    const std::string& path() const { return m_path; }  // as results report it

    // A new connection carries this watch: its next event must be its first `put`. After a
    // loss (`repost`) that first node is posted even when it is the one posted last, as a
    // sign the watch is live again; a stream opened again only to add other watches posts it
    // only when it changed.
    void restart(bool repost);

    enum class Taken {
        ignored,  // not a put or patch, or a patch before the first put
        first,    // the connection's first event for this watch
        change,
        bad,  // the copy can no longer be trusted (logged): the connection should be dropped
    };
    // Applies a put or patch and posts k_db_watch when the node changed.
    Taken take(const StreamEvent& event);

    // Posts k_db_watch_cancel; the watch is over.
    void post_cancel(const std::string& why);

private:
    void publish();

    ClientContext& m_ctx;
    std::uint64_t m_request;
    PathSegments m_segments;
    std::string m_path;
    NodeCopy m_copy;
    std::string m_published;    // the node text last posted, to post changes only
    bool m_have_first = false;  // the current connection has sent this watch's first event
};

}  // namespace tavrik::net
