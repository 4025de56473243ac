// Connections by client address: the limit of one address and room at the cap of all.
#include "server/address_slots.h"

#include <algorithm>
#include <limits>

namespace tavrik::server {

namespace {

// Addresses looked at for an idle connection before the newcomer is refused, so a crowd of
// busy connections costs a bounded search.
constexpr int k_addresses_looked_at = 32;

}  // namespace

AddressSlots::Admit AddressSlots::take(const AddressKey& key) {
    std::lock_guard lock(m_mutex);
    auto found = m_by_address.find(key);
    const std::size_t held = found == m_by_address.end() ? 0 : found->second.count;
    if (held >= m_per_address) return Admit::address_full;
    if (m_held >= m_total) {
        SlotHolder* victim = evict_for(held + 1);
        if (!victim) return Admit::cloud_full;
        // Its slot comes back when it is gone; the newcomer's is taken now, so the count
        // stands above the total only while evicted connections close.
        victim->evict();
    }
    Holding& holding = m_by_address[key];
    recount(key, holding.count, holding.count + 1);
    ++holding.count;
    ++m_held;
    return Admit::taken;
}

SlotHolder* AddressSlots::evict_for(std::size_t newcomer) {
    int looked = 0;
    for (auto it = m_by_count.rbegin(); it != m_by_count.rend() && it->first >= newcomer + 1;
         ++it) {
        for (const AddressKey& key : it->second) {
            if (++looked > k_addresses_looked_at) return nullptr;
            Holding& holding = m_by_address[key];
            Holding::Entry* oldest = nullptr;
            std::int64_t since = std::numeric_limits<std::int64_t>::max();
            for (Holding::Entry& e : holding.holders) {
                const std::int64_t idle = e.evicted ? 0 : e.holder->idle_since_ns();
                if (idle > 0 && idle < since) {
                    since = idle;
                    oldest = &e;
                }
            }
            if (oldest) {
                oldest->evicted = true;
                return oldest->holder;
            }
        }
    }
    return nullptr;
}

void AddressSlots::enlist(const AddressKey& key, SlotHolder* holder) {
    std::lock_guard lock(m_mutex);
    m_by_address[key].holders.push_back({holder, false});
}

void AddressSlots::leave(const AddressKey& key, SlotHolder* holder) {
    std::lock_guard lock(m_mutex);
    auto it = m_by_address.find(key);
    if (it == m_by_address.end()) return;
    Holding& holding = it->second;
    if (holder) {
        auto& list = holding.holders;
        auto pos = std::find_if(list.begin(), list.end(),
                                [&](const Holding::Entry& e) { return e.holder == holder; });
        if (pos != list.end()) {
            *pos = list.back();
            list.pop_back();
        }
    }
    if (holding.count > 0) {
        recount(key, holding.count, holding.count - 1);
        --holding.count;
        --m_held;
    }
    if (holding.count == 0 && holding.holders.empty()) m_by_address.erase(it);
}

void AddressSlots::recount(const AddressKey& key, std::size_t from, std::size_t to) {
    if (from > 0) {
        auto it = m_by_count.find(from);
        if (it != m_by_count.end()) {
            it->second.erase(key);
            if (it->second.empty()) m_by_count.erase(it);
        }
    }
    if (to > 0) m_by_count[to].insert(key);
}

std::size_t AddressSlots::held(const AddressKey& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_by_address.find(key);
    return it == m_by_address.end() ? 0 : it->second.count;
}

std::size_t AddressSlots::total_held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

}  // namespace tavrik::server
