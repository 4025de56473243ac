// The watch on games/ that notes each winner text as it is written.
#include "server/match/winner_watch.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "protocol/cloud.h"
#include "protocol/path.h"

namespace tavrik::server::match {

namespace {

using Json = nlohmann::json;

// Below games/: {category}/{id}/winner.
constexpr std::size_t k_winner_depth = 3;

// Appends to `segments` without clearing it and skips empty parts: "/2_5//g1/" adds "2_5" and
// "g1", and "" or "/" adds nothing.
void split_into(std::string_view path, std::vector<std::string>& segments) {
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        if (end > i) segments.emplace_back(path.substr(i, end - i));
        i = end + 1;
    }
}

// `at` is the path walked so far, used as a stack across the recursion. A put at /2_5/g1 with
// {"winner": "x"} starts at depth 2, reaches depth 3 by its key and yields one text.
void collect(std::vector<std::string>& at, const Json& value, std::vector<WinnerText>& out) {
    if (at.size() == k_winner_depth) {
        if (at[2] == "winner" && value.is_string())
            out.push_back(WinnerText{at[0], at[1], value.get<std::string>()});
        return;
    }
    // An event that starts deeper than a winner text, such as one at 2_5/g1/p1/uid, has none to
    // find.
    if (at.size() > k_winner_depth || !value.is_object()) return;
    for (const auto& [key, child] : value.items()) {
        const std::size_t depth = at.size();
        split_into(key, at);  // patch keys may be paths
        collect(at, child, out);
        // Cut back to the saved depth rather than by one, since a patch key such as "g1/winner"
        // adds two segments.
        at.resize(depth);
    }
}

// Below games/: {category}/{id}.
constexpr std::size_t k_game_depth = 2;

void collect_games(std::vector<std::string>& at, const Json& value, std::set<GameKey>& out) {
    // Tested before the value is looked at, so a deleted game, whose value is null, still counts.
    // A deeper path such as 2_5/g1/p1 counts for its game g1, and the set merges repeats.
    if (at.size() >= k_game_depth) {
        out.insert(GameKey{at[0], at[1]});
        return;
    }
    // Above a game, only an object holds games; anything else deleted or replaced a category,
    // whose games the index drops when it next reads them.
    if (!value.is_object()) return;
    for (const auto& [key, child] : value.items()) {
        const std::size_t depth = at.size();
        split_into(key, at);
        collect_games(at, child, out);
        at.resize(depth);
    }
}

}  // namespace

GameChanges changed_games(const TreeEvent& event) {
    GameChanges out;
    if (event.event != protocol::k_event_put && event.event != protocol::k_event_patch) return out;
    std::vector<std::string> at;
    split_into(event.path, at);
    // Only a put replaces all of games/. A patch at the same place names what it changes in its
    // keys, so it goes on to be walked.
    if (at.empty() && event.event == protocol::k_event_put) {
        out.whole = true;
        return out;
    }
    std::set<GameKey> games;
    collect_games(at, event.data, games);
    out.games.assign(games.begin(), games.end());
    return out;
}

std::vector<WinnerText> winner_texts(const TreeEvent& event) {
    std::vector<WinnerText> out;
    if (event.event != protocol::k_event_put && event.event != protocol::k_event_patch) return out;
    std::vector<std::string> at;
    split_into(event.path, at);
    // A patch's keys are relative to its path; a put's data is the node at its path. Both
    // walk the same way, as a put's data never has keys with "/".
    collect(at, event.data, out);
    return out;
}

// Filled by the watch's callback and emptied by the owner, with each access under `mutex`.
// seen_more is notified when the watch closes as well as when events arrive, or wait_open() would
// sleep out its timeout on a closed watch.
struct WinnerWatch::State {
    std::mutex mutex;
    std::condition_variable seen_more;
    std::vector<WinnerWrite> queued;
    // Only grows: take() empties `queued` but leaves this, so wait_seen() counts from the first
    // opening.
    std::size_t seen = 0;
    std::set<GameKey> touched;
    bool whole = true;  // nothing seen yet
    bool open = false;
    std::uint64_t opening = 0;  // which opening of the watch is the current one
    bool first_seen = false;    // its first event has arrived
};

