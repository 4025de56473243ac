// The player record's entries and the matchmaking side's atomic root writes.
#include "server/match/player_record.h"

#include "core/utc_day.h"
#include "protocol/path.h"
#include "protocol/player_record.h"

namespace tavrik::server::match {

namespace p = protocol;

namespace record {

namespace {

// The members shared by the six kinds of entry; the builders below add their own. The updated time
// matters beyond display: for a final entry it picks the index day in Change::record() and is
// compared with the cutoff when pruning.
Json base(core::Category category, std::string_view state, std::int64_t now) {
    return Json{{p::k_record_category, category_key(category)},
                {p::k_record_state, state},
                {p::k_record_updated, now}};
}

}  // namespace

Json waiting(core::Category category, std::int64_t expiry_ms, Json answer, std::int64_t now,
             const std::string& rematch_of) {
    Json e = base(category, p::k_state_waiting, now);
    e[p::k_record_expiry] = expiry_ms;
    e[p::k_record_answer] = std::move(answer);
    // An ordinary challenge has no such member at all, rather than an empty one.
    if (!rematch_of.empty()) e[p::k_record_rematch_of] = rematch_of;
    return e;
}

Json playing(core::Category category, std::int64_t expiry_ms, Json answer, std::int64_t now) {
    Json e = base(category, p::k_state_playing, now);
    e[p::k_record_expiry] = expiry_ms;
    e[p::k_record_answer] = std::move(answer);
    return e;
}

Json replaced(core::Category category, const std::string& by, std::int64_t now) {
    Json e = base(category, p::k_state_replaced, now);
    e[p::k_record_by] = by;
    return e;
}

// This entry goes to the player being asked, so uid, name, photo and trophy are the asker's. It
// holds no answer, and count_open_games does not count it.
Json offered(core::Category category, const std::string& rematch_of, const Side& asker,
             std::int64_t expiry_ms, std::int64_t now) {
    Json e = base(category, p::k_state_offered, now);
    e[p::k_record_expiry] = expiry_ms;
    e[p::k_record_rematch_of] = rematch_of;
    e[p::k_record_uid] = asker.uid;
    e[p::k_record_opp_name] = asker.name;
    e[p::k_record_photo] = asker.photo;
    e[p::k_record_trophy] = asker.trophy;
    return e;
}

Json withdrawn(core::Category category, const std::string& rematch_of, std::int64_t now) {
    Json e = base(category, p::k_state_withdrawn, now);
    if (!rematch_of.empty()) e[p::k_record_rematch_of] = rematch_of;
    return e;
}

Json ended(core::Category category, int winner, std::int64_t now) {
    Json e = base(category, p::k_state_ended, now);
    e[p::k_record_winner] = winner;
    return e;
}

}  // namespace record

Path record_path(const std::string& uid, const std::string& game_id) {
    Path path = p::player_record_path(uid);
    path.push_back(game_id);
    return path;
}

std::size_t count_open_games(SyncTree& tree, const std::string& uid, std::int64_t now_ms) {
    auto entries = tree.get(p::player_record_path(uid));
    // A failed read counts as no open games, the same as a player without a record.
    if (!entries.ok() || !entries->value.is_object()) return 0;
    std::size_t open = 0;
    for (const auto& [game, entry] : entries->value.items()) {
        const std::string state = text_of(entry, p::k_record_state.data());
        // The state alone is not enough, since an entry keeps saying waiting or playing until some
        // write replaces it. The expiry must lie strictly after now_ms: one equal to it is no
        // longer open.
        if ((state == p::k_state_waiting || state == p::k_state_playing) &&
            field_number(entry, p::k_record_expiry.data(), 0) > now_ms)
            ++open;
    }
    return open;
}

void record_playing(Change& change, const PairedGame& game, std::int64_t now) {
    for (const Player* p : {&game.host, &game.client}) {
        change.record(p->uid, game.id,
                      record::playing(game.category, game.expiry_ms,
                                      joined_answer(game, p->uid, false), now));
    }
}

void Change::set(const Path& path, Json value) {
    // Updates are keyed by the joined path, so setting a path twice in one change keeps the last
    // value.
    m_updates[p::join_path(path)] = std::move(value);
}

namespace {

// Both the indexing in Change::record() and the check in prune_final_records() rest on this list.
// A final state missing here would get no index mark, so pruning would not find its entries.
bool is_final(const Json& entry) {
    const std::string state = text_of(entry, p::k_record_state.data());
    return state == p::k_state_replaced || state == p::k_state_withdrawn ||
           state == p::k_state_ended;
}

constexpr std::int64_t k_day_ms = 86400000;

}  // namespace

void Change::record(const std::string& uid, const std::string& game_id, Json entry) {
    // A side of a broken node may lack a uid; an entry needs one to belong anywhere.
    if (uid.empty() || game_id.empty()) return;
    if (is_final(entry)) {
        // The day comes from the entry's own updated time and has to be read before the entry is
        // moved into the update below.
        const std::string day =
            core::utc_day_key(field_number(entry, p::k_record_updated.data(), 0));
        set({std::string(k_final_index_root), day, uid + ":" + game_id}, true);
    }
    set(record_path(uid, game_id), std::move(entry));
}

// Works a day at a time, oldest first, and stops at the first error. A day's index goes in that
// day's last write, so after a stop the next run finds the rest of the day through it.
Status prune_final_records(SyncTree& tree, std::int64_t now_ms, std::int64_t retention_ms) {
    const std::int64_t cutoff = now_ms - retention_ms;
    // The cutoff's own day is left out because part of it is still within the retention. With a
    // cutoff on the 13th at 12:00, the last day looked at is the 12th.
    for (int back = 60; back >= 1; --back) {
        const std::string day = core::utc_day_key(cutoff - back * k_day_ms);
        const Path index{std::string(k_final_index_root), day};
        auto listed = tree.get(index);
        if (!listed.ok()) return listed.error();
        if (!listed->value.is_object()) continue;
        Json gone = Json::object();
        for (const auto& [key, mark] : listed->value.items()) {
            (void)mark;
            // The split is at the first colon, so a uid must not contain one, while a game id
            // could.
            const auto colon = key.find(':');
            if (colon == std::string::npos) continue;
            const std::string uid = key.substr(0, colon), game = key.substr(colon + 1);
            auto entry = tree.get(record_path(uid, game));
            if (!entry.ok()) return entry.error();
            // The mark only says that the entry was final on that day. The entry is read again
            // because a later write may have replaced it; if that one was final too, it left a
            // mark on its own day.
            if (!is_final(entry->value) ||
                field_number(entry->value, p::k_record_updated.data(), 0) > cutoff)
                continue;
            gone["players/" + uid + "/" + game] = nullptr;
            // Only an ended entry has a node in ended_games. Both players' entries name the same
            // one, and deleting it twice does no harm.
            if (text_of(entry->value, p::k_record_state.data()) == p::k_state_ended)
                gone["ended_games/" + game] = nullptr;
            // Keeps a single write bounded on a busy day. An ended entry adds two keys, so a batch
            // can go from 399 to 401 before it is written.
            if (gone.size() >= 400) {
                if (auto w = tree.patch({}, std::move(gone)); !w.ok()) return w.error();
                gone = Json::object();
            }
        }
        gone[std::string(k_final_index_root) + "/" + day] = nullptr;
        if (auto w = tree.patch({}, std::move(gone)); !w.ok()) return w.error();
    }
    return Ok{};
}

void Change::require(const Path& path, std::string etag) {
    m_conditions.push_back(WriteCondition{path, std::move(etag)});
}

Result<WriteOutcome> Change::commit(SyncTree& tree) const {
    return tree.patch_if({}, m_updates, m_conditions);
}

}  // namespace tavrik::server::match
