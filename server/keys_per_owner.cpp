// Keys per owner, oldest first, within a bound.
#include "server/keys_per_owner.h"

#include <algorithm>

namespace tavrik::server {

// Appends new keys at the back of a per-owner deque and evicts from the front, so insertion order
// alone decides which go first.
std::vector<std::string> KeysPerOwner::add(const std::string& owner, const std::string& key) {
    auto& keys = m_keys[owner];
    keys.push_back(key);
    std::vector<std::string> dropped;
    // A bound of 0 means no limit. It loops because set_bound() may have lowered the bound: with 5
    // held and a bound of 2, one add drops 4.
    while (m_bound > 0 && keys.size() > m_bound) {
        dropped.push_back(std::move(keys.front()));
        keys.pop_front();
    }
    return dropped;
}

void KeysPerOwner::remove(const std::string& owner, const std::string& key) {
    auto it = m_keys.find(owner);
    if (it == m_keys.end()) return;
    auto& keys = it->second;
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    if (keys.empty()) m_keys.erase(it);
}

std::size_t KeysPerOwner::count(const std::string& owner) const {
    auto it = m_keys.find(owner);
    return it == m_keys.end() ? 0 : it->second.size();
}

}  // namespace tavrik::server
