// Game nodes as the matchmaker writes and judges them: the player and game nodes it creates,
// the answer object the players receive, and the winner decided from the player nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/game_types.h"
#include "server/tree.h"

namespace tavrik::server::match {

using Json = nlohmann::json;

// One player as the matchmaker knows it when it deals a game.
struct Player {
    std::string uid;
    std::string name;   // the profile's "nickname"
    std::string photo;  // the profile's "imageUrl"
    std::int64_t trophy = 0;
    std::string
        code;  // the code of its request: generated (Common) or set for the opponent (X-Change)
    bool operator==(const Player&) const = default;
};

// The paired game's description: everything a new game node is made from. The host's uid is in
// `id`; the client's is not.
struct PairedGame {
    std::string id;
    core::Category category;
    int rematch = 0;
    std::int64_t expiry_ms = 0;
    Player host;
    Player client;
    std::string host_puzzle;    // the code the host must break
    std::string client_puzzle;  // the code the client must break
    // The client's own waiting challenge that this game replaces, when two waiting players
    // were paired with each other; "" when the client asked anew.
    std::string replaced_challenge;
    bool operator==(const PairedGame&) const = default;
};

// The codes of a first game: in Common both break the host's generated code; in X-Change
// each breaks the code the other one set.
void deal_codes(PairedGame& game);

// {"id","type","color","status","expiry","rematch","p1","p2"}, with fresh player nodes.
Json new_game_node(const PairedGame& game);

// The answer object for `uid` (the host or the client): type "1", with the other side's
// name, picture and trophies. As a push message's data every value is a string.
Json joined_answer(const PairedGame& game, const std::string& uid, bool as_push);

// The push to a client whose waiting challenge was replaced by `game`: the joined answer's
// keys without "game", with "joinedGame" and "replaces".
Json replacing_push(const PairedGame& game);

// The answer to a host that now waits: type "0", no opponent yet.
Json waiting_answer(const std::string& game_id, core::Category category,
                    const std::string& host_uid, std::int64_t expiry_ms, const std::string& code);

// A player node read leniently (numbers or their text), with a claimed break checked.
struct Side {
    std::string uid;
    std::string puzzle;
    std::string name;
    std::string photo;
    std::int64_t trophy = 0;
    int state = core::k_state_new;  // as judged: a claimed 2 without a breaking guess counts as 7
    int claimed_state = core::k_state_new;
    int guesses = 0;
    std::int64_t time = 0;
    std::optional<std::string> rematch_puzzle;
};

Side read_side(const Json& node, core::Category category);

// The host-side winner of a game node: -1 undecided, 0 draw, 1 the host, 2 the client. The
// winner rule runs on the player nodes as judged by read_side; the players' own "winner"
// text does not count.
int decide_winner(const Json& game, core::Category category, std::int64_t now_ms);

// The host-side outcome digit of a "winner" text ("2_<uid>"), or nullopt when unreadable.
std::optional<int> reported_winner(const Json& game);

// "1_4": a category as it names tree folders.
std::string category_key(core::Category category);
// games/{category}/{gameId}
Path game_path(core::Category category, const std::string& id);

// Numbers stored as numbers or decimal text; `fallback` for anything else.
std::int64_t number_of(const Json& value, std::int64_t fallback = 0);
// The number of a member, `fallback` when missing or not a number.
std::int64_t field_number(const Json& object, const char* key, std::int64_t fallback);
// A string member or "".
std::string text_of(const Json& object, const char* key);

// {"uid","name","photo","trophy","code"} and back.
Json player_json(const Player& player);
Player player_of(const Json& json);

}  // namespace tavrik::server::match
