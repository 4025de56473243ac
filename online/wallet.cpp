// The wallet: keyed changes of the profile, each in one save with the coins it moves.
#include "online/wallet.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/number.h"
#include "online/cloud_db.h"
#include "online/settlement.h"

namespace tavrik::online {

namespace {

using storage::LedgerEntry;
using storage::Profile;

std::int64_t now_of(const GameState& gs) {
    // Without a clock the entries are dated 0; the change itself still goes through.
    return gs.clock ? core::get_epoch_time(*gs.clock, 0) : 0;
}

bool valid_game(int gameType, int colorNum) {
    return core::is_valid_type(gameType) && core::is_valid_length(colorNum);
}

std::int64_t entry_fee(const GameState& gs, int gameType, int colorNum) {
    // Checked first, so that challenge_index is not asked about an invalid length; such a game
    // costs 0.
    if (!valid_game(gameType, colorNum)) return 0;
    return storage::get_entry_fee(gs.config, gameType, core::challenge_index(colorNum));
}

int int_of(const core::FieldValue& v) {
    return core::clamp_to_int(v.as_int());
}

bool won_or_lost(int state) {
    return state == core::k_state_broken || state == core::k_state_out_of_attempts;
}

// Callers come here after their ledger change, so a failed delete is only logged: the key in the
// ledger keeps a game left in the list from being paid again.
void delete_stored(GameState& gs, std::string_view id) {
    if (!gs.storage || !storage::has_game(gs.games, id)) return;
    const Status gone = gs.storage->games.delete_game(gs.games, id);
    if (!gone)
        std::fprintf(stderr, "SAVE: the game %.*s stays in the list: %s\n",
                     static_cast<int>(id.size()), id.data(), gone.error().message.c_str());
}

// The change of a whole batch of entries, in one save: each entry whose key is new moves the
// coins by its `coins` and joins the ledger, and `also` changes the rest of the profile; what
// `also` moves of the coins is recorded on the first new entry, so the entries' coins always
// add up to the change. Undone in memory when the save fails. Returns the coins before and
// after.
std::optional<CoinChange> commit(GameState& gs, std::vector<LedgerEntry> entries,
                                 const std::function<void(Profile&)>& also) {
    Profile& p = gs.profile;
    // A copy of the whole profile, so that a failed save can undo the coins, the new ledger
    // entries and whatever `also` touched together.
    const Profile before = p;
    std::vector<LedgerEntry> fresh;
    for (LedgerEntry& e : entries) {
        // A batch may name the same key twice, as take_over does for the last settled Classic game
        // when it is still listed. The first entry wins and the later one moves nothing.
        const bool repeated = std::any_of(fresh.begin(), fresh.end(),
                                          [&](const LedgerEntry& f) { return f.key == e.key; });
        if (!p.ledger.has(e.key) && !repeated) fresh.push_back(std::move(e));
    }
    const std::int64_t at = now_of(gs);
    for (const LedgerEntry& e : fresh) p.coin += e.coins;
    const std::int64_t by_entries = p.coin;
    if (also) also(p);
    // Must run before the loop below moves the entries away. Example: 100 coins with entries of
    // +50 and -20 give 130; if `also` adds 30, the first entry becomes +80, and 80 - 20 matches
    // the change from 100 to 160.
    if (!fresh.empty()) fresh.front().coins += p.coin - by_entries;
    for (LedgerEntry& e : fresh) {
        e.at = at;
        p.ledger.entries.push_back(std::move(e));
    }
    // This flag stops take_over from running again. A commit made before the takeover would set it
    // too and lose what the older profile is owed, which is why the writers call take_over_first
    // first.
    p.ledger.kept = true;
    storage::update_stats_string(p);
    // The file carries the timestamp of the cloud write that follows (online/cloud_db.h).
    const bool stamped = gs.cloud != nullptr;
    if (stamped) stamp_profile(gs);
    // Without storage the change lives in memory alone and still counts as made.
    if (gs.storage) {
        const Status saved = gs.storage->profiles.save_user_profile(p);
        if (!saved) {
            std::fprintf(stderr, "SAVE: a change of the wallet was not stored, so not made: %s\n",
                         saved.error().message.c_str());
            // The new keys vanish with the coins, so the same change can be tried again later.
            p = before;
            return std::nullopt;
        }
    }
    // Reached after the save has succeeded, so the cloud is not told of a change that was undone.
    // The flag is false when the profile was already stamped above.
    update_user(gs, !stamped);
    return CoinChange{before.coin, p.coin};
}

// --- taking over an older version's profile

struct Owed {
    std::string category, id;
};

// Reads "category|id" entries parted by commas. An entry without a bar is skipped: "a|x,b,c|y"
// gives (a, x) and (c, y).
std::vector<Owed> split_owed(std::string_view text) {
    std::vector<Owed> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view entry = text.substr(start, comma - start);
        const std::size_t bar = entry.find('|');
        if (bar != std::string_view::npos)
            out.push_back({std::string(entry.substr(0, bar)), std::string(entry.substr(bar + 1))});
        start = comma + 1;
    }
    return out;
}

std::vector<std::string> split_ids(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The min turns "no comma found" into the end of the text, which also ends the loop. Empty
        // pieces are dropped, so "a,,b" gives two ids.
        std::size_t comma = std::min(text.find(',', i), text.size());
        if (comma > i) out.emplace_back(text.substr(i, comma - i));
        i = comma + 1;
    }
    return out;
}

