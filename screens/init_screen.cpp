// The init screen: never seen; it fixes the layout metrics and goes straight on.
#include "engine/runtime.h"
#include "game/game_screen.h"
#include "screens/game_list.h"
#include "screens/game_matching.h"
#include "screens/new_game.h"
#include "screens/screens.h"
#include "screens/set_color.h"
#include "screens/title_screen.h"
#include "state/game_state.h"

namespace tavrik::screens {

namespace {

void add_init_screen(engine::Runtime& rt) {
    // The metrics were fitted to the display when the runtime was made (engine::fit_view);
    // every screen reads them from there. The menu takes over this hand-off once it exists.
    rt.add_screen("init", [](engine::Runtime& r) { r.goto_screen("title"); });
}

}  // namespace

void add_screens(engine::Runtime& rt, game::GameHooks game_hooks) {
    add_init_screen(rt);
    add_title_screen(rt);
    game::add_game_screen(rt, std::move(game_hooks));
    add_game_list_screen(rt);
    add_new_game_screens(rt);
    add_set_color_screen(rt);
    add_game_matching_screen(rt);
    // FIXME: the main menu is not built yet; until it is, "menu" is the title screen, so
    // everything that returns to the menu has somewhere to go.
    if (!rt.has_screen("menu"))
        rt.add_screen("menu", [](engine::Runtime& r) {
            r.state<GameState>().session.game_clickable = 1;  // the menu opens the gate
            r.goto_screen("title");
        });
}

}  // namespace tavrik::screens
