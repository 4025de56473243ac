// Navigation: where each screen's back button and the device's back key lead, and the
// screen-history code they write on the way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime.h"
#include "state/screen_state.h"

namespace tavrik::screens {

// Screen names.
inline constexpr const char* k_init = "init";
inline constexpr const char* k_loading = "loading";
inline constexpr const char* k_menu = "menu";
inline constexpr const char* k_select_game = "select_game";
inline constexpr const char* k_select_challenge = "select_challenge";
inline constexpr const char* k_game_list = "game_list";
inline constexpr const char* k_game = "game";
inline constexpr const char* k_set_color = "set_color";
inline constexpr const char* k_game_matching = "game_matching";
inline constexpr const char* k_profile = "profile";
inline constexpr const char* k_settings = "settings";
inline constexpr const char* k_info = "info";
inline constexpr const char* k_credit = "credit";
inline constexpr const char* k_tutorial = "tutorial";
inline constexpr const char* k_daily = "daily";
inline constexpr const char* k_friends = "friends";

// One way back from a screen.
struct BackRoute {
    std::string to;                    // the screen it opens ("" with quit)
    std::optional<PrevRoom> prevRoom;  // what it writes first; none leaves `prevRoom` as it is
    bool save_settings = false;        // `save_settings` before leaving
    bool quit = false;                 // ends the app instead
    bool operator==(const BackRoute&) const = default;
};

// The back button of a screen, or nothing where it has none. The game screen's own back
// button (game/) saves or settles the game first; its route here is the screen it opens.
std::optional<BackRoute> back_button_route(std::string_view screen);
// The device's back key (Escape on the desktop); nothing where it does nothing.
std::optional<BackRoute> back_key_route(std::string_view screen);

// Takes a route: writes `prevRoom`, saves the settings if asked, then opens the screen (or
// ends the app).
void follow(engine::Runtime& rt, const BackRoute& route);

// Writes the settings toggles ("sound", "color_blind") to the settings file; a failed write
// is logged.
void save_settings(engine::Runtime& rt);

}  // namespace tavrik::screens
