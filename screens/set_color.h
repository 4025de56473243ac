// The code-setting screen `set_color` of an X-Change game: one row of code holes, the tray of
// colours, a random code, and the confirmation that hands the code to matchmaking.
#pragma once

#include <string>

#include "engine/element.h"
#include "engine/runtime.h"
#include "ui/button.h"

namespace tavrik::screens {

inline constexpr std::string_view k_set_code_text = "Set code for your opponent";

// The screen's layout (view units), from the view and the code's length and colours.
struct SetColorLayout {
    float s = 1, cx = 320;
    float bottomWoodYPos = 0, base = 0, setPegYPos = 0, bottomPegSpace = 0;
    int colorNum = 4, totalColor = 6;
    float code_x(int i) const;
    float tray_x(int i) const;
    // The image scale of a peg: 0.8 x bottomPegSpace across.
    float peg_scale() const;
};
SetColorLayout set_color_layout(const engine::ViewMetrics& view, int colorNum, int totalColor);

class SetColorController;

// `set_peg`: a tray peg, or a peg placed in the code row (`guessNum` 0). Tap a tray peg to
// send it to the first empty hole, tap a placed one to take it out; drag either onto a hole
// to put it there (a placed peg swaps with the one it lands on).
class SetPeg final : public engine::Element {
public:
    SetPeg(SetColorController& screen, int color, int index, int guessNum);
    int color, index, guessNum;
    float originalX = 0, originalY = 0;
    int targetXIndex = -1;
    int pressed = 0;

    // Spins through the colours for `frames` frames and then shows its own, setting
    // `submitReady` when it stops; a spinning peg cannot be pressed.
    void spin(int frames);
    bool spinning() const { return m_spin > 0; }
    bool flying() const { return m_fly_frames > 0; }
    // Grows from scale 0 over 20 frames after `delay` frames.
    void grow(int delay);
    void fly_to(float tx, float ty);

    void on_step() override;
    void on_press(const engine::Touch& touch) override;
    void on_global_move(const engine::Touch& touch) override;
    void on_global_release(const engine::Touch& touch) override;
    void on_draw(engine::DrawList& dl) override;

private:
    void arrived();
    SetColorController& m_screen;
    float m_press_x = 0, m_press_y = 0, m_from_x = 0, m_from_y = 0;
    float m_fly_x0 = 0, m_fly_y0 = 0, m_fly_x1 = 0, m_fly_y1 = 0;
    int m_fly_frames = 0, m_fly_total = 0;
    bool m_leaving = false;  // flies back to the tray and goes
    int m_spin = 0;
    int m_grow_wait = -1, m_grow = -1;
};

// `set_color_controller`: owns the layout and the code cells (row 0 of `guessArray`).
class SetColorController final : public engine::Element {
public:
    SetColorController() : Element("set_color_controller") {}
    SetColorLayout layout;
    void on_create() override;
    void on_draw(engine::DrawList& dl) override;

    // `check_holes(0)`: `submitReady` 1 when every cell holds a landed peg.
    void check_holes();
    int cell(int i) const;
    void set_cell(int i, int value);
    // The first empty code hole, -1 when none.
    int get_empty_hole_index() const;
    // The code hole within reach of (x, y), -1 when none.
    int hole_at(float x, float y) const;
    // The placed peg in code hole i, if any.
    SetPeg* peg_in(int i) const;
    void add_tray_peg(int color, int grow_delay);
    void random_code();
    void confirm();
};

void add_set_color_screen(engine::Runtime& rt);

}  // namespace tavrik::screens
