// Coloured pegs (`peg`) and holes (`big_hole`): the tray, placing pegs in the current row by
// tap or drag, moving, swapping and taking them out, with their flights.
#pragma once

#include "engine/element.h"
#include "game/tween.h"

namespace tavrik::game {

class GameController;

// `big_hole`: a tray hole (row -1, drawn by the bottom frame) or a hole of the current row
// (drawn here). Row holes slide in from 640 units to the left and ride on the board. The
// touch area is the hole image at the screen scale s, whatever the drawn scale.
class BigHole final : public engine::Element {
public:
    BigHole(GameController& game, int row, int index);
    void on_create() override;
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;

    int row;    // -1 for the tray
    int index;  // position in the row, or the tray position (= colour)

    // Whether a square of half-size `half` centred on (px, py) overlaps the touch area.
    bool overlaps(float px, float py, float half) const;
    bool sliding() const { return m_slide.running(); }

private:
    GameController& m_game;
    Tween m_slide;
    float m_home_x = 0;  // x once slid in
};

class Peg final : public engine::Element {
public:
    // A tray peg of `color` at its tray position; `grow_delay` >= 0 makes it grow from scale 0
    // starting that many frames later, -1 shows it at full peg scale at once.
    Peg(GameController& game, int color, int grow_delay);

    void on_create() override;
    void on_step() override;
    void on_timer(int n) override;
    void on_press(const engine::Touch& touch) override;
    void on_global_release(const engine::Touch& touch) override;
    void on_draw(engine::DrawList& dl) override;
    void on_destroy() override;

    // The game's own fields.
    int color;
    int index;          // tray position for a tray peg, hole position once in the row
    int guessNum = -1;  // -1 in the tray; the row it landed in
    float originalX = 0, originalY = 0;
    int targetXIndex = -1;
    float targetX = 0, targetY = 0;
    int pressed = 0;
    int pressedTime = 0;
    float oldX = 0, oldY = 0;
    float oldScale = 0;
    int moveBoard = 0;

    bool in_tray() const { return guessNum < 0 && m_task == Task::none; }
    bool in_row() const { return guessNum >= 0; }
    // Still going somewhere or waiting for its arrival check; such a peg ignores touches.
    bool busy() const { return m_task != Task::none; }
    // Flying to a hole of the row it has claimed (-2), not landed yet.
    bool landing() const { return m_task == Task::land_in_row; }
    bool grown() const { return !m_grow.running() && m_grow_wait < 0; }
    // Drawn size at the current scale.
    float size() const;

    // The keyboard's tap: a tray peg goes to the first empty hole of the current row (a digit
    // key), a peg of the current row back to the tray (Backspace). False when the peg can't
    // be touched now (a dialog open, another peg held, the peg busy, the row submitted).
    bool place_from_key();
    bool take_out_from_key();

    // A tray peg flies to empty hole `hole_index` of the current row, as a tapped one does,
    // leaving a new peg of its colour in the tray (the hint fills rows this way).
    void fly_into(int hole_index) { place_in(hole_index); }

    // `jump_to_row(x1, y1, x2, y2)`: a straight flight at 60 units a frame, its speed falling
    // from 100 % to 60 % on the way.
    void jump_to_row(float x1, float y1, float x2, float y2);
    // `swap_color(x1, y1, x2, y2)`: a smooth arc through the midpoint raised by 50 x s, at 60 %,
    // 40 % and 20 % of 60 units a frame.
    void swap_color(float x1, float y1, float x2, float y2);

private:
    enum class Task { none, land_in_row, arrive_in_hole, arrive_swap, back_to_tray, taken_out };
    enum Timer { k_arrival = 0, k_grow = 1 };

    void release_held();
    void send_to_first_empty();
    void place_in(int hole_index);
    void move_to(int hole_index);
    void swap_with(Peg& other);
    void take_out();
    void return_to_tray();
    void back_to_own_hole();
    // `new_guess()`: claims the target cell (-2) and puts a new peg of this colour in the tray.
    void new_guess();
    void start_task(Task task);
    void finish_task();
    void set_layer();
    float row_hold_y() const;

    GameController& m_game;
    Task m_task = Task::none;
    Tween m_grow;
    int m_grow_wait = -1;
    float m_full_scale = 1;
};

}  // namespace tavrik::game
