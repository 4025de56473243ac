// Friend challenges and the recent opponents: the endpoints' paths, request and answer keys, the
// challenge codes, the push and the tree paths, shared by tavrik-cloud and the game.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrik::protocol {

// A friend challenge is a private waiting game of Common or X-Change of one length ("1_5",
// "2_7"), kept where matchmaking never pairs it, with a short code: only a player who holds the
// code can join it, never its own host. It lives as any waiting game does: its entry fee is the
// fee of its category, taken by the host's device when the answer below stores the game, and the
// friend's device takes the same fee when its join is answered; the host learns of the join by
// the same push and the same record entries as when matchmaking joins its game (players/{uid},
// protocol/player_record.h); a challenge nobody joins before it expires is withdrawn like any
// waiting game ("withdrawn" in the host's record: the fee comes back once).
//
// Every endpoint: POST with "Content-Type: application/json", "uid" the signed-in user's id (it
// must be the id the token was issued to, else 401) and "token" its ID token. Errors carry
// {"error":"<text>"}; 405 for a method other than POST; 503 while the cloud is stopping or too
// busy. On making and joining, an "Idempotency-Key" header (protocol/player_record.h) gets a
// repeat the first answer again, and 422 when its body differs; a look-up is answered afresh.

// Make a challenge: {"uid","token","match"[,"to"]}.
// - "match": the find_match text "category|code|trophies|uid||0" (protocol/match.h) of a
//   category of type 1 or 2: in Common the code both will break, in X-Change the code set for
//   the friend.
// - "to" (optional): the uid of one of the player's recent opponents (below). The challenge is
//   then theirs alone: it shows in their record as an offer ("offered" with "challenge") and
//   they are told by push.
// 200: the waiting answer of find_match (type "0", protocol/match.h) with "challenge" (the
// code) and, when addressed, "to"; the host's record has the game "waiting" with this answer.
// 400 for a bad body, match text or category (not 1 or 2); 403 when "to" is the player or none
// of its recent opponents; 429 past the player's bound of open games.
inline constexpr std::string_view k_challenge_create_path =
    "/tavrik/us-central1/challenge_create_http";

// Look a code up before joining, so the device can check its coins for the fee and, in X-Change,
// have the player set the code for the host: {"uid","token","code"}.
// 200: {"challenge","game","category","expiry","uid1" (the host),"oppName","photo","trophy"}
// (the host's name, picture and trophies) and "to" when the challenge is addressed.
inline constexpr std::string_view k_challenge_look_path = "/tavrik/us-central1/challenge_look_http";

// Join by code: {"uid","token","code","match"}, "match" the joiner's find_match text of the
// challenge's category (in X-Change its code is the one set for the host; in Common the host's
// code is played and this one is not used). 200: the joined answer of find_match (type "1");
// the host gets the join push and both records "playing", as when matchmaking joins a game.
//
// Look and join refuse a code clearly:
// - 400: not a code (k_challenge_code_length letters of k_challenge_alphabet, either case), or
//   (join) a match text of another category;
// - 403: the player's own challenge, or one addressed to another player;
// - 404: no challenge has this code;
// - 409: joined already; by this player: with "game" and "category" (protocol/match.h);
// - 410: expired (withdrawn);
// - 429: past k_challenge_refusals_per_hour codes refused to this account within the hour
//   (Retry-After: seconds), so codes cannot be guessed; or (join) past the bound of open games.
// Every 403, 404, 409 and 410 counts toward the refusals of the hour.
inline constexpr std::string_view k_challenge_join_path = "/tavrik/us-central1/challenge_join_http";

inline constexpr std::string_view k_challenge_uid = "uid";
inline constexpr std::string_view k_challenge_token = "token";
inline constexpr std::string_view k_challenge_match = "match";
inline constexpr std::string_view k_challenge_to = "to";
inline constexpr std::string_view k_challenge_code = "code";
// In answers and record entries: the challenge's code.
inline constexpr std::string_view k_answer_challenge = "challenge";

inline constexpr int k_challenge_refusals_per_hour = 10;

// ---- Codes ---------------------------------------------------------------------------
// Six capital letters without the ones read for others (I, L, O): 23^6, about 148 million.
inline constexpr std::size_t k_challenge_code_length = 6;
inline constexpr std::string_view k_challenge_alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ";

// The code in its one form (capitals), or nullopt when `text` is not a code: exactly
// k_challenge_code_length letters of the alphabet in either case, nothing else.
inline std::optional<std::string> normal_challenge_code(std::string_view text) {
    if (text.size() != k_challenge_code_length) return std::nullopt;
    std::string code;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (k_challenge_alphabet.find(c) == std::string_view::npos) return std::nullopt;
        code += c;
    }
    return code;
}

// The link a host shares: the cloud's page with the code, "<cloud>/play/?join=CODE"; the
// desktop game takes `tavrik --join CODE`.
inline constexpr std::string_view k_challenge_link_path = "/play/";
inline constexpr std::string_view k_challenge_link_query = "join";
inline std::string challenge_link(std::string_view cloud_url, std::string_view code) {
    return std::string(cloud_url) + std::string(k_challenge_link_path) + "?" +
           std::string(k_challenge_link_query) + "=" + std::string(code);
}

// ---- The push to an addressed player -------------------------------------------------
// Without "game", so that neither the matching screen nor the game list takes it for a match
// answer (data values are all strings): "challenge" "offered", with "code", "challengeGame" (the
// waiting game's id), "category", "expiry", and the host's "uid", "oppName", "photo", "trophy"
// and a "message" to show. Accepting it is joining with the code.
inline constexpr std::string_view k_push_challenge = "challenge";
inline constexpr std::string_view k_push_challenge_offered = "offered";
inline constexpr std::string_view k_push_challenge_code = "code";
inline constexpr std::string_view k_push_challenge_game = "challengeGame";

// ---- Tree ----------------------------------------------------------------------------
// challenges/{CODE}: the challenge, readable by no player (the endpoints answer for it).
inline constexpr std::string_view k_challenges_root = "challenges";

// opponents/{uid}/{opponentUid}: the player's recent opponents, each with the last finished game
// against them: {"name","photo","trophy","category","game","ended"} ("ended" cloud ms). The
// cloud writes it in the same write that moves a finished game (of any type) to ended_games, and
// keeps at most k_max_recent_opponents (the oldest goes). Readable only by the player. The
// bot's accounts are never listed. From it the game offers a rematch (as any finished game
// offers one, within the rematch window) or a new challenge addressed "to" that player.
inline constexpr std::string_view k_opponents_root = "opponents";
inline constexpr std::string_view k_opponent_name = "name";
inline constexpr std::string_view k_opponent_photo = "photo";
inline constexpr std::string_view k_opponent_trophy = "trophy";
inline constexpr std::string_view k_opponent_category = "category";
inline constexpr std::string_view k_opponent_game = "game";
inline constexpr std::string_view k_opponent_ended = "ended";
inline constexpr std::size_t k_max_recent_opponents = 20;

}  // namespace tavrik::protocol
