// The event-stream line and field rules, applied incrementally.
#include "net/event_stream.h"

#include <charconv>

namespace tavrik::net {

namespace {
// Turns stream bytes into events wherever the chunks happen to be cut. feed() looks for line ends
// and passes each finished line to take_line(), which fills the pending fields; a blank line goes
// on to dispatch(), which clears those fields and hands the event to the caller's handler. An
// unfinished line waits in m_line for the next chunk. Once m_broken is set, feed() refuses all
// input until reset().
constexpr std::string_view k_bom = "\xEF\xBB\xBF";
}

EventStreamParser::EventStreamParser(std::size_t max_event_bytes) : m_max(max_event_bytes) {}

void EventStreamParser::reset() {
    m_line.clear();
    m_type.clear();
    m_data.clear();
    m_watch.clear();
    m_after_cr = false;
    m_at_start = true;
    m_broken = false;
}

bool EventStreamParser::feed(std::string_view chunk, const Handler& on_event) {
    if (m_broken) return false;
    if (m_at_start) {
        // The mark may itself be split over chunks: hold its prefix in the line buffer.
        m_line.append(chunk);
        // With only EF BB read, the two bytes wait here; a third byte ends the wait whether or not
        // it completes the mark. An empty buffer counts as a prefix too, so an empty first chunk
        // changes nothing.
        if (m_line.size() < k_bom.size() && k_bom.starts_with(m_line)) return true;
        std::string held = std::move(m_line);
        m_line.clear();
        m_at_start = false;
        std::string_view rest = held;
        if (rest.starts_with(k_bom)) rest.remove_prefix(k_bom.size());
        return feed(rest, on_event);
    }
    std::size_t i = 0;
    // The CR already ended its line, so counting this LF as well would make a blank line and
    // dispatch the event too early.
    if (m_after_cr && !chunk.empty() && chunk[0] == '\n') i = 1;
    m_after_cr = false;
    while (i < chunk.size()) {
        std::size_t end = chunk.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            std::string_view tail = chunk.substr(i);
            // Counted before the line has ended, so a line that never ends cannot grow the buffer
            // past the bound.
            if (m_line.size() + tail.size() + m_data.size() > m_max) {
                m_broken = true;
                return false;
            }
            m_line.append(tail);
            break;
        }
        std::string_view piece = chunk.substr(i, end - i);
        if (m_line.size() + piece.size() + m_data.size() > m_max) {
            m_broken = true;
            return false;
        }
        if (m_line.empty()) {
            take_line(piece, on_event);
        } else {
            m_line.append(piece);
            std::string line = std::move(m_line);
            // A moved-from string has an unspecified value, so it is emptied explicitly before the
            // next line uses it.
            m_line.clear();
            take_line(line, on_event);
        }
        if (m_broken) return false;
        if (chunk[end] == '\r') {
            if (end + 1 == chunk.size()) {
                m_after_cr = true;
                i = end + 1;
                break;
            }
            if (chunk[end + 1] == '\n') ++end;
        }
        i = end + 1;
    }
    return !m_broken;
}

void EventStreamParser::take_line(std::string_view line, const Handler& on_event) {
    if (line.empty()) {
        dispatch(on_event);
        return;
    }
    if (line[0] == ':') return;  // a comment, often used as a keep-alive
    std::string_view field = line;
    std::string_view value;
    if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        field = line.substr(0, colon);
        value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    }
    if (field == "data") {
        // The 1 is for the "\n" added below, so even empty data lines count towards the bound.
        if (m_data.size() + value.size() + 1 > m_max) {
            m_broken = true;
            return;
        }
        m_data.append(value);
        // Because of this "\n", one empty data line still leaves m_data non-empty, which is how
        // dispatch() tells it from no data at all.
        m_data.push_back('\n');
    } else if (field == "event") {
        m_type.assign(value);
    } else if (field == "watch") {
        m_watch.assign(value);
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) m_last_id.assign(value);
    } else if (field == "retry") {
        long long ms = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
        // The number must fill the whole value: "15x" parses as 15 but stops at the x, so the
        // earlier delay stays.
        if (ec == std::errc() && end == value.data() + value.size() && !value.empty() && ms >= 0)
            m_retry_ms = ms;
    }
    // Any other field is ignored, as the format requires.
}

void EventStreamParser::dispatch(const Handler& on_event) {
    if (m_data.empty()) {
        // An event without data lines is not dispatched; its type is forgotten.
        m_type.clear();
        m_watch.clear();
        return;
    }
    m_data.pop_back();  // the "\n" after the last data line
    StreamEvent event;
    event.type = m_type.empty() ? "message" : std::move(m_type);
    event.data = std::move(m_data);
    event.id = m_last_id;
    event.watch = std::move(m_watch);
    m_watch.clear();
    m_type.clear();
    m_data.clear();
    on_event(std::move(event));
}

}  // namespace tavrik::net
