// Reading the per-player record and mending the stored game list from it.
#include "online/record_sync.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/game_types.h"
#include "core/number.h"
#include "online/json_fields.h"
#include "online/wallet.h"
#include "protocol/match.h"
#include "protocol/player_record.h"
#include "storage/game_store.h"
#include "storage/ledger.h"

namespace tavrik::online {

namespace {

using nlohmann::json;
namespace p = protocol;

// Each state accepted here has its own pass in mend_from_record. An entry in a state outside this
// list is dropped while reading, so a new state needs both a name here and a pass there.
bool known_state(std::string_view s) {
    return s == p::k_state_waiting || s == p::k_state_playing || s == p::k_state_replaced ||
           s == p::k_state_offered || s == p::k_state_withdrawn || s == p::k_state_ended;
}

// Fills the entry first and then checks what its state requires, so the later steps can use those
// fields without testing them again. An entry that fails gives nullopt and is skipped by
// parse_player_record.
std::optional<RecordEntry> read_entry(const std::string& id, const json& e) {
    if (!usable_game_id(id) || !e.is_object()) return std::nullopt;
    RecordEntry r;
    r.game = id;
    r.category = field_text(e, p::k_record_category);
    r.state = field_text(e, p::k_record_state);
    if (!known_state(r.state) || !two_player_category(r.category)) return std::nullopt;
    // A missing change time becomes 0 and sorts the entry first; a missing expiry becomes -1,
    // which over() takes as no time limit.
    r.updated = field_number(e, p::k_record_updated).value_or(0);
    r.expiry = field_number(e, p::k_record_expiry).value_or(-1);
    r.by = field_text(e, p::k_record_by);
    r.rematchOf = field_text(e, p::k_record_rematch_of);
    r.uid = field_text(e, p::k_record_uid);
    r.oppName = field_text(e, p::k_record_opp_name);
    r.photo = field_text(e, p::k_record_photo);
    r.trophy = field_number(e, p::k_record_trophy).value_or(0);
    // A missing winner becomes -1, which the range check below refuses for an "ended" entry and
    // which does no harm in the other states.
    r.winner = static_cast<int>(field_number(e, p::k_record_winner).value_or(-1));
    if (auto a = e.find(std::string(p::k_record_answer)); a != e.end() && a->is_object())
        r.answer = parse_match_answer(a->dump());
    const bool needs_answer = r.state == p::k_state_waiting || r.state == p::k_state_playing;
    // take_game and game_of dereference the answer without looking, so a "waiting" or "playing"
    // entry must not pass without one. The ids must agree too, because the game is stored under
    // the entry's key with the answer's players and codes.
    if (needs_answer && (!r.answer || r.answer->game != id)) return std::nullopt;
    if (r.state == p::k_state_replaced && !usable_game_id(r.by)) return std::nullopt;
    if (r.state == p::k_state_ended && (r.winner < 0 || r.winner > 2)) return std::nullopt;
    return r;
}

bool stored(const GameState& gs, std::string_view id) {
    return storage::has_game(gs.games, id);
}

// This device gave the game's fee back, moved it on or settled the game: it is done here, and
// a record naming it again brings nothing back.
bool closed_here(const GameState& gs, std::string_view id) {
    const storage::Ledger& l = gs.profile.ledger;
    return l.has(storage::refund_key(id)) || l.has(storage::moved_key(id)) ||
           l.has(storage::result_key(id));
}

// The limit itself counts as over: at now = 1000 an expiry of 1000 is over and 1001 is not. A
// negative expiry, or a state without a clock, is never over.
bool over(const GameState& gs, std::int64_t expiry) {
    return expiry >= 0 && gs.clock && expiry <= gs.clock->now_ms();
}

// The rematch number of a rematch's id ("<previous>_<n>"), 0 for a first game.
int rematch_number(const RecordEntry& e) {
    // rfind with position 0 tests for a prefix only. With rematchOf "bo-1", the id "bo-1_2" passes
    // and leaves "2" to be read as the number.
    if (e.rematchOf.empty() || e.game.rfind(e.rematchOf + "_", 0) != 0) return 0;
    const auto n = core::parse_number(std::string_view(e.game).substr(e.rematchOf.size() + 1));
    // The upper bound keeps the cast to int within range; text that is no number, or zero, falls
    // back to 0 like a first game.
    return n && *n > 0 && *n < 1000000 ? static_cast<int>(*n) : 0;
}

// The game of a "waiting" or "playing" entry, from this player's side.
storage::SavedGame game_of(const RecordEntry& e, core::Category c, std::string_view uid) {
    const MatchAnswer& a = *e.answer;
    // The answer's expiry wins over the entry's unless it is negative, that is, not given.
    storage::SavedGame g{.id = e.game,
                         .type = c.gameType,
                         .color = c.colorNum,
                         .gameExpiry = a.expiry >= 0 ? a.expiry : e.expiry,
                         .rematch = rematch_number(e)};
    const bool common = c.gameType == core::k_type_common;
    // A waiting game has no opponent yet, so p2, puzzle2's owner, status1 and gameOn are left as
    // SavedGame starts them.
    if (e.state == p::k_state_waiting) {
        // The code this player set or was dealt: its own in Common, the opponent's in X-Change.
        g.p1 = a.uid1;
        g.puzzle1 = common ? a.puzzle1 : std::string();
        g.puzzle2 = common ? std::string() : a.puzzle2;
        return g;
    }
    // The stored game puts this player first, whichever side the cloud has them on. With uid1
    // "bo", uid2 "me" and codes "0,1,2,3" and "3,2,1,0", "me" gets p1 "me", puzzle1 "3,2,1,0", p2
    // "bo" and puzzle2 "0,1,2,3".
    const bool host = a.uid1 == uid;
    g.p1 = std::string(uid);
    g.puzzle1 = host ? a.puzzle1 : a.puzzle2;
    g.p2 = host ? a.uid2 : a.uid1;
    g.puzzle2 = host ? a.puzzle2 : a.puzzle1;
    g.status1 = host ? core::k_state_new : core::k_state_playing;
    g.gameOn = 1;
    return g;
}

// Stores one "waiting" or "playing" game the list lacks. All the refusals come before
// store_paid_game, so an entry turned away touches neither the list nor the coins.
void take_game(GameState& gs, const RecordEntry& e, std::string_view uid, Mending& out) {
    const auto c = two_player_category(e.category);
    if (!c || stored(gs, e.game) || closed_here(gs, e.game)) return;
    // Either time being over is enough to leave the game out; the entry and its answer may carry
    // different ones.
    if (over(gs, e.expiry) || over(gs, e.answer->expiry)) return;
    const MatchAnswer& a = *e.answer;
    // game_of treats anyone who is not uid1 as the client, so a game between two other players
    // would otherwise be stored as this player's.
    if (e.state == p::k_state_playing && a.uid1 != uid && a.uid2 != uid) return;
    if (e.state == p::k_state_waiting && a.uid1 != uid) return;
    storage::OpponentInfo opp;
    if (e.state == p::k_state_playing) {
        opp.opponentPhotoUrl = a.photo.value_or("");
        opp.opponentName = a.oppName.value_or("");
        opp.opponentTrophy = a.trophy.value_or(1000);
    }
    std::function<void(storage::Profile&)> started;
    if (e.state == p::k_state_playing) {
        const int cat = core::category_index(c->gameType, c->colorNum);
        started = [cat](storage::Profile& profile) {
            // category_index can be negative, and cast to size_t that would index far outside the
            // array.
            if (cat >= 0) ++profile.totalGameArray[static_cast<std::size_t>(cat)];
        };
    }
    // Reported only when the list really holds the game afterwards, not merely because storing was
    // tried.
    if (store_paid_game(gs, game_of(e, *c, uid), opp, started) && stored(gs, e.game))
        out.stored.push_back(e.game);
}

}  // namespace

std::string player_record_path(std::string_view uid) {
    return std::string(p::k_players_root) + "/" + std::string(uid);
}

std::vector<RecordEntry> parse_player_record(std::string_view text) {
    std::vector<RecordEntry> out;
    // With exceptions turned off, broken JSON gives a discarded value, which is no object, so it
    // ends in the same empty result as "null".
    const json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object()) return out;
    for (const auto& [id, e] : j.items()) {
        if (auto entry = read_entry(id, e))
            out.push_back(std::move(*entry));
        else
            std::fprintf(stderr, "CLOUD: the player record's entry %s was not understood\n",
                         id.substr(0, 80).c_str());
    }
    // The stable sort leaves entries with equal times in the order the JSON object gives them.
    std::stable_sort(out.begin(), out.end(), [](const RecordEntry& a, const RecordEntry& b) {
        return a.updated < b.updated;
    });
    return out;
}

