// The `game` screen: registering it, and the seams through which later subsystems (the game
// list store, the game info and end-of-game dialogs, quitting, leaving, two-player play) join
// the board.
#pragma once

#include <functional>

#include "core/session.h"
#include "engine/runtime.h"

namespace tavrik::game {

// Every hook is optional; an empty one does nothing. Hooks run on the game thread inside the
// frame that triggers them and must not block.
struct GameHooks {
    // A row has closed (after each scored guess, finished or not): store the local player's
    // side (puzzle1, progress1, time1, gameState) in the stored game list.
    std::function<void(engine::Runtime&, const core::Session&)> store_player_side;
    // The game info dialog: opened by `game_info_button` and once after a game with stored
    // guesses (or one that can no longer be played) has been opened.
    std::function<void(engine::Runtime&)> open_game_info;
    // The end-of-game dialog, 120 frames after the last row of a won or lost game closed.
    std::function<void(engine::Runtime&)> open_game_complete;
    // A confirmed QUIT_GAME. Without this hook the board itself marks the game quit (state 7),
    // removes the forfeit button and uncovers the code; the hook replaces that whole step.
    std::function<void(engine::Runtime&)> quit_and_forfeit;
    // The back button, before the menu opens: store or settle the game.
    std::function<void(engine::Runtime&)> leave;

    // Two-player play (left for the online subsystem):
    // stop every cloud listener still active (first step of the screen's set-up);
    std::function<void(engine::Runtime&)> stop_listeners;
    // create the opponent's board, its frames and the two board buttons in view 1;
    std::function<void(engine::Runtime&)> create_opponent_board;
    // start watching the opponent's side of the game (last step of the set-up);
    std::function<void(engine::Runtime&)> watch_opponent;
    // write the local player's side to the cloud after each submitted guess;
    std::function<void(engine::Runtime&, const core::Session&)> send_player_side;
    // bring the opponent's latest row into view (with the player's board).
    std::function<void(engine::Runtime&)> scroll_opponent_board;

    // The players' pictures in the game info dialog, from the screens' avatar art and picture
    // loads: `show_pictures` once when the dialog opens (it starts the loads of addressed
    // pictures), then `draw_picture` every frame for the player (own) or the opponent,
    // centred on (x, y) and `size` across. Without them the dialog draws a plain disc.
    std::function<void(engine::Runtime&)> show_pictures;
    std::function<void(engine::Runtime&, engine::DrawList&, bool own, float x, float y, float size)>
        draw_picture;
};

// Adds the `game` screen. The session must hold a game when the screen opens (loaded with
// load_game, or a new Classic game from core::start_classic_session).
void add_game_screen(engine::Runtime& rt, GameHooks hooks = {});

// Element names of the screen, as the headless runner's `press NAME` finds them.
namespace names {
inline constexpr const char* controller = "game_controller";
inline constexpr const char* clock = "timer";
inline constexpr const char* attempts = "attempt_left";
inline constexpr const char* board = "board";
inline constexpr const char* back = "back_button";
inline constexpr const char* top = "top_board";
inline constexpr const char* bottom = "bottom_board";
inline constexpr const char* guess = "guess_button";
inline constexpr const char* info = "game_info_button";
inline constexpr const char* forfeit = "forfeit_button";
inline constexpr const char* hole = "big_hole";
inline constexpr const char* peg = "peg";
inline constexpr const char* row = "board_row";
inline constexpr const char* replay_row = "fill_board_row";
inline constexpr const char* black_key = "black_hint";
inline constexpr const char* white_key = "white_hint";
inline constexpr const char* cover = "peg_cover";
}  // namespace names

}  // namespace tavrik::game
