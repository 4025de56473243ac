// EventStreamParser: turns the bytes of a text/event-stream body into events, whatever
// the chunk boundaries.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavrik::net {

// One dispatched event. `type` is "message" when the stream named none.
struct StreamEvent {
    std::string type;
    std::string data;  // the data lines joined by "\n"
    std::string id;    // the last event id the stream set, "" if none
    // The event's "watch:" field, "" if none: on a stream of several watches, the place of
    // the watch it belongs to (protocol/cloud.h). Unlike the id it holds for one event only.
    std::string watch;
};

// Incremental parser of the event-stream format: lines end with CRLF, LF or CR (a CR at
// the end of one chunk and an LF at the start of the next are one line end), a blank line
// dispatches the event, data lines accumulate, lines starting with ':' are comments, and a
// field without a colon has an empty value. A leading byte-order mark is skipped.
//
// The size of one event (its pending line plus its data) is bounded: a stream that
// exceeds the bound is broken, feed() returns false from then on, and the owner should
// drop the connection and reconnect.
class EventStreamParser {
public:
    static constexpr std::size_t k_default_max_event = 8u << 20;

    explicit EventStreamParser(std::size_t max_event_bytes = k_default_max_event);

    using Handler = std::function<void(StreamEvent&&)>;

    // Consumes one chunk and calls on_event for every event it completes, in order.
    // Returns false when the stream broke the size bound (now or before).
    bool feed(std::string_view chunk, const Handler& on_event);

    // Forgets everything, for a new connection. The last event id is kept, as a reconnect
    // may send it back to the server.
    void reset();

    bool broken() const { return m_broken; }
    // The reconnection delay the stream asked for with "retry:", or -1 if it never did.
    long long retry_ms() const { return m_retry_ms; }

private:
    void take_line(std::string_view line, const Handler& on_event);
    void dispatch(const Handler& on_event);

    std::size_t m_max;
    std::string m_line;   // the line being read
    std::string m_type;   // "event:" of the event being read
    std::string m_data;   // "data:" lines of the event being read, each followed by "\n"
    std::string m_watch;  // "watch:" of the event being read
    std::string m_last_id;
    long long m_retry_ms = -1;
    bool m_after_cr = false;  // the previous byte was a CR, so an LF now is part of it
    bool m_at_start = true;   // nothing read yet: a byte-order mark may follow
    bool m_broken = false;
};

}  // namespace tavrik::net
