// WinnerWatch: which player wrote the winner text of which game, as the writes happen. Both
// players write the one text and the later write replaces the earlier, so a pass over the
// tree sees only the last of two writes that fell between passes; a watch on games/ sees each.
// It only queues what it saw: the sweeper records it in the game node, where players cannot
// write.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "server/tree_access.h"

namespace tavrik::server::match {

// A winner text found in a change of games/: games/{category}/{id}/winner = text.
struct WinnerText {
    std::string category;
    std::string id;
    std::string text;
    bool operator==(const WinnerText&) const = default;
};

// Every winner text that an event of a watch on games/ writes, whatever the event's depth
// (a put of one text, of a game node or of a whole category, a patch with nested keys).
// Deletions and values that are not strings carry none.
std::vector<WinnerText> winner_texts(const TreeEvent& event);

struct WinnerWrite {
    WinnerText written;
    std::int64_t seen_ms = 0;
};

class WinnerWatch {
public:
    // `tree` must outlive the watch.
    WinnerWatch(TreeAccess& tree, const core::Clock& clock);
    ~WinnerWatch();  // stops
    WinnerWatch(const WinnerWatch&) = delete;
    WinnerWatch& operator=(const WinnerWatch&) = delete;

    // Opens the watch, or opens it again after its stream ended (its first event then shows
    // the texts as they are, which covers what was missed as far as it can).
    void ensure_open();
    void stop();

    // The writes seen since the last call, oldest first.
    std::vector<WinnerWrite> take();

    // Waits until `count` writes in all have been seen since the watch first opened; false
    // when `timeout` passes first. For tests, which must not race the watch's thread.
    bool wait_seen(std::size_t count, std::chrono::milliseconds timeout);

private:
    struct State;
    TreeAccess& m_tree;
    const core::Clock& m_clock;
    std::shared_ptr<State> m_state;  // shared with the watch's callback, which may outlive us
    std::shared_ptr<TreeWatch> m_watch;
};

}  // namespace tavrik::server::match