std::string rewards_file(const GameState& gs) {
    return "rewards_" + gs.profile.userFile;
}

// The bank's old record of paid rewards: their ids as entries that paid nothing now, and a
// payout a run cut short, settled as that record settled it (coins still at their amount
// before the payout mean the save never happened).
void take_over_rewards(GameState& gs, std::vector<LedgerEntry>& entries) {
    if (!gs.storage || !gs.storage->secure.exists(rewards_file(gs))) return;
    auto map = gs.storage->secure.load(rewards_file(gs));
    if (!map) return;
    std::string pending;
    std::int64_t amount = 0, coin_before = 0;
    for (const auto& e : map.value()) {
        if (!e.value.is_text()) continue;
        const std::string& v = e.value.text();
        if (e.key == "paid")
            for (const std::string& id : split_ids(v))
                entries.push_back(LedgerEntry{.key = storage::video_key(id)});
        // The three pending values are only collected here, because the decision needs all of them
        // and must not depend on the order of the keys in the file.
        if (e.key == "pendingId") pending = v;
        if (e.key == "pendingAmount") amount = core::parse_number(v).value_or(0);
        if (e.key == "pendingCoinBefore") coin_before = core::parse_number(v).value_or(0);
    }
    if (pending.empty()) return;
    // The coins are still untouched here, since the batch is committed later. With 200 coins
    // before a payout of 50, a balance of 200 means unpaid and the entry pays 50; a balance of 250
    // means paid and the entry pays 0. If the pending id is also among the paid ones, commit keeps
    // the earlier entry, which pays nothing.
    const bool unpaid = gs.profile.coin == coin_before && amount > 0;
    entries.push_back(
        LedgerEntry{.key = storage::video_key(pending), .coins = unpaid ? amount : 0});
}

