// The atlas's device and its scenes.
#include "app/atlas.h"

#include "core/codes.h"
#include "core/game_record.h"
#include "core/game_types.h"
#include "core/session.h"
#include "game/art_cache.h"
#include "game/game_end.h"
#include "game/game_info_dialog.h"
#include "game/game_screen.h"
#include "game/layout.h"
#include "game/opponent_board.h"
#include "game/store_hook.h"
#include "screens/daily_screen.h"
#include "screens/name_dialog.h"
#include "screens/navigation.h"
#include "screens/player.h"
#include "screens/screens.h"
#include "ui/dialogs.h"
#include "ui/popup_dialog.h"

namespace tavrik::app::atlas {

namespace {

// Device clocks start at this moment and the stored games' expiries are offsets from it, so the
// times a scene shows do not depend on the day the atlas runs. Both constants are in milliseconds.
constexpr std::int64_t k_now = 1'718'445'600'000;  // 2024-06-15 10:00 UTC
constexpr std::int64_t k_hour = 3'600'000;

// The art every device shares, rendered once per process.
const game::CachedArt& shared_art() {
    // A function-local static is rendered on the first call and kept until the process ends, so
    // devices built later pay nothing for it and the returned reference stays valid.
    static const game::CachedArt art = game::render_cached_art();
    return art;
}

// Valid colour indexes run from 0 to this total minus one; miss_of and near_of rely on that to
// pick the last colour.
int colours(int length) {
    return core::get_total_color(length);
}

// The code of every atlas game: colours 0, 1, 2, ... in order.
std::string code_of(int length) {
    // Length 4 gives "0,1,2,3": the comma goes in front of each peg but the first, so there is
    // none at the end.
    std::string out;
    for (int i = 0; i < length; ++i) out += (i ? "," : "") + std::to_string(i);
    return out;
}

// A row that scores nothing against code_of: the last colour in every hole.
std::string miss_of(int length) {
    // The row misses only as long as the last colour's index is at least `length`, because code_of
    // uses up 0 to length - 1.
    std::string out;
    for (int i = 0; i < length; ++i) out += (i ? "," : "") + std::to_string(colours(length) - 1);
    return out;
}

// A row with two pegs in place and two of the code's colours in the wrong place.
std::string near_of(int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        // Holes from the fifth on keep the last colour, which the code does not hold. Holes 0 and
        // 1 match the code, and holes 2 and 3 swap its colours 2 and 3, so length 4 gives
        // "0,1,3,2". The pattern needs at least four holes.
        int c = colours(length) - 1;
        if (i < 2) c = i;
        if (i == 2) c = 3;
        if (i == 3) c = 2;
        out += (i ? "," : "") + std::to_string(c);
    }
    return out;
}

// Joins n copies with colons, the form play_rows and the stored progress use: two copies of
// "0,1,3,2" make "0,1,3,2:0,1,3,2". With n at zero the result is empty.
std::string repeat(const std::string& row, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ":" : "") + row;
    return out;
}

// After the close calls the device runs 60 frames, one second of game time, so that a caller can
// tap the board next without a dialog still on its way out.
void close_dialogs(Device& d) {
    for (auto* p : d.rt.find_all<ui::PopupDialog>()) p->close();
    d.frames(60);
}

}  // namespace

const std::vector<Display>& displays() {
    static const std::vector<Display> list = {
        {360, 640}, {720, 1280}, {1080, 1920}, {1080, 2340}, {1536, 2048}};
    return list;
}

