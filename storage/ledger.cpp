// The ledger's keys, its pruning and its stored form.
#include "storage/ledger.h"

#include <algorithm>

#include "core/number.h"
#include "platform/files/secure_map.h"
#include "storage/game_store.h"

namespace tavrik::storage {

namespace {

using files::MapValue;

// A missing key and a value of another kind both give "", so callers can't tell them apart. An
// entry whose "key" is stored as a number is therefore dropped by decode_ledger.
std::string text_of(const MapValue::Map& map, const char* key) {
    const MapValue* v = files::find(map, key);
    return v && v->is_text() ? v->text() : std::string();
}

// A whole number stored as its decimal text or as a number; nullopt for anything else.
std::optional<std::int64_t> whole_of(const MapValue::Map& map, const char* key) {
    const MapValue* v = files::find(map, key);
    if (!v) return std::nullopt;
    if (v->is_number()) return core::truncate_number(v->number());
    if (v->is_text()) {
        if (auto n = core::parse_number(v->text())) return *n;
    }
    // Nothing is returned instead of 0, so that decode_ledger can keep an entry with "0" coins and
    // drop one without any.
    return std::nullopt;
}

// An entry without a game is never protected, even if `ids` holds an empty text.
bool listed(const std::vector<std::string>& ids, const std::string& game) {
    return !game.empty() && std::find(ids.begin(), ids.end(), game) != ids.end();
}

}  // namespace

// The pointer leads into `entries`, so it must not be used after an entry has been added or
// removed.
const LedgerEntry* Ledger::find(std::string_view key) const {
    for (const LedgerEntry& e : entries)
        if (e.key == key) return &e;
    return nullptr;
}

// The prefix keeps the events of one game apart: "g7" gives "fee:g7" here and "refund:g7" below.
// Keys are stored, so with a changed prefix the entries already written would no longer be found.
std::string fee_key(std::string_view id) {
    return "fee:" + std::string(id);
}
std::string refund_key(std::string_view id) {
    return "refund:" + std::string(id);
}
std::string moved_key(std::string_view id) {
    return "moved:" + std::string(id);
}
std::string result_key(std::string_view id) {
    return "result:" + std::string(id);
}
std::string end_key(std::string_view id) {
    return "end:" + std::string(id);
}
std::string video_key(std::string_view rewardId) {
    return "video:" + std::string(rewardId);
}
// The row is part of the key, so each row of a game has its own entry, such as "hint:g7:3".
std::string hint_key(std::string_view id, int row) {
    return "hint:" + std::string(id) + ":" + std::to_string(row);
}
std::string time_chest_key(std::int64_t nextRewardTime) {
    return "chest:" + std::to_string(nextRewardTime);
}
// The serial tells apart two openings with the same time: "pegs:5000:0" and "pegs:5000:1".
std::string peg_chest_key(std::int64_t at, std::size_t serial) {
    return "pegs:" + std::to_string(at) + ":" + std::to_string(serial);
}

std::size_t prune_ledger(Ledger& ledger, std::int64_t now_ms, const std::vector<std::string>& ids) {
    const std::size_t before = ledger.entries.size();
    std::erase_if(ledger.entries, [&](const LedgerEntry& e) {
        // An entry exactly k_ledger_keep_ms old stays, and one a millisecond older goes unless its
        // game is listed.
        return e.at < now_ms - k_ledger_keep_ms && !listed(ids, e.game);
    });
    // Entries are appended as they are made, so the first unlisted ones are the oldest.
    for (auto it = ledger.entries.begin();
         ledger.entries.size() > k_ledger_max_entries && it != ledger.entries.end();) {
        // Listed games are stepped over, not counted out. At two entries above the limit with the
        // first one listed, the second and third go. If all are listed, the ledger stays above the
        // limit.
        if (listed(ids, it->game)) {
            ++it;
        } else {
            it = ledger.entries.erase(it);
        }
    }
    return before - ledger.entries.size();
}

MapValue encode_ledger(const Ledger& ledger) {
    MapValue::List list;
    list.reserve(ledger.entries.size());
    for (const LedgerEntry& e : ledger.entries) {
        MapValue::Map m;
        m.push_back({"key", MapValue(e.key)});
        // Amounts are written as decimal text, which keeps every digit of a 64-bit value, while a
        // double is exact only up to 2^53.
        m.push_back({"coins", MapValue(std::to_string(e.coins))});
        m.push_back({"at", MapValue(std::to_string(e.at))});
        // From here on a key is written only when its value differs from what decode_ledger
        // assumes for a missing one, so the two defaults must be changed together.
        if (!e.game.empty()) m.push_back({"game", MapValue(e.game)});
        if (e.held != 0) m.push_back({"held", MapValue(std::to_string(e.held))});
        if (e.legacy) m.push_back({"legacy", MapValue("1")});
        if (e.record) m.push_back({"record", MapValue(encode_game_record(*e.record))});
        if (!e.to.empty()) m.push_back({"to", MapValue(e.to)});
        // 0 is a real value here and is written. Only a negative winner is left out, and it reads
        // back as -1.
        if (e.winner >= 0) m.push_back({"winner", MapValue(std::to_string(e.winner))});
        if (e.trophies != 0) m.push_back({"trophies", MapValue(std::to_string(e.trophies))});
        if (e.opponentCoins != 0)
            m.push_back({"opponent", MapValue(std::to_string(e.opponentCoins))});
        list.emplace_back(std::move(m));
    }
    return MapValue(std::move(list));
}

Ledger decode_ledger(const MapValue& value, std::vector<std::string>* problems) {
    auto note = [&](std::string problem) {
        if (problems) problems->push_back(std::move(problem));
    };
    Ledger ledger;
    // Set before the checks, so even a value that is no list gives a ledger marked as kept.
    ledger.kept = true;
    if (!value.is_list()) {
        note("\"ledger\" is not a list; starting an empty one");
        return ledger;
    }
    for (std::size_t i = 0; i < value.list().size(); ++i) {
        const MapValue& item = value.list()[i];
        const std::string where = "ledger entry " + std::to_string(i);
        if (!item.is_map()) {
            note(where + " is not a map; dropped");
            continue;
        }
        const MapValue::Map& m = item.map();
        LedgerEntry e;
        e.key = text_of(m, "key");
        const auto coins = whole_of(m, "coins");
        const auto at = whole_of(m, "at");
        if (e.key.empty() || !coins || !at) {
            note(where + " has no key, coins or time; dropped");
            continue;
        }
        e.coins = *coins;
        e.at = *at;
        e.game = text_of(m, "game");
        e.held = whole_of(m, "held").value_or(0);
        // Only the text "1" counts. The number 1 would read as false, because text_of passes over
        // numbers.
        e.legacy = text_of(m, "legacy") == "1";
        if (const MapValue* r = files::find(m, "record")) {
            e.record = decode_game_record(*r);
            // The entry itself stays, since its key and coins are still usable without the record.
            if (!e.record) note(where + " has a record that does not read; kept without it");
        }
        e.to = text_of(m, "to");
        e.winner = static_cast<int>(whole_of(m, "winner").value_or(-1));
        e.trophies = whole_of(m, "trophies").value_or(0);
        e.opponentCoins = whole_of(m, "opponent").value_or(0);
        // The first entry with a key wins, which keeps keys unique, so the first match in
        // Ledger::find is the only one.
        if (ledger.has(e.key)) {
            note(where + " repeats \"" + e.key + "\"; dropped");
            continue;
        }
        ledger.entries.push_back(std::move(e));
    }
    return ledger;
}

}  // namespace tavrik::storage