WinnerWatch::WinnerWatch(TreeAccess& tree, const core::Clock& clock)
    : m_tree(tree), m_clock(clock), m_state(std::make_shared<State>()) {}

WinnerWatch::~WinnerWatch() {
    stop();
}

// Does nothing while the watch is open, so it may be called before every sweep. The state is reset
// before the new watch exists, so its first event cannot be wiped by the reset, and the lock is
// released before cancel() and watch() because the callback takes the same mutex.
void WinnerWatch::ensure_open() {
    std::uint64_t opening = 0;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->open) return;
        m_state->open = true;
        m_state->whole = true;  // what changed while it was closed is not known
        m_state->first_seen = false;
        opening = ++m_state->opening;
    }
    if (m_watch) m_watch->cancel();
    // The callback holds the state weakly and returns once the owner is gone. The clock is a plain
    // pointer, so it must outlive the WinnerWatch.
    std::weak_ptr<State> weak = m_state;
    const core::Clock* clock = &m_clock;
    m_watch = m_tree.watch({"games"}, [weak, clock, opening](const TreeEvent& event) {
        auto state = weak.lock();
        if (!state) return;
        if (event.event == protocol::k_event_cancel ||
            event.event == protocol::k_event_auth_revoked) {
            {
                std::lock_guard lock(state->mutex);
                // A late end of an earlier stream must not close the current one: a cancel from
                // opening 1 that arrives after opening 2 began changes nothing.
                if (state->opening == opening) state->open = false;
            }
            state->seen_more.notify_all();
            return;
        }
        // The event is taken apart before the lock is taken, and all its texts share one time.
        std::vector<WinnerText> texts = winner_texts(event);
        GameChanges changes = changed_games(event);
        const std::int64_t now = clock->now_ms();
        {
            std::lock_guard lock(state->mutex);
            for (auto& t : texts) state->queued.push_back(WinnerWrite{std::move(t), now});
            state->seen += texts.size();
            state->touched.insert(changes.games.begin(), changes.games.end());
            // Stays set through later, smaller changes until take_changes() hands it over.
            state->whole = state->whole || changes.whole;
            if (state->opening == opening) state->first_seen = true;
        }
        state->seen_more.notify_all();
    });
}

// What was already queued stays and can still be taken, and ensure_open() may open the watch again
// later. Waiters are woken so that wait_open() can return.
void WinnerWatch::stop() {
    if (m_watch) m_watch->cancel();
    m_watch.reset();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = false;
    }
    m_state->seen_more.notify_all();
}

std::vector<WinnerWrite> WinnerWatch::take() {
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->queued, {});
}

GameChanges WinnerWatch::take_changes() {
    std::lock_guard lock(m_state->mutex);
    GameChanges out;
    // The list is filled even when `whole` is set. `whole` starts out true, so the first call
    // reports it even if no event has come.
    out.games.assign(m_state->touched.begin(), m_state->touched.end());
    m_state->touched.clear();
    out.whole = std::exchange(m_state->whole, false);
    return out;
}

bool WinnerWatch::wait_open(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_state->mutex);
    // The wait also ends when the watch closes, so first_seen is read again, still under the lock,
    // to tell an arrival from a closing.
    return m_state->seen_more.wait_for(lock, timeout, [&] {
        return m_state->first_seen || !m_state->open;
    }) && m_state->first_seen;
}

bool WinnerWatch::wait_seen(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_state->mutex);
    // Compared with >= because one event can carry several texts and step past `count`.
    return m_state->seen_more.wait_for(lock, timeout, [&] { return m_state->seen >= count; });
}

}  // namespace tavrik::server::match