// Members are built in the order the class declares them, not the order written here. The storage
// needs the folder and the log first, and the bank takes the state, the runtime and the video, so
// moving a declaration in the header can hand out something not yet built. There is no audio
// service: the first entry of Services is null.
Device::Device(Display d, engine::TextMeasure& text)
    : display(d),
      clock(k_now),
      storage(files::DataFolder(folder.path()), log),
      rt(engine::fit_view(d.w, d.h), engine::Services{nullptr, &text, &system}),
      cloud(rt),
      video(rt, rewards::SponsorSettings{5, 100}),
      bank(state, rt, video, {"atlas", "atlas"}) {
    system.connected = true;
    // The state points at members of this same device, so a Device has to stay where it was built;
    // a copied or moved one would hold pointers into the old object.
    state.clock = &clock;
    state.storage = &storage;
    state.cloud = &cloud;
    state.bank = &bank;
    state.settings.uid = "me";
    // Both file names follow from the uid "me", and the user file has to be named before the
    // profile is loaded below.
    state.games.gameSaveFile = storage::game_file_name("me");
    state.profile.userFile = storage::user_file_name("me");
    (void)storage.profiles.load_user_profile(state.profile, 0, state.config, clock);
    // These values are set after the load, so whatever the load put into the profile cannot
    // replace them.
    state.profile.nickname = "Nadia";
    state.profile.imageUrl = "7";
    state.profile.coin = 4200;
    state.profile.trophy = 1180;
    state.profile.winCounter = 10;
    state.settings.guidedGame = 1;  // the guided first game has a scene of its own
    // Fixed seeds make the random choices repeat from one device to the next, so a scene comes out
    // the same each time.
    state.screens.seed = 3;
    state.random.reseed(3);
    rt.set_state(&state);
    // A picture the runtime already has under the same name is kept; the shared art fills in just
    // the missing ones.
    for (const auto& [name, image] : shared_art())
        if (rt.images().find(name) < 0) rt.images().put(name, image);
    bank.start();
    game::GameHooks hooks;
    // The hook that stores the player's side goes in first, then the end-of-game hooks wrap it and
    // the two-player hooks wrap that result. The set is moved along the chain, so `hooks` must not
    // be used after this.
    hooks.store_player_side = game::store_in_game_list(storage.games, state.games);
    screens::add_screens(rt, game::two_player_hooks(game::end_of_game_hooks(std::move(hooks))));
}

Device::~Device() = default;

// The video and the cloud are pumped ahead of the step, so anything they deliver is there for the
// game in the same frame.
void Device::frames(int n) {
    for (int i = 0; i < n; ++i) {
        video.pump();
        cloud.pump();
        rt.step_frame();
    }
}

// A frame runs between press and release so that the game steps once with the finger down; a tap
// therefore costs two frames.
void Device::tap(float vx, float vy) {
    rt.press(vx, vy);
    frames(1);
    rt.release(vx, vy);
    frames(1);
}

// Elements are placed in world coordinates while tap takes view ones, so the visible view's origin
// is subtracted: an element at x 900 in a view starting at 500 is tapped at 400. The scenes ignore
// the result, so after an element is renamed its scene carries on without the tap.
bool Device::press(const std::string& name) {
    engine::Element* e = rt.find(name);
    if (!e) return false;
    const auto& v = rt.view(rt.visible_view());
    tap(e->x - v.x, e->y - v.y);
    return true;
}

void Device::open_classic(int length) {
    core::start_classic_session(state.session, "me", length, clock, state.random);
    core::Session& s = state.session;
    // The session starts with a code of its own, which is replaced here. The text and the parsed
    // pegs hold the same code and must change together, and both must be set before the game is
    // saved below.
    s.own.code = code_of(length);
    s.own.code_pegs = core::parse_code(s.own.code, length, colours(length)).value();
    storage::SavedGame g = storage::saved_game_of(s);
    (void)storage.games.save_game(state.games, g, storage::opponent_of(s));
    rt.goto_screen(screens::k_game);
    frames(120);
}