// Works state by state, not strictly by time: fees are released or moved first, then games are
// stored, then ended ones settled, and offers come last. Each pass checks the list and the wallet
// as the passes before it left them, which is what lets the same record be read again.
Mending mend_from_record(GameState& gs, const std::vector<RecordEntry>& entries,
                         std::string_view uid) {
    Mending out;
    out.coins_before = out.coins_after = gs.profile.coin;
    if (uid.empty()) return out;
    auto each = [&](std::string_view state, auto&& f) {
        for (const RecordEntry& e : entries)
            if (e.state == state) f(e);
    };
    // A paired challenge's fee moves before the game it pays for is stored.
    each(p::k_state_replaced, [&](const RecordEntry& e) {
        // Neither listed nor holding a fee means the challenge was never here or was dealt with on
        // an earlier read.
        if (!stored(gs, e.game) && fee_held(gs, e.game) == 0) return;
        // If the fee cannot be moved to the new game, it is given back instead of staying with a
        // challenge that no longer exists.
        if (!move_fee(gs, e.game, e.by)) (void)refund_fee(gs, e.game);
        if (!stored(gs, e.game)) out.replaced.push_back(e.game);
    });
    each(p::k_state_withdrawn, [&](const RecordEntry& e) {
        if (!stored(gs, e.game) && fee_held(gs, e.game) == 0) return;
        (void)refund_withdrawn(gs, e.game);
        if (!stored(gs, e.game)) out.refunded.push_back(e.game);
    });
    each(p::k_state_waiting, [&](const RecordEntry& e) { take_game(gs, e, uid, out); });
    // Runs after the "replaced" pass, so a game that a challenge was paired into already holds the
    // moved fee when it is stored and is not charged again.
    each(p::k_state_playing, [&](const RecordEntry& e) { take_game(gs, e, uid, out); });
    each(p::k_state_ended, [&](const RecordEntry& e) {
        // The result already recorded is what stops a second prize when the entry is read again.
        if (settled_result(gs, e.game)) return;
        if (settle_ended(gs, e.game, e.category, e.winner)) out.settled.push_back(e.game);
    });
    each(p::k_state_offered, [&](const RecordEntry& e) {
        if (stored(gs, e.game) || over(gs, e.expiry) || !usable_game_id(e.rematchOf)) return;
        out.offers.push_back(RematchPush{.kind = std::string(p::k_push_rematch_offered),
                                         .category = e.category,
                                         .rematchOf = e.rematchOf,
                                         .rematchGame = e.game,
                                         .uid = e.uid,
                                         .oppName = e.oppName,
                                         .photo = e.photo,
                                         .trophy = e.trophy});
    });
    // Taken after the last pass, so the difference from coins_before is the net of fees charged,
    // fees returned and prizes.
    out.coins_after = gs.profile.coin;
    return out;
}

}  // namespace tavrik::online
