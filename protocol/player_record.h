// The per-player record of what the matchmaking side did on a player's behalf, and the
// Idempotency-Key header of the cloud's POST endpoints, shared by tavrik-cloud and the game.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik::protocol {

// ---- The record ----------------------------------------------------------------------
// players/{uid}/{gameId}: one entry per game the matchmaking side opened, paired, offered,
// withdrew or finished for the player. Pushes are hints; this record is what the device reads
// on start, on return to the menu or the list and on reconnect to learn what it missed. Each
// entry is written in the same atomic multi-path write as the change of the tree it
// describes, before any push about it goes out, so the record never lags the games.
// Readable only by the player ("auth.uid == $uid") and the administrator; written only by the
// matchmaking side's service identity.
inline constexpr std::string_view k_players_root = "players";

// The keys of one entry.
inline constexpr std::string_view k_record_category = "category";  // "type_length", "1_5"
inline constexpr std::string_view k_record_state = "state";        // one of the states below
inline constexpr std::string_view k_record_updated = "updated";    // cloud ms of the last change
// When the matchmaking side expires or finishes the game, ms since 1970: the waiting game's or
// the game's expiry, or the end of a rematch offer's window.
inline constexpr std::string_view k_record_expiry = "expiry";
// "waiting" and "playing": the match answer object as find_match_http answers it (the keys of
// protocol/match.h, "expiry" and "trophy" numbers), seen from this player: "photo", "oppName"
// and "trophy" are the opponent's. A device that never saw the answer stores the game from it.
// A waiting rematch's answer (the entry has "rematchOf") has "type" "0", the host as "uid1"
// and the client as "uid2" (the asker is either one, as the game id says), and the codes as
// far as they are known: in X-Change the code the asker set for the other, "" otherwise.
inline constexpr std::string_view k_record_answer = "answer";
// "replaced": the id of the game that replaces this waiting one; that game has its own
// "playing" entry, and the fee paid for this one pays for that one.
inline constexpr std::string_view k_record_by = "by";
// "offered", and a rematch's "waiting" and "withdrawn": the id of the finished game.
inline constexpr std::string_view k_record_rematch_of = "rematchOf";
// "offered": the asker's "uid", "oppName", "photo" and "trophy" (a number).
inline constexpr std::string_view k_record_uid = "uid";
inline constexpr std::string_view k_record_opp_name = "oppName";
inline constexpr std::string_view k_record_photo = "photo";
inline constexpr std::string_view k_record_trophy = "trophy";
// "ended": 0 draw, 1 the host won, 2 the client won (host-side, as ended_games/{gameId}).
inline constexpr std::string_view k_record_winner = "winner";
// A friend challenge's entries (protocol/challenge.h): the host's "waiting" and "withdrawn" and
// the addressed player's "offered" and "withdrawn" carry its code; an "offered" challenge has no
// "rematchOf", and accepting it is joining with the code. The host's entries of a challenge
// addressed to someone name them in "to".
inline constexpr std::string_view k_record_challenge = "challenge";
inline constexpr std::string_view k_record_to = "to";
// A ranked game's "ended" (protocol/ranked.h): the entry's player's rating {"before","after"},
// rounded.
inline constexpr std::string_view k_record_rating = "rating";

// States of an entry.
// The player opened the game (a find_match answer of type "0", or a rematch request it wrote)
// and waits for an opponent; its entry fee is taken.
inline constexpr std::string_view k_state_waiting = "waiting";
// games/{category}/{gameId} exists with this player in it.
inline constexpr std::string_view k_state_playing = "playing";
// The player's waiting game was paired away into the game "by" (final).
inline constexpr std::string_view k_state_replaced = "replaced";
// An opponent asked for a rematch; the entry's game id is the rematch's. Accepting it is
// asking for the same rematch (writing rematchPuzzle on the finished game). Or a friend
// challenge addressed to this player ("challenge", no "rematchOf"), accepted by joining it.
inline constexpr std::string_view k_state_offered = "offered";
// A waiting game or rematch request nobody took, removed by the cloud (final). A waiting
// player's fee is due back to it once: the device refunds only a fee it took, keyed by the
// game id. The player a withdrawn rematch was offered to gets "withdrawn" too (it paid nothing).
inline constexpr std::string_view k_state_withdrawn = "withdrawn";
// Finished and moved to ended_games/{gameId} (final).
inline constexpr std::string_view k_state_ended = "ended";

// Final entries (replaced, withdrawn, ended) are kept for a retention period, an option of
// tavrik-cloud, and removed after it.

// players/{uid}: the path of a player's whole record.
inline std::vector<std::string> player_record_path(std::string_view uid) {
    return {std::string(k_players_root), std::string(uid)};
}

// ---- Idempotent POSTs ----------------------------------------------------------------
// find_match_http, daily_guess_http and the challenge and ranked endpoints
// (protocol/challenge.h, protocol/ranked.h) take "Idempotency-Key: <1 to 64 of [A-Za-z0-9_-]>".
// The first request with a key is applied and its answer (status and body) kept durably,
// in the same write as its effect; a repeat with the same key by the same user within the
// retention window gets that answer again and changes nothing, even across a restart of the
// cloud. A repeat whose body differs (ignoring "token", which a device refreshes) answers 422.
// Kept are the answers of applied requests (200) and of refusals the player's own state
// decides (409); a request refused for its form, its token or a busy cloud (400, 401, 503) is
// not kept and may be repeated with the same key. A repeat that arrives while the first is
// still being answered gets 503 and tries again. A malformed key answers 400. Without the
// header a request behaves as before. The device sends a fresh key per logical request and
// keeps it, stored with the request, across retries and restarts.
inline constexpr std::string_view k_header_idempotency_key = "Idempotency-Key";
inline constexpr std::size_t k_idempotency_key_max = 64;
inline constexpr long long k_idempotency_retention_ms = 24LL * 3600 * 1000;
inline constexpr int k_status_idempotency_mismatch = 422;

inline bool valid_idempotency_key(std::string_view key) {
    if (key.empty() || key.size() > k_idempotency_key_max) return false;
    for (char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace tavrik::protocol
