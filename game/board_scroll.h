// ScrollingBoard: the scrolling both boards share (`board` and `opponent_board`). A drag follows
// the finger within the scroll range, a release springs the board back from a pull or takes a
// flick to either end, the wheel and the arrows scroll as a drag would, and
// `scroll_board_to_top` brings the latest row into view. Each board says how many rows it
// holds, whose side they are and where its touch area lies.
#pragma once

#include "engine/element.h"
#include "game/tween.h"

namespace tavrik::game {

class GameController;

class ScrollingBoard : public engine::Element {
public:
    // Follows a drag under way, then advances an automatic movement.
    void on_step() override;
    // Any release: ends a drag, springing back from a pull or taking a flick to an end.
    void on_global_release(const engine::Touch& touch) override;
    // The wheel over the board's window scrolls it as a drag would, between the rest and the
    // top end (never pulled past the rest).
    void on_wheel(const engine::Wheel& wheel) override;

    // Moves the board to `target` over 20 frames along the deceleration curve.
    void start_move(float target);
    bool moving() const { return m_move.running(); }
    // The upper end of the scroll range for the board's rows + o rows (o = 1.5 while its side
    // plays, 0.5 when finished, as the latest row should end just below the top frame).
    float top_end(double o) const;
    // The touch area: the full width, `rows` rows high, upward from the board's y.
    void set_touch_rows(int rows) { m_touch_rows = rows; }
    int touch_rows() const { return m_touch_rows; }

    // The game's own fields.
    float originalY = 0;    // rest: row 0 just above the bottom frame
    float visibleView = 0;  // bottomWoodYPos - topWoodYPos
    float oldY = 0;
    float targetY = 0;
    int boardPressed = 0;
    int boardPressedTime = 0;
    float oldMouseY = 0;
    float moveDistance = 0;

protected:
    // `left` is the x of the board's left edge (0, or 1000 for the opponent's board).
    ScrollingBoard(const char* name, GameController& game, float left);
    // Takes the board's position at creation as its rest, and the window between the frames.
    void rest_here();
    // `scroll_board_to_top` for this board with o extra rows: when the rows reach past the
    // window and the board lies below the target, cancels any drag and moves there; 1 then.
    int scroll_to_top(double o);
    // The rows the board shows (guessNum or guessNum2).
    virtual int rows() const = 0;
    // The side of those rows has broken the code, run out of attempts or quit.
    virtual bool side_finished() const = 0;

    GameController& m_game;

private:
    bool in_touch_area(const engine::Touch& touch) const;
    // The height of the board's rows with o rows of room above them.
    float rows_height(double o) const;
    void drag();
    void stop_drag_state();

    float m_left;
    Tween m_move;
    int m_touch_rows = 1;
};

}  // namespace tavrik::game
