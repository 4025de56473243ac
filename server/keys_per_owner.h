// KeysPerOwner: the keys each owner holds (an account's refresh tokens, its push devices),
// oldest first, kept to a bound: adding one past it hands back the oldest to drop.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrik::server {

class KeysPerOwner {
public:
    explicit KeysPerOwner(std::size_t bound) : m_bound(bound) {}

    // Adds `key` as `owner`'s newest; returns the keys that no longer fit, oldest first.
    std::vector<std::string> add(const std::string& owner, const std::string& key);
    void remove(const std::string& owner, const std::string& key);
    std::size_t count(const std::string& owner) const;

    void set_bound(std::size_t bound) { m_bound = bound; }
    std::size_t bound() const { return m_bound; }

private:
    std::size_t m_bound;
    std::unordered_map<std::string, std::deque<std::string>> m_keys;
};

}  // namespace tavrik::server
