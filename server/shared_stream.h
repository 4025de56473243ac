// SharedStream: one event stream that carries the watches of several tree paths, each path's
// frames tagged with the path's place in the request.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "server/http.h"

namespace tavrik::server {

// The frames of path i go out as "watch: i\n" followed by the frame itself, so every path's
// event is encoded once, as for a watch of its own, and only the short tag differs. Every
// frame of the stream goes through here under one lock, so nothing can come between a tag and
// its frame.
//
// A path's sink ends only that path's watch when it is closed (a cancel); the stream ends once
// no path is left, or when the stream itself is closed (auth_revoked, shutdown). Thread-safe.
class SharedStream final : public EventSink {
public:
    // `paths` is how many path sinks will be asked for; the stream closes once each of them
    // has closed.
    SharedStream(std::shared_ptr<EventSink> stream, std::size_t paths);

    // The sink of the path at `index` (below the count given).
    static std::shared_ptr<EventSink> path_sink(const std::shared_ptr<SharedStream>& stream,
                                                std::size_t index);

    // Frames for the whole stream, untagged: keep-alives and auth_revoked.
    bool send(std::shared_ptr<const std::string> frame) override;
    bool send_in(FrameBatch& batch, std::shared_ptr<const std::string> frame) override;
    void close() override;
    bool is_open() const override;

private:
    class PathSink;

    // The tag and its frame, sent at once or, with `batch`, added to it together.
    bool send_tagged(FrameBatch* batch, const std::shared_ptr<const std::string>& tag,
                     std::shared_ptr<const std::string> frame);
    void path_closed();

    std::mutex m_mutex;
    std::shared_ptr<EventSink> m_stream;
    std::size_t m_open_paths;
    [[maybe_unused]] std::size_t m_paths;  // checked only by the assert in sink()
};

// The tag line of the path at `index`: "watch: <index>\n".
std::string watch_tag(std::size_t index);

}  // namespace tavrik::server
