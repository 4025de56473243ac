// One event stream for many watches: tagged frames, a cancel per path, the end of the last.
#include "server/shared_stream.h"

#include <atomic>
#include <cassert>

#include "protocol/cloud.h"

namespace tavrik::server {

std::string watch_tag(std::size_t index) {
    std::string tag(protocol::k_field_watch);
    tag += ": ";
    tag += std::to_string(index);
    tag += '\n';
    return tag;
}

// Owns a share of the stream, which keeps no pointer back, so the stream lives as long as its last
// path sink and no cycle forms.
class SharedStream::PathSink final : public EventSink {
public:
    // The tag is built once and shared by all frames of this path.
    PathSink(std::shared_ptr<SharedStream> stream, std::size_t index)
        : m_stream(std::move(stream)),
          m_tag(std::make_shared<const std::string>(watch_tag(index))) {}

    bool send(std::shared_ptr<const std::string> frame) override {
        if (m_closed.load()) return false;
        return m_stream->send_tagged(nullptr, m_tag, std::move(frame));
    }
    bool send_in(FrameBatch& batch, std::shared_ptr<const std::string> frame) override {
        if (m_closed.load()) return false;
        return m_stream->send_tagged(&batch, m_tag, std::move(frame));
    }
    void close() override {
        // Only the first close counts. With two paths, closing one twice would otherwise bring the
        // count to 0 and end the other's watch.
        if (!m_closed.exchange(true)) m_stream->path_closed();
    }
    bool is_open() const override { return !m_closed.load() && m_stream->is_open(); }

private:
    std::shared_ptr<SharedStream> m_stream;
    std::shared_ptr<const std::string> m_tag;
    std::atomic<bool> m_closed{false};
};

// m_open_paths counts down as paths close, while m_paths keeps the original number for the assert.
SharedStream::SharedStream(std::shared_ptr<EventSink> stream, std::size_t paths)
    : m_stream(std::move(stream)), m_open_paths(paths), m_paths(paths) {}

std::shared_ptr<EventSink> SharedStream::path_sink(const std::shared_ptr<SharedStream>& stream,
                                                   std::size_t index) {
    assert(index < stream->m_paths && "ask for one sink per path counted at construction");
    return std::make_shared<PathSink>(stream, index);
}

// Takes the same lock as send_tagged, so an untagged frame cannot land between a tag and its
// frame.
bool SharedStream::send(std::shared_ptr<const std::string> frame) {
    std::lock_guard lock(m_mutex);
    return m_stream->send(std::move(frame));
}

bool SharedStream::send_in(FrameBatch& batch, std::shared_ptr<const std::string> frame) {
    std::lock_guard lock(m_mutex);
    return m_stream->send_in(batch, std::move(frame));
}

// A null batch means send at once. If the tag is refused, the frame is not tried and the result is
// false.
bool SharedStream::send_tagged(FrameBatch* batch, const std::shared_ptr<const std::string>& tag,
                               std::shared_ptr<const std::string> frame) {
    std::lock_guard lock(m_mutex);
    if (!batch) return m_stream->send(tag) && m_stream->send(std::move(frame));
    // Within one batch the two stay together: a stream's frames of one batch are handed over
    // in one piece.
    return m_stream->send_in(*batch, tag) && m_stream->send_in(*batch, std::move(frame));
}

void SharedStream::close() {
    std::lock_guard lock(m_mutex);
    m_stream->close();
}

// Needs no lock of its own, as m_stream is not reassigned after construction.
bool SharedStream::is_open() const {
    return m_stream->is_open();
}

// With three paths the count goes 2, 1, 0, and the third close ends the stream. The test for more
// than 0 keeps the unsigned count from wrapping.
void SharedStream::path_closed() {
    std::lock_guard lock(m_mutex);
    // The path's last frame (its cancel) is queued already: the stream closes behind it.
    if (m_open_paths > 0 && --m_open_paths == 0) m_stream->close();
}

}  // namespace tavrik::server
