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

struct ScreenState {
    // `prevRoom`: where the player came from (2 while loading, 1 after start-up, 7, 10, 11,
    // 12, 14 as the back buttons and back keys leave their screens).
    int prevRoom = 2;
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
    // Turns a loaded picture's bytes into pixels (the platform's decoder); null, or nothing
    // returned, for bytes that are not a picture it takes (broken, or too large).
    std::function<std::optional<engine::Image>(std::string_view bytes)> decode_picture;
};

}  // namespace tavrik