// Runs once per profile of an older version, with its game list loaded: its open two-player
// games are taken as paid (their fees left the coins under that version), its owed refunds
// are paid, its last settled Classic game and every finished game's end are taken as counted.
void take_over(GameState& gs, WalletOpening* out) {
    Profile& p = gs.profile;
    if (p.ledger.kept) return;
    std::vector<LedgerEntry> entries;
    std::vector<std::string> refunded;
    for (const Owed& o : split_owed(p.legacyRefunds)) {
        const auto cat = core::parse_category(o.category);
        if (!cat) {
            std::fprintf(stderr, "SAVE: an owed refund of \"%s\" names no category; dropped\n",
                         o.category.c_str());
            continue;
        }
        // The old text holds no amount, so the refund is priced with the fee in the current
        // configuration.
        entries.push_back(LedgerEntry{.key = storage::refund_key(o.id),
                                      .coins = entry_fee(gs, cat->gameType, cat->colorNum),
                                      .game = o.id});
        refunded.push_back(o.id);
    }
    for (const core::GameRecord& g : gs.games.data) {
        const std::string id = g.id.to_text();
        const int type = int_of(g.type), color = int_of(g.color);
        // The entry moves no coins and only notes the fee as held, so a later draw or refund can
        // give it back. A listed game refunded just above gets this entry too, but its refund key
        // makes fee_held return 0.
        if (type != core::k_type_classic)
            entries.push_back(LedgerEntry{.key = storage::fee_key(id),
                                          .game = id,
                                          .held = entry_fee(gs, type, color),
                                          .legacy = true});
        // Two-player games that were won or lost count as ended already. For Classic games only
        // the last settled one does; another finished Classic game gets no end key here, so
        // open_wallet still pays and counts it.
        const bool counted =
            type != core::k_type_classic ? won_or_lost(int_of(g.status1)) : id == p.legacySettled;
        if (counted) entries.push_back(LedgerEntry{.key = storage::end_key(id), .game = id});
    }
    // The last settled game may have left the list, so its key is added on its own; commit drops
    // the duplicate if the loop found it as well.
    if (!p.legacySettled.empty())
        entries.push_back(
            LedgerEntry{.key = storage::end_key(p.legacySettled), .game = p.legacySettled});
    take_over_rewards(gs, entries);
    const bool anything = !entries.empty();
    // The old fields are cleared in the same save that stores their entries, so a profile on disk
    // holds either the old form or the new one.
    const auto change = commit(gs, std::move(entries), [](Profile& q) {
        q.legacyRefunds.clear();
        q.legacySettled.clear();
    });
    if (!change) return;  // tried again at the next opening
    // The old record goes only after its ids are in the saved ledger; removing it earlier would
    // lose them if the save failed.
    if (gs.storage && gs.storage->secure.exists(rewards_file(gs)))
        (void)gs.storage->secure.remove(rewards_file(gs));
    for (const std::string& id : refunded) delete_stored(gs, id);
    if (anything)
        std::fprintf(stderr, "SAVE: the wallet took over an older profile: %lld coins owed paid\n",
                     static_cast<long long>(change->after - change->before));
    // Null when a wallet change, not the opening, set off the takeover; the totals are then not
    // reported.
    if (out) {
        out->took_over = true;
        out->coins += change->after - change->before;
    }
}

void take_over_first(GameState& gs) {
    if (!gs.profile.ledger.kept) take_over(gs, nullptr);
}

// A fee is released once, by a refund, a move to another game or a result. The end key is not
// among them: a side that has finished may still get its fee back through a draw.
bool closed(const storage::Ledger& ledger, std::string_view id) {
    return ledger.has(storage::refund_key(id)) || ledger.has(storage::moved_key(id)) ||
           ledger.has(storage::result_key(id));
}

}  // namespace

std::optional<CoinChange> apply_once(GameState& gs, LedgerEntry entry,
                                     const std::function<void(Profile&)>& also) {
    // The takeover comes before the key check because it may itself add this key; checking first
    // could pay for something the older version had already paid.
    take_over_first(gs);
    // An empty return means either "already applied" or, from commit, "not stored". A caller that
    // must tell them apart looks up the key in the ledger.
    if (gs.profile.ledger.has(entry.key)) return std::nullopt;
    std::vector<LedgerEntry> one;
    one.push_back(std::move(entry));
    return commit(gs, std::move(one), also);
}

std::optional<CoinChange> pay_once(GameState& gs, std::string key, std::int64_t coins,
                                   const std::function<void(Profile&)>& also) {
    return apply_once(gs, LedgerEntry{.key = std::move(key), .coins = coins}, also);
}