// Just the player's own side goes into the local store. The opponent's rows and status come in
// through the cloud node once the screen is open, and for a Classic game those two arguments are
// ignored.
void Device::open_stored(int type, int length, const std::string& progress1, int status1,
                         const std::string& progress2, int status2) {
    storage::SavedGame g;
    // Type 1 with 6 pegs gives "me16". Opening the same type and length twice on one device reuses
    // the id.
    g.id = "me" + std::to_string(type) + std::to_string(length);  // "me" made it: host
    g.type = type;
    g.color = length;
    g.gameExpiry = type == core::k_type_classic ? -1 : k_now + 20 * k_hour;
    g.p1 = "me";
    g.puzzle1 = code_of(length);
    g.progress1 = progress1;
    g.time1 = 312;
    g.status1 = status1;
    g.gameOn = 1;
    storage::OpponentInfo opponent;
    if (type != core::k_type_classic) {
        g.p2 = "rosa";
        g.puzzle2 = code_of(length);
        opponent = {"3", "Rosalind", 1240};
    }
    (void)storage.games.save_game(state.games, g, opponent);
    (void)core::load_game(state.session, state.games.data, g.id, 0, clock);
    // The session has to be loaded from the saved game before this, as the game screen opens on
    // the current session.
    rt.goto_screen(screens::k_game);
    frames(5);
    if (type != core::k_type_classic) {
        // The node is written five frames after the screen was asked for, so the opponent's side
        // arrives as an update to an open game. The JSON is put together by hand, which works
        // because codes and rows hold nothing but digits, commas and colons and need no escaping.
        const std::string path = "games/" + core::category(type, length) + "/" + g.id + "/p2";
        cloud.set_node(path, R"({"uid":"rosa","puzzle":")" + code_of(length) + R"(","progress":")" +
                                 progress2 + R"(","time":407,"status":)" + std::to_string(status2) +
                                 "}");
    }
    frames(140);
}

// The tray positions are worked out from the session's peg and colour counts, so a game must be
// open before this is called, with no dialog covering the tray.
void Device::play_rows(const std::string& rows) {
    const game::GameLayout L =
        game::compute_layout(rt.metrics(), state.session.colorNum, state.session.totalColor);
    std::size_t at = 0;
    while (at < rows.size()) {
        // In "0,1,3,2:5,5,5,5" the first colon is at 7, so the first row is the seven characters
        // before it and the next starts at 8. The last row ends at the end of the text, and a
        // closing colon adds no empty row.
        std::size_t end = rows.find(':', at);
        if (end == std::string::npos) end = rows.size();
        const std::string row = rows.substr(at, end - at);
        std::size_t p = 0;
        while (p < row.size()) {
            // stoi stops at the comma, so colours of two digits work too; text that does not start
            // with a number makes it throw.
            const int colour = std::stoi(row.substr(p));
            tap(L.tray_x(colour), L.base);
            frames(3);
            p = row.find(',', p);
            if (p == std::string::npos) break;
            ++p;
        }
        // The last peg gets 40 frames before the guess is pressed, and the guess gets 150 before
        // the next row's first tap, which would otherwise come while the row is still being
        // closed.
        frames(40);
        press(game::names::guess);
        frames(150);
        at = end + 1;
    }
}

