// Registering the game's screens.
#include "screens/screens.h"

#include "screens/daily_screen.h"
#include "screens/friend_challenge.h"
#include "screens/game_list.h"
#include "screens/game_matching.h"
#include "screens/info_pictures.h"
#include "screens/info_screens.h"
#include "screens/loading_screen.h"
#include "screens/menu_screen.h"
#include "screens/new_game.h"
#include "screens/profile_screen.h"
#include "screens/set_color.h"

namespace tavrik::screens {

void add_screens(engine::Runtime& rt, game::GameHooks game_hooks) {
    add_start_up_screens(rt);
    add_menu_screen(rt);
    add_profile_screen(rt);
    add_info_screens(rt);
    // The game screen gets what `with_info_pictures` returns, not the caller's hooks themselves,
    // so a hook reaches the game only through that wrapper. `game_hooks` is moved from here and
    // must not be read on a later line.
    game::add_game_screen(rt, with_info_pictures(std::move(game_hooks)));
    add_game_list_screen(rt);
    add_new_game_screens(rt);
    add_set_color_screen(rt);
    add_game_matching_screen(rt);
    add_daily_screen(rt);
    add_friend_challenge_screens(rt);
}

}  // namespace tavrik::screens
