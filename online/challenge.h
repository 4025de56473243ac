// Friend challenges on the game's side: the requests to the cloud's challenge endpoints (make,
// look up, join), their answers, the texts a refused code is told with, and the player's recent
// opponents and open challenges as the cloud keeps them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/cloud_client.h"
#include "state/game_state.h"

namespace tavrik::online {

// --- requests (POSTs through the state's cloud client; 0 when there is none or nobody is
// signed in). Making and joining carry `key` as their Idempotency-Key: the caller makes it once
// per logical request (request_key) and sends every try of that request with it, so a lost
// answer repeated gets the first one again, never a second game or a second fee.

// Makes a private waiting game of `match` (match_text of the session), addressed to the
// recent opponent `to` when it is not empty.
net::RequestId post_challenge_create(GameState& gs, std::string_view token, std::string_view match,
                                     std::string_view to, std::string_view key);
net::RequestId post_challenge_look(GameState& gs, std::string_view token, std::string_view code);
net::RequestId post_challenge_join(GameState& gs, std::string_view token, std::string_view code,
                                   std::string_view match, std::string_view key);

// The code of a made challenge's answer ("challenge"); "" when it has none that is a code.
std::string challenge_code_of(std::string_view answer_json);

// A look-up's answer: the challenge's game, category, expiry and its host.
struct ChallengeLook {
    std::string code, game, category, host, hostName, hostPhoto, to;
    std::int64_t expiry = -1;
    std::int64_t hostTrophy = 0;
    int gameType = 0, colorNum = 0;
};
// nullopt for anything that is not an answer naming a code, a usable game and a two-player
// category.
std::optional<ChallengeLook> parse_challenge_look(std::string_view json);

// What a player is told when the cloud refuses a code (looking it up or joining) or a challenge
// (making it), by the answer's status: a code that is no code, one of its own or for another
// player, an unknown, taken or expired one, too many wrong codes, too many open games. Empty
// for the refusals every request shares (the cloud away or in trouble, a refused sign-in):
// the caller tells those as it tells them elsewhere.
std::string_view challenge_refusal_text(int status, bool making = false);

// The texts of the challenge screens.
inline constexpr std::string_view k_msg_not_a_code = "A challenge code is 6 letters";
inline constexpr std::string_view k_msg_code_unknown = "No challenge has this code";
inline constexpr std::string_view k_msg_code_taken = "This challenge was taken already";
inline constexpr std::string_view k_msg_code_expired = "This challenge has expired";
inline constexpr std::string_view k_msg_code_not_yours = "This challenge is not for you to join";
inline constexpr std::string_view k_msg_code_too_many = "Too many wrong codes: try again later";
inline constexpr std::string_view k_msg_open_games = "You have too many open games";

// --- what the cloud keeps for the player

// One of the player's recent opponents (opponents/{uid}/{opponentUid}).
struct RecentOpponent {
    std::string uid, name, photo, category, game;
    std::int64_t trophy = 0, ended = 0;
    int gameType = 0, colorNum = 0;
};
// opponents/{uid}
std::string recent_opponents_path(std::string_view uid);
// The opponents in the node's JSON, the latest game first; entries without a two-player
// category or a usable game are left out.
std::vector<RecentOpponent> parse_recent_opponents(std::string_view json);

// A waiting challenge of the player's, as its record (players/{uid}) names it: the game and its
// code, for the player to share again.
struct OpenChallenge {
    std::string game, code, category, to;
    std::int64_t expiry = -1;
};
// The record's "waiting" entries that carry a challenge code, the newest first.
std::vector<OpenChallenge> parse_open_challenges(std::string_view record_json);

// A challenge a recent opponent addressed to the player ("offered" with a code): accepting it
// is joining with the code.
struct ChallengeOffer {
    std::string game, code, category, uid, name, photo;
    std::int64_t expiry = -1, trophy = 0;
};
// The record's offered challenges not yet past `now_ms`, the newest first.
std::vector<ChallengeOffer> parse_challenge_offers(std::string_view record_json,
                                                   std::int64_t now_ms);

// "5-Color Common": the length and type of a two-player category, "" for anything else.
std::string category_text(std::string_view category);

}  // namespace tavrik::online
