// Connections by client address: one address's limit, and at the cap of all, room for a
// newcomer made by evicting the longest idle connection of the address holding most, never of
// an address holding about as many as the newcomer's, and never a busy one.
#include "server/address_slots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavrik::server {
namespace {

// Different n from 0 to 255 give different keys, since n is kept in one byte. The bytes not set
// here stay zero from the initialiser of AddressKey.
AddressKey address(int n) {
    AddressKey key;
    key.bytes[0] = 127;
    key.bytes[3] = static_cast<unsigned char>(n);
    key.bytes[16] = 4;
    return key;
}

// An idle of 0 counts as busy, as evict_for skips it. evict only counts the call, so the slot
// stays held until the test gives it back, as with a real connection that closes later on its own
// thread.
struct FakeConnection final : SlotHolder {
    std::int64_t idle = 0;
    int evictions = 0;
    std::int64_t idle_since_ns() const override { return idle; }
    void evict() override { ++evictions; }
};

// Connections taken and enlisted, per address, as the transport makes them.
struct Crowd {
    AddressSlots slots;
    // AddressSlots keeps raw pointers to these, so each one lives on the heap and stays put when
    // the vector grows. Entry i here took its slot under keys[i], so the two lists must grow and
    // shrink together.
    std::vector<std::unique_ptr<FakeConnection>> conns;
    std::vector<AddressKey> keys;

    Crowd(std::size_t per_address, std::size_t total) : slots(per_address, total) {}

    AddressSlots::Admit open(int from, std::int64_t idle_since = 0) {
        const AddressSlots::Admit admit = slots.take(address(from));
        // A refused connection leaves nothing behind: no slot, no entry in conns and nothing to
        // give back.
        if (admit == AddressSlots::Admit::taken) {
            conns.push_back(std::make_unique<FakeConnection>());
            conns.back()->idle = idle_since;
            keys.push_back(address(from));
            slots.enlist(address(from), conns.back().get());
        }
        return admit;
    }
    // The connection the transport closes once evicted.
    void close_evicted() {
        for (std::size_t i = 0; i < conns.size(); ++i) {
            if (conns[i]->evictions == 0) continue;
            // The slot is given back before the erase, because the erase destroys the connection
            // the slots still point to.
            slots.leave(keys[i], conns[i].get());
            conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
            // Looks at the same index again, as the next entry has moved into it. At index 0 the
            // unsigned value wraps round and the loop's ++i brings it back to 0.
            --i;
        }
    }
    int evicted_from(int from) const {
        int n = 0;
        for (std::size_t i = 0; i < conns.size(); ++i)
            n += keys[i] == address(from) ? conns[i]->evictions : 0;
        return n;
    }
};

using Admit = AddressSlots::Admit;

TEST(AddressSlotsTest, OneAddressHoldsItsLimitAndGivesSlotsBack) {
    Crowd c(3, 100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.open(1), Admit::taken);
    EXPECT_EQ(c.open(1), Admit::address_full);
    EXPECT_EQ(c.open(2), Admit::taken) << "another address is not held back";
    c.slots.leave(address(1), c.conns[0].get());
    EXPECT_EQ(c.slots.held(address(1)), 2u);
    EXPECT_EQ(c.open(1), Admit::taken);
    // Address 1 went from 3 to 2 and back to 3, and address 2 holds 1, which makes 4.
    EXPECT_EQ(c.slots.total_held(), 4u);
}

TEST(AddressSlotsTest, AtTheCapANewcomerTakesTheLongestIdleConnectionOfTheAddressHoldingMost) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::int64_t>> held;  // address, idle since (0: busy)
        int newcomer;
        Admit admit;
        int evicted_from;  // the address whose connection went, 0 for none
    };
    // A newcomer from address 9 will hold 1, so it may only take from an address holding 2 or
    // more. Address 3 in the fourth case will hold 2 and needs one holding 3, but the fullest
    // holds 2.
    const Case cases[] = {
        {"a crowd of idle connections from two addresses",
         {{1, 5}, {1, 6}, {1, 7}, {2, 8}, {2, 9}},
         9,
         Admit::taken,
         1},
        {"the address holding most is all busy, the next one is not",
         {{1, 0}, {1, 0}, {1, 0}, {2, 8}, {2, 9}},
         9,
         Admit::taken,
         2},
        {"every connection busy",
         {{1, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 0}},
         9,
         Admit::cloud_full,
         0},
        {"the newcomer's address would then hold as many as the most holding",
         {{1, 5}, {1, 6}, {2, 7}, {2, 8}, {3, 9}},
         3,
         Admit::cloud_full,
         0},
        {"spread one each, so no address holds more than the newcomer would",
         {{1, 5}, {2, 6}, {3, 7}, {4, 8}, {5, 9}},
         9,
         Admit::cloud_full,
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The cap equals the number held, so the filling evicts nobody and the newcomer is the
        // first to meet a full house. The limit of 4 per address is out of reach here.
        Crowd c(4, k.held.size());
        for (const auto& [from, idle] : k.held) ASSERT_EQ(c.open(from, idle), Admit::taken);
        EXPECT_EQ(c.open(k.newcomer), k.admit);
        for (int from = 1; from <= 5; ++from)
            EXPECT_EQ(c.evicted_from(from), from == k.evicted_from ? 1 : 0) << "address " << from;
    }
}

TEST(AddressSlotsTest, EvictionsGoToTheLongestIdleOnceEachAndTheCountComesBack) {
    Crowd c(8, 6);
    // The idle times are out of order, so that taking the first or the last enlisted would fail
    // the test.
    for (std::int64_t idle : {40, 10, 30, 20}) c.open(1, idle);
    c.open(2, 50);
    c.open(2, 60);
    // Two newcomers before anything is closed: two different connections, the longest idle.
    EXPECT_EQ(c.open(3), Admit::taken);
    // Address 1 still counts 4 slots here, as its evicted connection has not left. The mark on
    // that entry makes the search pass over 10 and take 20.
    EXPECT_EQ(c.open(4), Admit::taken);
    std::vector<std::int64_t> gone;
    for (const auto& conn : c.conns) {
        EXPECT_LE(conn->evictions, 1);
        if (conn->evictions) gone.push_back(conn->idle);
    }
    // The list follows the order of opening, in which 10 comes before 20.
    EXPECT_EQ(gone, (std::vector<std::int64_t>{10, 20}));
    EXPECT_EQ(c.slots.total_held(), 8u) << "above the cap while the evicted ones close";
    c.close_evicted();
    EXPECT_EQ(c.slots.total_held(), 6u);
    // Address 1 held 4 and lost 2. The total goes from 8 to 6, which is the cap again.
    EXPECT_EQ(c.slots.held(address(1)), 2u);
}

}  // namespace
}  // namespace tavrik::server
