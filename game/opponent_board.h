// The opponent's board of a two-player game (`opponent_board`) in view 1, 1000 units right of
// the player's, with its frames (`top_board2`, `bottom_board2`), the two buttons that switch
// boards (`board2_button`, `board1_button`), and the watch of the opponent's player node
// that keeps it, the stored game and the session up to date.
#pragma once

#include <array>
#include <string>

#include "engine/element.h"
#include "game/board_scroll.h"
#include "game/game_screen.h"
#include "game/top_buttons.h"
#include "game/tween.h"

namespace tavrik::game {

class GameController;

namespace names {
inline constexpr const char* opponent_board = "opponent_board";
inline constexpr const char* top2 = "top_board2";
inline constexpr const char* bottom2 = "bottom_board2";
inline constexpr const char* board2_button = "board2_button";
inline constexpr const char* board1_button = "board1_button";
inline constexpr const char* opponent_watch = "opponent_watch";
}  // namespace names

// Everything the opponent's board draws lies this far right of the player's board.
inline constexpr float k_board_offset = 1000;

// Draws the opponent's rows from guessNum2, guessArray2, blackHint2 and whiteHint2; read
// only, and scrolled as the player's board is. Its refresh (timer 0) scores every row again
// and brings the latest into view.
class OpponentBoard final : public ScrollingBoard {
public:
    explicit OpponentBoard(GameController& game);
    void on_create() override;
    void on_timer(int n) override;
    void on_draw(engine::DrawList& dl) override;

    // `scroll_board_to_top` for this board: the latest row ends just below the top frame.
    void scroll_board_to_top();

protected:
    int rows() const override;
    bool side_finished() const override;

private:
    void refresh();
};

// The opponent's code (covered in a Common game until the player has finished or the game
// expired) and the opponent's time as of its last update (timer 0 refreshes it).
class TopBoard2 final : public engine::Element {
public:
    explicit TopBoard2(GameController& game);
    void on_create() override;
    void on_timer(int n) override;
    void on_draw(engine::DrawList& dl) override;
    const std::array<std::string, 3>& timeString() const { return m_time; }

private:
    GameController& m_game;
    std::array<std::string, 3> m_time{"00", "00", "00"};
};

// The frame in front of the opponent's rows, its tray (for show) and the caption.
class BottomBoard2 final : public engine::Element {
public:
    explicit BottomBoard2(GameController& game);
    void on_draw(engine::DrawList& dl) override;

private:
    GameController& m_game;
};

// Shows the other board (view 1 for `board2_button`, view 0 for `board1_button`).
class BoardButton final : public TopButton {
public:
    BoardButton(GameController& game, int show_view);

protected:
    void act() override;

private:
    int m_view;
};

// The game screen's handler of the opponent's side: the watch of the opponent's player node
// (started when it is created, whether or not the node exists yet), the existence answer
// for the game's node and the ended game node, both for the game info dialog.
class OpponentWatch final : public engine::Element {
public:
    explicit OpponentWatch(GameController& game);
    void on_create() override;
    void on_async(const engine::AsyncResult& result) override;
    // The game was decided here by an opponent's update and its winner written.
    bool settled() const { return m_settled; }
    const std::string& path() const { return m_path; }

private:
    void take_opponent_node(const engine::AsyncResult& result);

    GameController& m_game;
    std::string m_path;      // games/{category}/{gameId}/{opponent's key}
    std::string m_last_bad;  // the last refused node, so a stream repeating it logs once
    bool m_settled = false;
};

// The cloud key of the opponent's side: the key that is not the local player's, so it is
// known before the opponent's uid is.
std::string_view opponent_key(std::string_view gameId, std::string_view own_uid);

// The hooks of `base` with two-player play filled in: the opponent's board, its frames and
// buttons, the watch of the opponent's side and the opponent's board following scrolls.
GameHooks two_player_hooks(GameHooks base);

// The game's outcome has reached this device from the cloud or the end of its last row:
// writes the winner, opens the game info dialog unless one is open, deletes the stored game
// and shows the player's board. Does it once per visit of the screen.
void settle_decided_game(engine::Runtime& rt, int winner);

}  // namespace tavrik::game
