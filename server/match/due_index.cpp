// The sweeper's games by the time each is next due.
#include "server/match/due_index.h"

namespace tavrik::server::match {

// Keeps a map from game to due time in step with a time-ordered set whose entries point at the
// map's own keys. A set entry therefore has to go before the map node it points into, and changes
// look up the old time in the map to find it.
void DueIndex::set(const GameKey& game, std::int64_t due_ms) {
    if (due_ms == k_never_due) return erase(game);
    auto [it, inserted] = m_due.try_emplace(game, due_ms);
    if (!inserted) {
        if (it->second == due_ms) return;
        // The old entry can be found only under its old time, so it goes before the map's time
        // changes.
        m_by_time.erase({it->second, &it->first});
        it->second = due_ms;
    }
    m_by_time.insert({due_ms, &it->first});
}

void DueIndex::erase(const GameKey& game) {
    auto it = m_due.find(game);
    if (it == m_due.end()) return;
    m_by_time.erase({it->second, &it->first});
    m_due.erase(it);
}

void DueIndex::clear() {
    m_by_time.clear();
    m_due.clear();
}

std::vector<GameKey> DueIndex::take_due(std::int64_t now_ms) {
    std::vector<GameKey> due;
    while (!m_by_time.empty() && m_by_time.begin()->first <= now_ms) {
        const GameKey* key = m_by_time.begin()->second;
        m_by_time.erase(m_by_time.begin());
        // Copied while the map node that owns the key still exists; the next line destroys it.
        due.push_back(*key);
        m_due.erase(due.back());
    }
    return due;
}

std::optional<std::int64_t> DueIndex::due_of(const GameKey& game) const {
    auto it = m_due.find(game);
    if (it == m_due.end()) return std::nullopt;
    return it->second;
}

}  // namespace tavrik::server::match
