// WinnerWatch: which player wrote the winner text of which game, as the writes happen. Both
// players write the one text and the later write replaces the earlier, so a pass over the
// tree sees only the last of two writes that fell between passes; a watch on games/ sees each.
// It only queues what it saw: the sweeper records it in the game node, where players cannot
// write. It also queues which games each change touched, for the sweeper's index of due
// games (server/match/due_index.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "server/match/due_index.h"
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

// The games an event of a watch on games/ touches: every games/{category}/{id} it writes at or
// below, deleted ones too. A put of games/ itself (the watch's first event, or a write of the
// whole node) is `whole`: it may have replaced any game.
GameChanges changed_games(const TreeEvent& event);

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
    // The games touched since the last call; `whole` when the watch opened (again) since,
    // since the events in between were not seen, or when games/ was written whole.
    GameChanges take_changes();

    // Waits until the first event of the watch as last opened has arrived (games/ as it was
    // then); false when `timeout` passes first or the watch ended. A sweep after it needs
    // only one pass over the whole of games/, not one before the event and one after.
    bool wait_open(std::chrono::milliseconds timeout);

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