// --- fees

std::optional<CoinChange> store_paid_game(GameState& gs, const storage::SavedGame& game,
                                          const storage::OpponentInfo& opponent,
                                          const std::function<void(Profile&)>& also) {
    take_over_first(gs);
    CoinChange change{gs.profile.coin, gs.profile.coin};
    // A listed game is left as it is: no fee is charged, `also` does not run, and the returned
    // change has equal amounts before and after.
    if (storage::has_game(gs.games, game.id)) return change;
    const core::GameRecord record = storage::game_record_of(game, opponent);
    if (!gs.profile.ledger.has(storage::fee_key(game.id))) {
        // With 500 coins and a fee of 100, the coins drop to 400 and the entry holds 100 for a
        // later draw or refund. The record travels in the same entry, so open_wallet can restore
        // the game if the list fails to store it.
        const std::int64_t fee = entry_fee(gs, game.type, game.color);
        auto charged = apply_once(gs,
                                  LedgerEntry{.key = storage::fee_key(game.id),
                                              .coins = -fee,
                                              .game = game.id,
                                              .held = fee,
                                              .record = record},
                                  also);
        if (!charged) return std::nullopt;
        change = *charged;
    } else if (also && !commit(gs, {}, also)) {
        // A fee moved here from a paired challenge: the game's own counters still count.
        return std::nullopt;
    }
    // The fee is already saved at this point, so a list that fails to take the game is logged and
    // the call still reports success.
    if (gs.storage) {
        const Status stored = gs.storage->games.restore_game(gs.games, record);
        if (!stored)
            std::fprintf(stderr, "SAVE: the game %s waits in its fee until the list takes it: %s\n",
                         game.id.c_str(), stored.error().message.c_str());
    }
    return change;
}

std::int64_t fee_held(const GameState& gs, std::string_view id) {
    const LedgerEntry* fee = gs.profile.ledger.find(storage::fee_key(id));
    if (!fee || closed(gs.profile.ledger, id)) return 0;
    // The amount noted when the fee was taken, not today's configured fee, so a changed
    // configuration does not alter what a refund gives back.
    return fee->held;
}

std::int64_t refund_fee(GameState& gs, std::string_view id) {
    take_over_first(gs);
    const std::int64_t held = fee_held(gs, id);
    // When nothing is held, the payment is skipped and the game is still deleted. When the refund
    // cannot be saved, the game stays listed and its fee stays held, so the call can be repeated.
    if (held > 0 && !apply_once(gs, LedgerEntry{.key = storage::refund_key(id),
                                                .coins = held,
                                                .game = std::string(id)}))
        return 0;
    delete_stored(gs, id);
    return held;
}

bool move_fee(GameState& gs, std::string_view from, std::string_view to) {
    take_over_first(gs);
    const std::int64_t held = fee_held(gs, from);
    // The check on the target key matters: commit would skip a known fee key but still add the
    // moved key, closing the old game's fee without passing the amount on.
    if (held <= 0 || gs.profile.ledger.has(storage::fee_key(to))) return false;
    // Both entries go into one save and no coins move. If the first game holds 50, afterwards
    // fee_held gives 0 for it and 50 for the second, and store_paid_game finds the second game's
    // fee key and does not charge again.
    std::vector<LedgerEntry> entries;
    entries.push_back(LedgerEntry{
        .key = storage::moved_key(from), .game = std::string(from), .to = std::string(to)});
    entries.push_back(
        LedgerEntry{.key = storage::fee_key(to), .game = std::string(to), .held = held});
    if (!commit(gs, std::move(entries), {})) return false;
    delete_stored(gs, from);
    return true;
}

// --- results

std::optional<Settlement> settled_result(const GameState& gs, std::string_view id) {
    const LedgerEntry* e = gs.profile.ledger.find(storage::result_key(id));
    if (!e) return std::nullopt;
    // The coins come from the entry itself, where commit wrote what the settlement moved.
    return Settlement{e->winner, e->coins, e->opponentCoins, e->trophies};
}

