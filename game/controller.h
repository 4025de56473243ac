// GameController (`game_controller`): sets the game screen up from the session, holds the
// layout and the links between the screen's elements, and draws the board's backdrop.
#pragma once

#include "core/session.h"
#include "engine/element.h"
#include "game/game_art.h"
#include "game/game_screen.h"
#include "game/layout.h"
#include "state/game_state.h"
#include "ui/dialog_hooks.h"

namespace tavrik::game {

class Board;
class TopBoard;
class BottomBoard;
class GameClock;
class GuessButton;
class PegCover;

// Depths of the screen's layers (larger lies further back).
namespace depth {
inline constexpr float backdrop = 1000;
inline constexpr float board = 100;
inline constexpr float row = 90;
inline constexpr float hole = 80;
inline constexpr float row_peg = 50;
inline constexpr float key_peg = 45;
inline constexpr float frame = 30;
inline constexpr float cover = 28;
inline constexpr float plate = 26;  // the clock and the attempts counter
inline constexpr float tray_peg = 20;
inline constexpr float button = 18;
inline constexpr float flying_peg = 12;
inline constexpr float held_peg = 5;
// Pegs, holes and rows are spread over a layer by their position, so the order in which they
// are drawn never depends on the order they happened to be created in.
inline constexpr float spread = 0.01f;
}  // namespace depth

class GameController final : public engine::Element, public ui::QuitGameHook {
public:
    explicit GameController(GameHooks hooks);

    // The set-up: working fields, layout, the elements in their order.
    void on_create() override;
    void on_draw(engine::DrawList& dl) override;
    // The keyboard: digits 1 to 9 place that colour in the first empty hole, Backspace takes
    // the row's last peg out, Enter submits the row, the up and down arrows scroll the board
    // on show.
    void on_key(const engine::KeyEvent& key) override;
    void quit_and_forfeit() override;

    GameState& gs() const;
    core::Session& session() const;
    const GameLayout& layout() const { return m_layout; }
    ArtContext art() const;
    const GameHooks& hooks() const { return m_hooks; }

    // `is_game_clickable()` of the session.
    bool playable() const;
    // The local side has broken the code, run out of attempts or quit.
    bool finished() const;

    // `scroll_board_to_top()`: brings the latest row into view on the player's board (and the
    // opponent's); 1 when the player's board started moving.
    int scroll_board_to_top();
    // Uncovering the code: showPuzzle = 1 and the cover slides away after `delay` frames.
    void uncover_code(int delay);
    // The y a peg flies to in the current row: the row's y with the board at rest, but not
    // above topWoodYPos + guessSpace (where the row sits once the board has scrolled to it).
    float row_target_y() const;

    // The elements the others reach; null until created. The cover clears its own link when
    // it goes.
    Board* board = nullptr;
    TopBoard* top = nullptr;
    BottomBoard* bottom = nullptr;
    GameClock* clock = nullptr;
    GuessButton* guess = nullptr;
    PegCover* cover = nullptr;

    // The current row has been submitted and is not closed yet: its pegs ignore touches.
    bool rowLocked = false;
    // Replay rows (`fill_board_row`) are drawing rows 0..n-1; the board leaves them out.
    bool replayShowing = false;
    // The game was won or lost on this screen (its last row closed here), and that end has
    // been settled into the profile (once per game, in the wallet's ledger).
    bool endedHere = false;
    bool settled = false;
    // A two-player outcome has been written, the game deleted and the info dialog opened.
    bool outcomeSettled = false;
    // The opponent's side has come from the cloud on this visit (or there is no cloud to ask):
    // only then may an expired game with a side unfinished be decided here.
    bool opponentFresh = false;

private:
    GameHooks m_hooks;
    GameLayout m_layout;
    BoardArt m_art;
};

// The controller of the runtime's current screen (the game screen must be open).
GameController& controller_of(engine::Runtime& rt);

}  // namespace tavrik::game
