// ScreenState: the fields the screens share beyond the game, the profile and the settings: the
// screen-history code, the start-up texts, the Facebook account's name and picture, the
// identity token and the services the sign-in and the pictures go through.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image_bank.h"

namespace tavrik::net {
class FacebookLogin;
}

namespace tavrik {

// `prevRoom`: the screen the player last left, as the menu and `select_game` read it. The
// values are the game's own codes.
enum class PrevRoom {
    start_up = 1,           // start-up ended and opened the menu
    loading = 2,            // the loading screen was created
    select_challenge = 7,   // `select_challenge` was left by its back button
    settings = 10,          // `settings` was left, or `tutorial` by the back key
    info = 11,              // `info` was opened, or left by the back key
    info_back_button = 12,  // `info` was left by its back button
    profile = 14,           // `profile` was left by its back button
};

// A friend challenge on its way through the screens it passes (the code-setting screen in
// X-Change, the new-game cards for one addressed to a recent opponent).
struct FriendChallenge {
    enum class Mode { none, make, join };
    Mode mode = Mode::none;
    // join: the code typed, or given by --join or the page's ?join=; `looked_up` once the cloud
    // named its game and the session was set for its category.
    std::string code;
    bool looked_up = false;
    // make: the recent opponent the challenge is for, and their name ("" for anyone with the
    // code).
    std::string to, toName;
};

struct ScreenState {
    PrevRoom prevRoom = PrevRoom::loading;
    std::string version = "1.1.0";
    // The Facebook account's first name and picture address, from the Graph request.
    std::string fbNickname;
    std::string fbImageUrl;
    // The identity token matchmaking sends along. A bearer credential: never logged, never
    // shown in a state line, never stored.
    std::string idToken;
    // The seed of --seed: the menu reseeds the generator with it, so a seeded run repeats;
    // without it, with the clock.
    std::optional<std::uint64_t> seed;
    // The Facebook login of the run (not owned); null where there is none (most tests), and
    // then the Facebook button reports a failed sign-in.
    net::FacebookLogin* facebook = nullptr;
    // The player's own picture loaded from an address, as an image id in the runtime's bank
    // ("player_picture"), and the address it came from; -1 while there is none. Every widget
    // of the player shows it.
    int playerPicture = -1;
    std::string playerPictureUrl;
    // Idempotency keys made this run (online::request_key): with the clock's milliseconds
    // they make every key of a device its own, whatever the seed.
    std::uint64_t requestKeys = 0;
    // The rematch offers of the per-player record asked this run, by the rematch's id: the
    // record names an offer until it is taken or withdrawn, and a declined one is not asked
    // again at every return to the menu.
    std::vector<std::string> rematchOffersAsked;
    FriendChallenge friendChallenge;
    // Turns a loaded picture's bytes into pixels (the platform's decoder); null, or nothing
    // returned, for bytes that are not a picture it takes (broken, or too large).
    std::function<std::optional<engine::Image>(std::string_view bytes)> decode_picture;
};

}  // namespace tavrik
