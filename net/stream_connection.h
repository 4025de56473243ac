// StreamConnection: one event-stream transfer at a time for a watch or a stream of several:
// opening it, feeding its bytes to the parser, keeping a closed connection's events away, and
// telling its end. Internal to net/.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/client_context.h"
#include "net/event_stream.h"

namespace tavrik::net {

class StreamConnection {
public:
    using OnEvent = std::function<void(StreamEvent&&)>;
    using OnEnd = std::function<void(HttpResponse&&)>;

    // on_event gets every event of the open connection; on_end its end (an answer that is not a
    // stream, a drop, an event past max_event_bytes), never after close(). Both may open or
    // close it again.
    StreamConnection(ClientContext& context, std::int64_t idle_timeout_ms,
                     std::size_t max_event_bytes, OnEvent on_event, OnEnd on_end);
    ~StreamConnection();  // closes; nothing more is called
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // Closes any open connection and opens `url` with "Accept: text/event-stream".
    void open(std::string url);
    void close();
    int opened() const { return m_opened; }  // connections opened so far

private:
    void on_bytes(std::string_view bytes);

    ClientContext& m_ctx;
    std::int64_t m_idle_timeout_ms;
    std::size_t m_max_event_bytes;
    OnEvent m_on_event;
    OnEnd m_on_end;
    Lifeline m_life;
    std::optional<TransferId> m_transfer;
    EventStreamParser m_parser;
    bool m_parser_stale = false;  // a new connection began: reset before its first bytes
    // Counts ended connections; events parsed from bytes of an older one are dropped.
    std::uint64_t m_gen = 0;
    int m_opened = 0;
};

}  // namespace tavrik::net
