// Paying granted rewards once.
#include "rewards/reward_ledger.h"

#include <algorithm>
#include <cstdio>

#include "core/number.h"
#include "online/profile_change.h"

namespace tavrik::rewards {

namespace {

// Pays each reward under its id by recording the payout, changing the coins and committing the
// profile, then moving the id to the paid list. A payout still pending from an earlier run is
// settled by recover(), which pay() also runs before it reads the record. load() and save() handle
// the record whole, and use m_memory when there is no store or user file. The ids are stored as
// one comma-joined text, so an id must not contain a comma.
std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // With no further comma find() gives npos, which is cut to the text's size so the last id
        // is still taken. Empty pieces are dropped: "a,,b" gives "a" and "b".
        std::size_t comma = std::min(text.find(',', i), text.size());
        if (comma > i) out.push_back(text.substr(i, comma - i));
        i = comma + 1;
    }
    return out;
}

}  // namespace

std::string RewardLedger::file() const {
    return "rewards_" + m_gs.profile.userFile;
}

RewardLedger::Record RewardLedger::load() {
    if (!m_gs.storage || m_gs.profile.userFile.empty()) return m_memory;
    Record r;
    if (!m_gs.storage->secure.exists(file())) return r;
    auto map = m_gs.storage->secure.load(file());
    if (!map) return r;  // kept aside and logged by the file layer
    for (const auto& e : map.value()) {
        if (!e.value.is_text()) continue;
        const std::string& v = e.value.text();
        if (e.key == "paid") r.paid = split(v);
        if (e.key == "pendingId") r.pendingId = v;
        if (e.key == "pendingAmount") r.pendingAmount = core::parse_number(v).value_or(0);
        if (e.key == "pendingCoinBefore") r.pendingCoinBefore = core::parse_number(v).value_or(0);
    }
    return r;
}

void RewardLedger::save(const Record& r) {
    if (!m_gs.storage || m_gs.profile.userFile.empty()) {
        m_memory = r;
        return;
    }
    // Numbers go as decimal text: coin amounts can pass the 2^53 that a stored number keeps.
    files::MapValue::Map map;
    map.push_back({"paid", files::MapValue(join(r.paid))});
    map.push_back({"pendingId", files::MapValue(r.pendingId)});
    map.push_back({"pendingAmount", files::MapValue(std::to_string(r.pendingAmount))});
    map.push_back({"pendingCoinBefore", files::MapValue(std::to_string(r.pendingCoinBefore))});
    const Status saved = m_gs.storage->secure.save(file(), map);
    if (!saved)
        std::fprintf(stderr, "SAVE: the reward record was not stored: %s\n",
                     saved.error().message.c_str());
}

// The id comes by value because recover() passes r.pendingId, which is cleared here.
void RewardLedger::mark_paid(Record& r, std::string id) {
    r.paid.push_back(std::move(id));
    // The oldest ids go from the front: with 33 held, the first one is erased.
    if (r.paid.size() > k_kept_ids)
        r.paid.erase(r.paid.begin(), r.paid.end() - static_cast<long>(k_kept_ids));
    r.pendingId.clear();
    r.pendingAmount = 0;
    r.pendingCoinBefore = 0;
    save(r);
}

bool RewardLedger::paid(const std::string& id) {
    const Record r = load();
    // A payout under way counts as paid too, though its coins may not be in the profile yet.
    return r.pendingId == id || std::find(r.paid.begin(), r.paid.end(), id) != r.paid.end();
}

std::int64_t RewardLedger::pay(const std::string& id, std::int64_t amount,
                               const std::function<void()>& between) {
    if (amount <= 0) return 0;
    // A payout a cut-short run left behind goes first, so the coins it compares are right.
    recover();
    // Loaded after recover(), which may have just moved this very id to the paid ones; the check
    // below then returns 0.
    Record r = load();
    if (std::find(r.paid.begin(), r.paid.end(), id) != r.paid.end()) {
        std::fprintf(stderr, "REWARDS: reward %s reported again; it was paid once\n", id.c_str());
        return 0;
    }
    r.pendingId = id;
    r.pendingAmount = amount;
    r.pendingCoinBefore = m_gs.profile.coin;
    save(r);

    m_gs.profile.coin += amount;
    if (between) between();
    (void)online::commit_profile(m_gs);

    mark_paid(r, id);
    return amount;
}

std::int64_t RewardLedger::recover() {
    Record r = load();
    if (r.pendingId.empty()) return 0;
    std::int64_t paid_now = 0;
    // With 500 coins before and 100 pending, a profile at 500 gets the 100; one at 600 already has
    // them, and only the record moves on.
    if (m_gs.profile.coin == r.pendingCoinBefore) {
        m_gs.profile.coin += r.pendingAmount;
        (void)online::commit_profile(m_gs);
        paid_now = r.pendingAmount;
        std::fprintf(stderr, "REWARDS: reward %s paid after a cut-short run\n",
                     r.pendingId.c_str());
    }
    mark_paid(r, r.pendingId);
    return paid_now;
}

}  // namespace tavrik::rewards