std::optional<Settlement> settle_result(GameState& gs, const GameResult& g) {
    take_over_first(gs);
    // Also turns away an undecided winner (-1), so callers can pass on decide_winner's answer
    // unchecked.
    if (g.winner < 0 || g.winner > 2 || g.gameType == core::k_type_classic ||
        !valid_game(g.gameType, g.colorNum))
        return std::nullopt;
    // A settled game returns its recorded figures, even if this call names another winner.
    if (auto done = settled_result(gs, g.gameId)) return done;
    // A game that is neither listed nor in the ledger with a fee was not entered from this
    // profile, so it pays nothing.
    if (!storage::has_game(gs.games, g.gameId) &&
        !gs.profile.ledger.has(storage::fee_key(g.gameId)))
        return std::nullopt;
    // Read before the commit: the result entry closes the fee, and fee_held would then return 0.
    const std::int64_t fee_back = g.winner == core::k_winner_draw ? fee_held(gs, g.gameId) : 0;
    const Payout pay = payout_of(gs.config, g.gameType, g.colorNum, g.winner, fee_back);
    std::vector<LedgerEntry> entries;
    // Must stay first in the batch, because commit records the coins moved by the callback on the
    // first new entry and settled_result reads them from this one.
    entries.push_back(LedgerEntry{.key = storage::result_key(g.gameId),
                                  .game = g.gameId,
                                  .winner = g.winner,
                                  .trophies = pay.trophies,
                                  .opponentCoins = pay.opponent_coins});
    // settle_end may have counted this side's end when the player finished; if not, it is counted
    // in the same save as the result.
    const bool count_end =
        won_or_lost(g.ownState) && !gs.profile.ledger.has(storage::end_key(g.gameId));
    if (count_end)
        entries.push_back(LedgerEntry{.key = storage::end_key(g.gameId), .game = g.gameId});
    const auto change = commit(gs, std::move(entries), [&](Profile& p) {
        settle_payout(p, g.gameType, g.colorNum, pay, g.winner);
        if (count_end)
            (void)settle_game_end(p, gs.config, g.gameType, g.colorNum, g.ownState, g.ownGuesses);
    });
    if (!change) return std::nullopt;
    return settled_result(gs, g.gameId);
}

// Copies what it needs out of the stored record before settling. An undecided winner is passed on
// and makes settle_result return nothing.
std::optional<Settlement> settle_stored_game(GameState& gs, std::string_view id, bool fresh) {
    const core::GameRecord* r = core::find_game(gs.games.data, id);
    if (!r || !gs.clock) return std::nullopt;
    const int type = int_of(r->type);
    if (type == core::k_type_classic) return std::nullopt;
    GameResult g;
    g.gameId = std::string(id);
    g.gameType = type;
    g.colorNum = int_of(r->color);
    g.winner = decide_winner(*r, *gs.clock, fresh);
    g.ownState = int_of(r->status1);
    g.ownGuesses = core::count_guesses(r->progress1.to_text());
    return settle_result(gs, g);
}

std::optional<Settlement> settle_ended(GameState& gs, std::string_view id,
                                       std::string_view category, int hostWinner) {
    const auto cat = core::parse_category(category);
    if (!cat || hostWinner < 0 || hostWinner > 2) return std::nullopt;
    const core::GameRecord* r = core::find_game(gs.games.data, id);
    const std::string own = r ? r->p1.to_text() : gs.settings.uid;
    const bool host = !own.empty() && core::is_p1_host(id, own) == 1;
    GameResult g;
    g.gameId = std::string(id);
    g.gameType = cat->gameType;
    g.colorNum = cat->colorNum;
    // Turns the host's view into the player's. For a guest, 1 becomes 3 - 1 = 2 and 2 becomes 1; a
    // draw stays 0 for both.
    g.winner = host || hostWinner == 0 ? hostWinner : 3 - hostWinner;
    if (r) {
        g.ownState = int_of(r->status1);
        g.ownGuesses = core::count_guesses(r->progress1.to_text());
    }
    return settle_result(gs, g);
}

