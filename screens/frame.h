// The frame most screens share: the backdrop, the header bar with the coin counter and its
// add button, the footer bar, the back button and the back key.
#pragma once

#include <string>

#include "engine/element.h"
#include "engine/runtime.h"
#include "ui/button.h"

namespace tavrik::screens {

// The layout scale every element of a screen multiplies its sizes by (`adjustedScale`).
inline float screen_scale(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().adjustedScale);
}
// The input gate: 1 while no dialog is open.
bool input_open(const engine::Runtime& rt);

inline constexpr float k_bar_rest = 150;  // the bars rest this far (x adjustedScale) in
inline constexpr float k_bar_h = 150;     // bar height at scale 1
inline constexpr float k_back_size = 96;  // the back button's touch area at scale 1

// The screen's backdrop, behind everything: the dark wood every screen stands on.
class Backdrop final : public engine::Element {
public:
    Backdrop() : Element("backdrop") { depth = 10000; }
    void on_draw(engine::DrawList& dl) override;
};

// `gamelist_top_wood` (the header) or `generic_bottom_board` (the footer). With slide it
// comes in from beyond its edge of the screen along the overshoot curve (tension 1.5, 20
// frames); otherwise it is in place at once.
class Bar final : public engine::Element {
public:
    enum class Edge { top, bottom };
    Bar(Edge edge, bool slide);
    float rest_y() const { return m_rest; }
    bool sliding() const { return m_t < 1; }
    void on_create() override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;

private:
    Edge m_edge;
    double m_t;
    float m_rest = 0, m_from = 0;
};

// `back_button`: top left; released, it follows the current screen's back route.
class BackButton final : public ui::ScreenButton {
public:
    explicit BackButton(float base_scale, int pop_in_delay);
    void on_draw(engine::DrawList& dl) override;

protected:
    void act() override;
};

// `add_button` beside the coin counter, riding with it: a press raises "Coming soon".
class AddButton final : public ui::ScreenButton {
public:
    AddButton(float base_scale, const engine::Element& counter);
    void on_draw(engine::DrawList& dl) override;

protected:
    void act() override;
    void update() override;

private:
    const engine::Element& m_counter;
};

// `back_key`: the device's back key (Escape) on this screen, as the screen table says; the
// key does nothing while a dialog is open.
class BackKey final : public engine::Element {
public:
    BackKey() : Element("back_key") {}
    void on_key(const engine::KeyEvent& key) override;
};

// The header bar with the coin counter and the add button; slide says whether it comes in.
Bar* add_header(engine::Runtime& rt, bool slide);
// The footer bar; returns it so option buttons can ride on it.
Bar* add_footer(engine::Runtime& rt, bool slide);
// The back button (popping in after pop_in_delay frames, or at once with -1) and the back key.
void add_back(engine::Runtime& rt, int pop_in_delay);
// A screen title in the title font, white over black.
void draw_screen_title(engine::DrawList& dl, const std::string& text, float x, float y,
                       float scale);

}  // namespace tavrik::screens
