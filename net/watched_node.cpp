// A watched node's copy: first puts, changes, posts of what changed, and its cancel.
#include "net/watched_node.h"

#include "net/kinds.h"
#include "protocol/cloud.h"

namespace tavrik::net {

// Applies a stream's events to m_copy and posts the whole node whenever its text differs from the
// last post. The stream's owner calls restart() before each connection, then take() for its
// events, and acts on the result.
WatchedNode::WatchedNode(ClientContext& context, std::uint64_t request, PathSegments segments)
    : m_ctx(context),
      m_request(request),
      m_segments(std::move(segments)),
      m_path(join_path(m_segments)) {}

void WatchedNode::restart(bool repost) {
    m_have_first = false;
    // dump() gives "null" even for a missing node, so an empty text matches nothing and the next
    // publish() posts.
    if (repost) m_published.clear();
}

WatchedNode::Taken WatchedNode::take(const StreamEvent& event) {
    const bool put = event.type == protocol::k_event_put;
    if (!put && event.type != protocol::k_event_patch) return Taken::ignored;
    const bool first = !m_have_first;
    if (first && !put) return Taken::ignored;  // a watch opens with a put
    // Nothing from the previous connection may survive beneath the new first put.
    if (first) m_copy.clear();
    Status applied = put ? m_copy.apply_put(event.data) : m_copy.apply_patch(event.data);
    if (!applied) {
        m_ctx.log("CLOUD: bad watch event on " + m_path + " (" + applied.error().message + ")");
        return Taken::bad;
    }
    m_have_first = true;
    publish();
    return first ? Taken::first : Taken::change;
}

void WatchedNode::publish() {
    std::string text = m_copy.dump();
    // A put of the value already held posts nothing, though take() still returns change.
    if (text == m_published) return;
    m_published = text;
    m_ctx.post(make_result(k_db_watch, m_request, m_path, m_copy.exists(), std::move(text), 200));
}

void WatchedNode::post_cancel(const std::string& why) {
    auto r = make_result(k_db_watch_cancel, m_request, m_path, false);
    r.fields["error"] = why;
    m_ctx.post(std::move(r));
}

}  // namespace tavrik::net