// --- ends

std::int64_t settle_end(GameState& gs, const core::Session& s) {
    if (!won_or_lost(core::state_code(s.own.state)) || !valid_game(s.gameType, s.colorNum))
        return 0;
    const int guesses = core::count_guesses(s.own.progress);
    const auto change = apply_once(
        gs, LedgerEntry{.key = storage::end_key(s.gameId), .game = s.gameId}, [&](Profile& p) {
            (void)settle_game_end(p, gs.config, s.gameType, s.colorNum,
                                  core::state_code(s.own.state), guesses);
        });
    // 0 can mean a loss, a two-player game, an end counted before or a failed save, so open_wallet
    // checks the end key instead of this value.
    return change ? change->after - change->before : 0;
}

// --- opening

WalletOpening open_wallet(GameState& gs) {
    WalletOpening out;
    if (gs.profile.heldFile.empty()) return out;
    take_over(gs, &out);
    if (!gs.profile.ledger.kept) return out;  // not stored; the next opening tries again

    // Records whose fee is held but which the list lost.
    std::vector<core::GameRecord> lost;
    // Only an entry made by store_paid_game carries a record. A game already refunded, moved or
    // settled holds no fee and is not brought back.
    for (const LedgerEntry& e : gs.profile.ledger.entries)
        if (e.record && e.key == storage::fee_key(e.game) && fee_held(gs, e.game) > 0 &&
            !storage::has_game(gs.games, e.game))
            lost.push_back(*e.record);
    for (const core::GameRecord& r : lost) {
        if (gs.storage && gs.storage->games.restore_game(gs.games, r).ok()) {
            ++out.restored;
            std::fprintf(stderr, "SAVE: the game %s came back from its fee\n",
                         r.id.to_text().c_str());
        }
    }

    // Finished games still stored: a Classic game's end (then it leaves the list), a
    // two-player result that both stored sides decide.
    std::vector<std::string> ids;
    // The ids are copied first, because delete_stored shrinks the list while the loop runs; each
    // game is then looked up afresh.
    for (const core::GameRecord& g : gs.games.data) ids.push_back(g.id.to_text());
    for (const std::string& id : ids) {
        const core::GameRecord* g = core::find_game(gs.games.data, id);
        if (!g) continue;
        const std::int64_t before = gs.profile.coin;
        if (int_of(g->type) == core::k_type_classic) {
            if (!won_or_lost(int_of(g->status1))) continue;
            core::Session s;
            s.gameId = id;
            s.gameType = core::k_type_classic;
            s.colorNum = int_of(g->color);
            s.own.state = core::side_state(int_of(g->status1));
            s.own.progress = g->progress1.to_text();
            if (!gs.profile.ledger.has(storage::end_key(id))) {
                (void)settle_end(gs, s);
                // The key shows whether the end was saved. Without it the game must stay in the
                // list, or its prize would be lost.
                if (!gs.profile.ledger.has(storage::end_key(id))) continue;  // not stored
                ++out.settled;
            }
            // Also reached when the end was counted earlier but the game is still listed; it is
            // then removed without a second payment.
            delete_stored(gs, id);
        } else if (!gs.profile.ledger.has(storage::result_key(id)) &&
                   settle_stored_game(gs, id, false)) {
            ++out.settled;
        }
        out.coins += gs.profile.coin - before;
    }

    // Listed again, since games may have been restored or deleted above, and pruning needs the ids
    // that remain.
    std::vector<std::string> listed;
    for (const core::GameRecord& g : gs.games.data) listed.push_back(g.id.to_text());
    if (storage::prune_ledger(gs.profile.ledger, now_of(gs), listed) > 0 && gs.storage)
        (void)gs.storage->profiles.save_user_profile(gs.profile);
    return out;
}

}  // namespace tavrik::online
