// The refund of an expired challenge's entry fee, kept exactly once across restarts: the fee
// owed is written into the profile file before the game leaves the game list, and paid with
// the same profile write that adds the coins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "storage/config.h"
#include "storage/game_store.h"
#include "storage/profile_store.h"

namespace tavrik::storage {

// Whether the profile owes the fee of this game (an entry "category|id" of `refundsOwed`).
bool refund_owed(const Profile& profile, std::string_view gameId);

// An expired challenge that nobody joined leaves the list: its entry goes into the profile's
// `refundsOwed` and the profile is saved, then the game is deleted. A game that is owed
// already is only deleted, so a tap on a row that a restart brought back never owes twice.
// A failed profile save deletes nothing and is returned; the caller shows the message all
// the same and the row stays for another try.
Status owe_refund(Profile& profile, ProfileStore& profiles, GameList& games, GameListStore& store,
                  int gameType, int colorNum, std::string_view gameId);

// The in-memory half of paying one refund: drops the game's entry from `refundsOwed` and
// returns whether it was there. The caller then adds the fee to `coin` and saves the
// profile once, so the coins and the cleared entry reach the file together.
bool take_refund(Profile& profile, std::string_view gameId);

// Pays every refund still owed (a restart came between the deletion and the message): each
// game still stored is deleted first, then every fee is added to `coin` and the entries are
// cleared with one profile save. Returns the coins paid (0 when nothing was owed). Entries
// whose category can't be read are dropped with a "SAVE:" line and pay nothing. Does nothing
// before a profile has been loaded (`heldFile` empty).
Result<std::int64_t> settle_owed_refunds(Profile& profile, ProfileStore& profiles, GameList& games,
                                         GameListStore& store, const Config& config,
                                         files::DebugLog& log);

}  // namespace tavrik::storage
