// The ledger of the wallet: one entry per change that must happen once (a fee, a refund, a
// game's result, a chest, a video's reward, a hint), under a key that names it. It is kept in
// the profile file under "ledger", so an entry and the coins it moved reach the disk in the
// same save; online/wallet.h is the one place that writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_record.h"
#include "platform/files/map_value.h"

namespace tavrik::storage {

// Entries are kept this long after they were made; an entry of a game still in the game list
// is kept for as long as the game is there. Matchmaking records of finished games live for
// days, not weeks, so a game settled here is never brought back to be settled twice.
inline constexpr std::int64_t k_ledger_keep_ms = 60LL * 24 * 3600 * 1000;
// The most entries kept; past it the oldest of games no longer listed go first.
inline constexpr std::size_t k_ledger_max_entries = 600;

struct LedgerEntry {
    std::string key;         // what happened once: see the key functions below
    std::int64_t coins = 0;  // the change of `coin` it made (negative when coins were spent)
    std::int64_t at = 0;     // ms since 1970 when it was made
    std::string game;        // the game it belongs to; "" for none

    // A fee: the coins it holds for its game, to be given back by a refund or a draw (0 once
    // they are moved to another game). A fee taken before this device kept a ledger is
    // `legacy`: the coins left the profile under an older version, so `coins` is 0.
    std::int64_t held = 0;
    bool legacy = false;
    // A fee: the game's record as it was stored with the fee, so a game list that lost the
    // record (a run cut short between the two files, a list kept aside as unreadable) gets
    // it back while the fee is held.
    std::optional<core::GameRecord> record;
    // A moved fee: the game it now pays for (a waiting challenge paired into another game).
    std::string to;

    // A result: the outcome settled, from the player's view (0 draw, 1 won, 2 lost), the
    // trophies moved by it (the d of both players, not the clamped change of the own count),
    // and what the opponent's prize counter shows, kept for the game info dialog after the
    // game's record has left the list.
    int winner = -1;
    std::int64_t trophies = 0;
    std::int64_t opponentCoins = 0;

    bool operator==(const LedgerEntry&) const = default;
};

struct Ledger {
    std::vector<LedgerEntry> entries;
    // The profile file held a ledger. A profile written by an older version has none; its
    // open games and owed refunds are taken over once (online/wallet.h), then this is true.
    bool kept = false;

    const LedgerEntry* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    bool operator==(const Ledger&) const = default;
};

// The keys. A game's keys end in its id.
std::string fee_key(std::string_view gameId);     // the entry fee taken for the game
std::string refund_key(std::string_view gameId);  // the fee given back (expired, withdrawn)
std::string moved_key(std::string_view gameId);   // the fee moved to the game that replaced it
std::string result_key(std::string_view gameId);  // prize or fee back, trophies, the win
std::string end_key(std::string_view gameId);     // the game's end: completed, guesses, a
                                                  // Classic game's prize
std::string video_key(std::string_view rewardId);
std::string hint_key(std::string_view gameId, int row);
std::string time_chest_key(std::int64_t nextRewardTime);  // the opening of that period
std::string peg_chest_key(std::int64_t at, std::size_t serial);

// Drops entries older than k_ledger_keep_ms before `now_ms` whose game is not in `listed`,
// then the oldest such entries past k_ledger_max_entries. Returns how many went.
std::size_t prune_ledger(Ledger& ledger, std::int64_t now_ms,
                         const std::vector<std::string>& listed);

// The stored form under "ledger": a list of maps, coins as decimal text (amounts can pass
// what a stored number keeps exactly), the optional fields only when set.
files::MapValue encode_ledger(const Ledger& ledger);
// Reads the stored form; entries that do not read are dropped and each drop is reported in
// `problems`. `kept` is set.
Ledger decode_ledger(const files::MapValue& value, std::vector<std::string>* problems);

}  // namespace tavrik::storage
