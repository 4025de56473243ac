// DueIndex: the games the sweeper must look at next, by the time each is next due, so that a
// sweep costs the games that are due or changed, not the number of live games. It holds only
// keys and times: the sweeper reads a game when it comes due and sets its next time
// (game_due_ms, server/match/sweep_rules.h) from what it read.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrik::server::match {

// games/{category}/{id}
struct GameKey {
    std::string category;
    std::string id;
    auto operator<=>(const GameKey&) const = default;
};

// What a watch on games/ saw change since it was last asked: the games its events touched,
// and whether anything may have been missed or replaced wholesale (the watch opened again,
// or games/ itself was written), so that only a pass over the whole of games/ can tell.
struct GameChanges {
    std::vector<GameKey> games;  // each once, in key order
    bool whole = false;
};

// A time that never comes.
inline constexpr std::int64_t k_never_due = std::numeric_limits<std::int64_t>::max();

class DueIndex {
public:
    // The game is next due at `due_ms`; k_never_due takes it out.
    void set(const GameKey& game, std::int64_t due_ms);
    void erase(const GameKey& game);
    void clear();

    // The games due at `now_ms` (due_ms <= now_ms), earliest first, taken out of the index:
    // the caller sets each one's next time once it has looked at it.
    std::vector<GameKey> take_due(std::int64_t now_ms);

    std::optional<std::int64_t> due_of(const GameKey& game) const;
    std::size_t size() const { return m_due.size(); }

private:
    struct Earlier {
        bool operator()(const std::pair<std::int64_t, const GameKey*>& a,
                        const std::pair<std::int64_t, const GameKey*>& b) const {
            return a.first != b.first ? a.first < b.first : *a.second < *b.second;
        }
    };
    std::map<GameKey, std::int64_t> m_due;
    // The same games by time; the keys point into m_due, whose nodes do not move.
    std::set<std::pair<std::int64_t, const GameKey*>, Earlier> m_by_time;
};

}  // namespace tavrik::server::match
