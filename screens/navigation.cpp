// The screen table's back routes.
#include "screens/navigation.h"

#include <cstdio>

#include "state/game_state.h"

namespace tavrik::screens {

namespace {

// Looks up where a screen's back button and the back key lead, and carries out a chosen route.
// Both lookups read one table through `row_of`, so a screen's two ways back stand side by side and
// may differ. `follow` then works in a fixed order: the history code, the settings save, and last
// either quitting or opening the next screen.
struct Row {
    std::string_view screen;
    std::optional<BackRoute> button;
    std::optional<BackRoute> key;
};

const Row* row_of(std::string_view screen) {
    static const Row k_rows[] = {
        {k_menu, std::nullopt, BackRoute{"", std::nullopt, false, true}},
        {k_select_game, BackRoute{k_menu}, std::nullopt},
        {k_select_challenge, BackRoute{k_select_game, PrevRoom::select_challenge}, std::nullopt},
        {k_game_list, BackRoute{k_menu}, std::nullopt},
        {k_game, BackRoute{k_menu}, std::nullopt},
        {k_set_color, BackRoute{k_menu}, std::nullopt},
        {k_profile, BackRoute{k_menu, PrevRoom::profile}, std::nullopt},
        {k_settings, BackRoute{k_menu, PrevRoom::settings, true},
         BackRoute{k_menu, PrevRoom::settings, true}},
        {k_info, BackRoute{k_menu, PrevRoom::info_back_button}, BackRoute{k_menu, PrevRoom::info}},
        {k_credit, BackRoute{k_info}, BackRoute{k_info}},
        {k_tutorial, BackRoute{k_info}, BackRoute{k_menu, PrevRoom::settings, true}},
        {k_daily, BackRoute{k_menu}, BackRoute{k_menu}},
        {k_friends, BackRoute{k_game_list}, BackRoute{k_game_list}},
    };
    for (const Row& r : k_rows)
        if (r.screen == screen) return &r;
    // Screens without a row, such as `k_loading`, end here, and callers get the same empty answer
    // as for an empty column.
    return nullptr;
}

}  // namespace

std::optional<BackRoute> back_button_route(std::string_view screen) {
    const Row* r = row_of(screen);
    return r ? r->button : std::nullopt;
}

std::optional<BackRoute> back_key_route(std::string_view screen) {
    const Row* r = row_of(screen);
    return r ? r->key : std::nullopt;
}

void save_settings(engine::Runtime& rt) {
    GameState& gs = rt.state<GameState>();
    if (!gs.storage) return;
    const Status saved = gs.storage->settings.save_settings(gs.settings);
    if (!saved)
        std::fprintf(stderr, "SAVE: the settings were not kept: %s\n",
                     saved.error().message.c_str());
}

void follow(engine::Runtime& rt, const BackRoute& route) {
    GameState& gs = rt.state<GameState>();
    // Written before the screen change because the next screen may read it: `select_game` decides
    // from it whether its back button pops in.
    if (route.prevRoom) gs.screens.prevRoom = *route.prevRoom;
    if (route.save_settings) save_settings(rt);
    if (route.quit) {
        if (rt.services().system) rt.services().system->quit();
        // A quitting route has an empty `to`, so it must not reach `goto_screen`, even when there
        // is no system service to quit through.
        return;
    }
    rt.goto_screen(route.to);
}

}  // namespace tavrik::screens
