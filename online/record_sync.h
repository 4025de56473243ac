// The per-player record on the game's side: players/{uid} read and its entries taken into the
// stored game list and the wallet, so a push that never arrived, or arrived where nothing
// listened, loses nothing. The cloud is the record; pushes are hints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/matchmaking.h"
#include "state/game_state.h"

namespace tavrik::online {

// One entry of players/{uid}/{gameId} (protocol/player_record.h).
struct RecordEntry {
    std::string game;  // the entry's key
    std::string category, state;
    std::int64_t updated = 0;
    std::int64_t expiry = -1;
    std::optional<MatchAnswer> answer;  // "waiting" and "playing"
    std::string by;                     // "replaced"
    std::string rematchOf;              // "offered", a rematch's "waiting" and "withdrawn"
    std::string uid, oppName, photo;    // "offered": the asker
    std::int64_t trophy = 0;
    int winner = -1;  // "ended": 0 draw, 1 the host won, 2 the client won
};

// The entries of a players/{uid} node, oldest change first. Entries that do not read (no
// known state, a category that is not a two-player one, a key that could not be a game id, a
// "waiting" or "playing" entry without an answer naming its game) are left out, logged.
std::vector<RecordEntry> parse_player_record(std::string_view json);

// What mending the game list from the record did.
struct Mending {
    std::vector<std::string> stored;    // games the list lacked, stored with their fees
    std::vector<std::string> replaced;  // waiting challenges paired into another game
    std::vector<std::string> refunded;  // withdrawn games whose fee came back (or that held none)
    std::vector<std::string> settled;   // ended games settled now
    std::vector<RematchPush> offers;    // rematch offers this player has not answered
    std::int64_t coins_before = 0, coins_after = 0;
};

// Takes the record of `uid` (the signed-in user) into the stored games and the wallet
// (online/wallet.h), each step safe to repeat:
//  - "replaced" by B: the challenge's fee moves to B and its record goes;
//  - "waiting" / "playing" for a game the list lacks: stored from the answer, from this
//    player's side, with its fee once (a joined game also counts one game started); not when
//    its time is over or this device has closed it already (refunded, moved or settled);
//  - "withdrawn": the fee the game holds comes back once and its record goes;
//  - "ended": settled once from the cloud's winner;
//  - "offered": returned for asking, unless its time is over or this player asked for the
//    same rematch (its waiting record is stored).
// A stored waiting game that the record says is "playing" is left to the game list, whose
// watch counts it started when it shows up on.
Mending mend_from_record(GameState& gs, const std::vector<RecordEntry>& entries,
                         std::string_view uid);

// players/{uid}.
std::string player_record_path(std::string_view uid);

}  // namespace tavrik::online