void Device::sample_games() {
    // Fills in the player as p1 and saves the game; without a second argument the opponent's
    // details stay at their defaults.
    auto add = [&](storage::SavedGame g, storage::OpponentInfo o = {}) {
        g.p1 = "me";
        (void)storage.games.save_game(state.games, g, o);
    };
    storage::SavedGame playing{.id = "me1", .type = 0, .color = 5};
    playing.status1 = 1;
    playing.status2 = 2;
    playing.gameOn = 1;
    add(playing);
    // No opponent has joined this one, and 23 and a half hours are left on it.
    add({.id = "me2", .type = 1, .color = 6, .gameExpiry = k_now + 23 * k_hour + k_hour / 2});
    storage::SavedGame xchange{
        .id = "me3", .type = 2, .color = 4, .gameExpiry = k_now + 5 * k_hour};
    xchange.p2 = "rosa";
    xchange.gameOn = 1;
    xchange.status1 = 1;
    add(xchange, {"7", "Rosa", 1200});
    // This expiry is one minute before the device's clock, so the game is already over its time
    // when the list opens.
    add({.id = "me4", .type = 1, .color = 8, .gameExpiry = k_now - 60'000});
    // Both sides have the same final status here while 40 hours remain, so it is the statuses and
    // not the clock that mark this game as ended.
    storage::SavedGame ended{.id = "me6", .type = 1, .color = 5, .gameExpiry = k_now + 40 * k_hour};
    ended.p2 = "max";
    ended.gameOn = 1;
    ended.status1 = 2;
    ended.status2 = 2;
    add(ended, {"", "Maximilianus", 900});
}

namespace {

// A screen opened and left to settle.
void add_screen(std::vector<Scene>& out, const char* name, const char* target, int settle = 90) {
    // The scene runs long after this returns, so it captures by value. For `target` that copies
    // the pointer and not the text, which must therefore be a constant that outlives the scene
    // list.
    out.push_back({name, [target, settle](Device& d) {
                       d.rt.goto_screen(target);
                       d.frames(settle);
                   }});
}

// Start-up, the menu and what opens over it.
void add_menu_scenes(std::vector<Scene>& out) {
    // Binds `out` for the calls below. The default of 90 frames, a second and a half, is repeated
    // because a lambda does not take over the one of add_screen.
    auto screen = [&](const char* n, const char* t, int settle = 90) {
        add_screen(out, n, t, settle);
    };
    out.push_back({"loading", [](Device& d) {
                       // Clearing the uid undoes the constructor's sign-in, and it has to happen
                       // before the loading screen opens.
                       d.state.settings.uid.clear();
                       d.rt.goto_screen(screens::k_loading);
                       d.frames(25);
                   }});
    screen("menu", screens::k_menu);
    out.push_back({"rate_prompt", [](Device& d) {
                       d.state.settings.rateCounter = 5;
                       d.rt.goto_screen(screens::k_menu);
                       d.frames(90);
                   }});
    out.push_back({"message", [](Device& d) {
                       d.rt.goto_screen(screens::k_menu);
                       d.frames(60);
                       ui::raise_message(d.rt, ui::max_active_games_message(10), ui::INFO_MESSAGE);
                       d.frames(50);
                   }});
    out.push_back({"message_challenge", [](Device& d) {
                       d.rt.goto_screen(screens::k_menu);
                       d.frames(60);
                       ui::raise_message(d.rt, std::string(ui::k_msg_match_created),
                                         ui::MATCH_CREATED, 4);
                       d.frames(50);
                   }});
    out.push_back({"confirm_over_message", [](Device& d) {
                       d.rt.goto_screen(screens::k_menu);
                       d.frames(60);
                       // The message goes up first and gets 40 frames, so the confirmation raised
                       // after it lies on top.
                       ui::raise_message(d.rt, std::string(ui::k_msg_unable_to_connect),
                                         ui::INFO_MESSAGE, 4);
                       d.frames(40);
                       ui::raise_confirmation(d.rt, ui::NOT_ENOUGH_COIN);
                       d.frames(40);
                   }});
    out.push_back({"sponsor_card", [](Device& d) {
                       d.rt.goto_screen(screens::k_menu);
                       d.frames(60);
                       // The card moves on during the frames that follow because Device::frames
                       // pumps the sponsor video as well as the runtime.
                       d.bank.show_rewarded();
                       d.frames(100);
                   }});
}

// The profile with its dialogs.
void add_profile_scenes(std::vector<Scene>& out) {
    auto screen = [&](const char* n, const char* t, int settle = 90) {
        add_screen(out, n, t, settle);
    };
    screen("profile", screens::k_profile);
    out.push_back({"profile_common", [](Device& d) {
                       d.rt.goto_screen(screens::k_profile);
                       d.frames(60);
                       d.press("common_tab");
                       d.frames(20);
                   }});
    out.push_back({"name_dialog", [](Device& d) {
                       d.rt.goto_screen(screens::k_profile);
                       d.frames(60);
                       screens::open_change_name_dialog(d.rt, true);
                       // The dialog gets a few frames to come up before the text is pushed, so
                       // there is a box to receive it.
                       d.frames(5);
                       // The widest name the box takes: twelve capital Ws.
                       engine::InputEvent ev;
                       ev.kind = engine::InputEvent::Kind::text;
                       ev.text = "WWWWWWWWWWWW";
                       d.rt.push_input(std::move(ev));
                       d.frames(50);
                   }});
    out.push_back({"avatar_picker", [](Device& d) {
                       d.rt.goto_screen(screens::k_profile);
                       d.frames(60);
                       screens::open_avatar_picker(d.rt, 7);
                       d.frames(60);
                   }});
}

// The information screens and the new-game flow.
void add_flow_scenes(std::vector<Scene>& out) {
    auto screen = [&](const char* n, const char* t, int settle = 90) {
        add_screen(out, n, t, settle);
    };
    screen("settings", screens::k_settings);
    screen("info", screens::k_info);
    screen("credits", screens::k_credit);
    screen("tutorial", screens::k_tutorial);
    screen("select_game", screens::k_select_game);
    for (int type = 0; type < 3; ++type)
        out.push_back({"select_challenge_" + std::to_string(type), [type](Device& d) {
                           // Set before the screen opens, since the screen is chosen by the
                           // session's type. The loop's `type` is captured by value, as the loop
                           // is long over when the scene runs.
                           d.state.session.gameType = type;
                           d.rt.goto_screen(screens::k_select_challenge);
                           d.frames(90);
                       }});
    out.push_back({"game_list", [](Device& d) {
                       // The games are stored before the list opens, so they are there when it is
                       // first built.
                       d.sample_games();
                       d.rt.goto_screen(screens::k_game_list);
                       d.frames(90);
                   }});
    out.push_back({"game_matching", [](Device& d) {
                       // No game has been started, so the session is filled by hand; the colour
                       // total has to match the peg count.
                       d.state.session.gameType = core::k_type_common;
                       d.state.session.colorNum = 6;
                       d.state.session.totalColor = colours(6);
                       d.rt.goto_screen(screens::k_game_matching);
                       d.frames(60);
                   }});
}

// The daily code, empty and with every row played.
void add_daily_scenes(std::vector<Scene>& out) {
    auto screen = [&](const char* n, const char* t, int settle = 90) {
        add_screen(out, n, t, settle);
    };
    screen("daily", screens::k_daily, 40);
    out.push_back(
        {"daily_full", [](Device& d) {
             d.rt.goto_screen(screens::k_daily);
             d.frames(30);
             using Row = screens::DailyBoardView::Row;
             std::vector<Row> rows;
             // The rows and answers are made up and not scored against a code. The first three
             // pegs go round seven colours: row 0 is 0,1,2,3,4 and row 5 is 5,6,0,3,4.
             for (int i = 0; i < protocol::k_daily_max_guesses; ++i)
                 rows.push_back({{i % 7, (i + 1) % 7, (i + 2) % 7, 3, 4},
                                 online::DailyAnswer{i % 3, 2, i + 1, false}});
             // Turns the last row into a solved one: all five pegs black, so no white can be left
             // over.
             rows.back().answer->black = 5;
             rows.back().answer->white = 0;
             rows.back().answer->solved = true;
             online::DailyBoard board;
             const char* names[] = {"Rosa", "Kenji", "Amara", "Lucas", "Mia",
                                    "Omar", "Ines",  "Tomas", "Yara",  "Nadia"};
             for (int i = 0; i < 10; ++i)
                 board.best.push_back({"u" + std::to_string(i), names[i], 3 + i, 95 + 37 * i});
             // The tenth entry, named Nadia like the device's player, gets the device's uid, and
             // the rank of 10 below agrees with its place in the list.
             board.best[9].uid = "me";
             board.rank = 10;
             board.players = 31;
             // The view is handed its contents directly, without playing or asking a server. It
             // must already exist, as the pointer is used unchecked; the daily screen opened above
             // provides it.
             d.rt.find_first<screens::DailyBoardView>()->show(rows, board, true);
             d.frames(2);
         }});
}

// The Classic game screen of `L` pegs: the guide, under way, won, lost.
void add_classic_scenes(std::vector<Scene>& out, int L) {
    const std::string n = std::to_string(L);
    out.push_back({"first_game_" + n, [L](Device& d) {
                       // The constructor sets this to 1 to keep the guide away; 0 brings it back,
                       // and it has to be set before the game opens.
                       d.state.settings.guidedGame = 0;
                       d.open_classic(L);
                   }});
    out.push_back({"first_game_keys_" + n, [L](Device& d) {
                       d.state.settings.guidedGame = 0;
                       d.open_classic(L);
                       d.play_rows(near_of(L));
                   }});
    out.push_back({"game_" + n, [L](Device& d) {
                       d.open_classic(L);
                       d.play_rows(near_of(L) + ":" + miss_of(L));
                   }});
    out.push_back({"game_won_" + n, [L](Device& d) {
                       d.open_classic(L);
                       // The second row is the code itself, so the game is won on guess two, and
                       // the extra 120 frames leave time for what follows the win.
                       d.play_rows(near_of(L) + ":" + code_of(L));
                       d.frames(120);
                   }});
    out.push_back({"game_lost_" + n, [L](Device& d) {
                       // The stored game is one guess short of the limit, so with a limit of 10 it
                       // opens with nine rows and the single row played below loses it. Dialogs
                       // are closed in between, as they would be in the way of the taps.
                       d.open_stored(core::k_type_classic, L,
                                     repeat(miss_of(L), core::get_max_guess(L) - 1),
                                     core::k_state_playing);
                       close_dialogs(d);
                       d.play_rows(miss_of(L));
                       d.frames(120);
                   }});
}

// The game screen's dialogs with `L` pegs.
void add_dialog_scenes(std::vector<Scene>& out, int L) {
    const std::string n = std::to_string(L);
    out.push_back({"hint_" + n, [L](Device& d) {
                       d.open_classic(L);
                       d.play_rows(near_of(L));
                       d.press("hint_button");
                       d.frames(40);
                   }});
    out.push_back({"quit_" + n, [L](Device& d) {
                       d.open_classic(L);
                       d.press(game::names::forfeit);
                       d.frames(40);
                   }});
    out.push_back({"game_info_classic_" + n, [L](Device& d) {
                       // Unlike the game_lost scene, this one leaves open what open_stored brings
                       // up, because that dialog is the picture wanted.
                       d.open_stored(core::k_type_classic, L, near_of(L), core::k_state_playing);
                   }});
}

// Two-player games of `L` pegs and the code-setting screen.
void add_duel_scenes(std::vector<Scene>& out, int L) {
    const std::string n = std::to_string(L);
    out.push_back({"duel_" + n, [L](Device& d) {
                       // The player has two rows and the opponent three, with different pegs, so
                       // the two boards can be told apart.
                       d.open_stored(core::k_type_common, L, repeat(near_of(L), 2),
                                     core::k_state_playing, repeat(miss_of(L), 3),
                                     core::k_state_playing);
                       close_dialogs(d);
                   }});
    out.push_back({"duel_opponent_" + n, [L](Device& d) {
                       d.open_stored(core::k_type_common, L, repeat(near_of(L), 2),
                                     core::k_state_playing, repeat(miss_of(L), 3),
                                     core::k_state_playing);
                       close_dialogs(d);
                       d.press(game::names::board2_button);
                       d.frames(40);
                   }});
    out.push_back({"game_info_won_" + n, [L](Device& d) {
                       // The player breaks the code on the second row while the opponent uses up
                       // the full number of guesses; game_info_lost swaps the two sides.
                       d.open_stored(core::k_type_xchange, L, near_of(L) + ":" + code_of(L),
                                     core::k_state_broken,
                                     repeat(miss_of(L), core::get_max_guess(L)),
                                     core::k_state_out_of_attempts);
                   }});
    out.push_back({"game_info_lost_" + n, [L](Device& d) {
                       d.open_stored(core::k_type_common, L,
                                     repeat(miss_of(L), core::get_max_guess(L)),
                                     core::k_state_out_of_attempts, near_of(L) + ":" + code_of(L),
                                     core::k_state_broken);
                   }});
    out.push_back({"set_color_" + n, [L](Device& d) {
                       d.state.session.gameType = core::k_type_xchange;
                       d.state.session.colorNum = L;
                       d.state.session.totalColor = colours(L);
                       d.rt.goto_screen(screens::k_set_color);
                       d.frames(90);
                   }});
}

}  // namespace

std::vector<Scene> scenes() {
    std::vector<Scene> out;
    add_menu_scenes(out);
    add_profile_scenes(out);
    add_flow_scenes(out);
    add_daily_scenes(out);
    // Each length adds 13 scenes, 65 in all, to the 23 above. Four is the least near_of can work
    // with. Nothing is opened here: the scenes run when called, and each expects a fresh device,
    // since they change its state.
    for (int L = 4; L <= 8; ++L) {
        add_classic_scenes(out, L);
        add_dialog_scenes(out, L);
        add_duel_scenes(out, L);
    }
    return out;
}

}  // namespace tavrik::app::atlas
