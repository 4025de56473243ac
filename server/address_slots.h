// AddressSlots: the cloud's connections counted by client address, so that one address holds
// no more than its limit and, at the cap of all connections, a newcomer is let in by closing
// an idle connection (one waiting for its client's request) of the address holding most: a
// crowd spread over many addresses, each below its limit, cannot fill the cap and keep
// everyone else out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavrik::server {

// A client address as the limits count it: IPv4 whole, IPv6 by its /64 (one machine is
// handed a whole /64). The last byte tells the family.
struct AddressKey {
    std::array<unsigned char, 17> bytes{};
    bool operator==(const AddressKey&) const = default;
};

struct AddressHash {
    std::size_t operator()(const AddressKey& k) const {
        std::size_t h = 1469598103934665603ull;
        for (unsigned char b : k.bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};

// A connection as the slots see it.
class SlotHolder {
public:
    // Since when it has waited for its client's next request (nothing of it, or not all of
    // it, has come); 0 while it is not waiting so (a request handled or answered, or an
    // event stream).
    virtual std::int64_t idle_since_ns() const = 0;
    // Closes it, if it is still idle when its own thread gets to it. Called under the slots'
    // lock: it must only hand the work over.
    virtual void evict() = 0;

protected:
    ~SlotHolder() = default;
};

class AddressSlots {
public:
    AddressSlots(std::size_t per_address, std::size_t total)
        : m_per_address(per_address), m_total(total) {}

    enum class Admit { taken, address_full, cloud_full };

    // A slot of `key` for a new connection: address_full when the address holds its limit;
    // at the total, the longest idle connection of an address holding at least two more than
    // `key` will is evicted to make room (the most holding first), and cloud_full when there
    // is none. Thread-safe.
    Admit take(const AddressKey& key);
    // The connection holding the slot taken for it, once it exists; until it leaves, it may
    // be evicted.
    void enlist(const AddressKey& key, SlotHolder* holder);
    // Gives back the slot of `key`, and forgets `holder` (nullptr when it never enlisted).
    void leave(const AddressKey& key, SlotHolder* holder);

    std::size_t held(const AddressKey& key) const;
    std::size_t total_held() const;

private:
    struct Holding {
        std::size_t count = 0;
        struct Entry {
            SlotHolder* holder;
            bool evicted;
        };
        std::vector<Entry> holders;
    };
    // Under m_mutex: the idle connection to close for a newcomer whose address will hold
    // `newcomer`, marked so it is not chosen twice; nullptr when none may go.
    SlotHolder* evict_for(std::size_t newcomer);
    void recount(const AddressKey& key, std::size_t from, std::size_t to);

    const std::size_t m_per_address;
    const std::size_t m_total;
    mutable std::mutex m_mutex;
    std::unordered_map<AddressKey, Holding, AddressHash> m_by_address;
    // The addresses by how many slots each holds, so the one holding most is found at once.
    std::map<std::size_t, std::unordered_set<AddressKey, AddressHash>> m_by_count;
    std::size_t m_held = 0;
};

}  // namespace tavrik::server
