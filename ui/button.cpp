// Screen buttons and dialog buttons.
#include "ui/button.h"

#include <algorithm>

#include "engine/easing.h"
#include "engine/runtime.h"
#include "state/game_state.h"
#include "ui/popup_dialog.h"
#include "ui/sound.h"

namespace tavrik::ui {

// --- ScreenButton

ScreenButton::ScreenButton(std::string name, Options options)
    : Element(std::move(name)), m_options(options) {}

// The new base shows at once only on a button at rest. During a pop-in the next growing step
// multiplies the curve by it, and a held button keeps its present scale until the release restores
// the new base.
void ScreenButton::set_base_scale(float base) {
    m_options.base_scale = base;
    if (!popping_in() && !m_held) scale = base;
}

// Only the exact value 1 counts as open; ignore_gate skips the lookup altogether.
bool ScreenButton::gate_open() const {
    return m_options.ignore_gate || rt().state<GameState>().session.game_clickable == 1;
}

bool ScreenButton::hit(float px, float py) const {
    return scale > 0 && Element::hit(px, py);
}

void ScreenButton::on_create() {
    if (m_options.pop_in_delay >= 0) {
        scale = 0;
        m_wait = m_options.pop_in_delay;
        // Zero, not -1, makes popping_in() true during the wait too, so set_base_scale() cannot
        // reveal the button early.
        m_pop_frames = 0;
        m_created_frame = rt().frame();
    } else {
        scale = m_options.base_scale;
    }
    setup();
}

void ScreenButton::on_step() {
    // The frame that created the button does not count towards its delay, wherever in the
    // frame the creation happened.
    if (m_pop_frames >= 0 && rt().frame() != m_created_frame) {
        // With a delay of 3, the three steps after the creation frame only count down, the fourth
        // is the first to grow, and the twenty-third ends the pop-in.
        if (m_wait > 0) {
            --m_wait;
        } else {
            ++m_pop_frames;
            // Worked out afresh from the frame count, so no rounding error builds up; the clamp
            // keeps the curve's input from passing 1.
            const double t = std::min(1.0, m_pop_frames * engine::k_step_slide);
            scale = m_options.base_scale * static_cast<float>(engine::deceleration(t));
            if (m_pop_frames >= k_pop_in_frames) {
                m_pop_frames = -1;
                // A press during the pop-in did not grow the button, so one still down at the end
                // gets its growth here.
                scale = m_held && m_options.grow ? m_options.base_scale + k_press_growth
                                                 : m_options.base_scale;
            }
        }
    }
    update();
}

void ScreenButton::on_press(const engine::Touch&) {
    if (!gate_open()) return;
    play_sound(rt(), engine::Sound::click);
    m_held = true;
    if (m_options.grow && !popping_in()) scale = m_options.base_scale + k_press_growth;
    if (m_options.act_on_press) act();
}

void ScreenButton::on_release(const engine::Touch&) {
    if (!gate_open()) return;
    m_held = false;
    // During a pop-in the scale belongs to on_step(); setting it here would flash the button at
    // full size for a frame.
    if (!popping_in()) scale = m_options.base_scale;
    if (!m_options.act_on_press) act();
}

// Deliberately skips the gate: if act() on the press closes it, on_release() returns early and
// only this clears the held state.
void ScreenButton::on_global_release(const engine::Touch&) {
    m_held = false;
    if (!popping_in()) scale = m_options.base_scale;
}

// --- LabelButton

LabelButton::LabelButton(std::string name, std::string label, float w, float h, ButtonStyle style,
                         Options options, std::function<void()> action)
    : ScreenButton(std::move(name), options),
      m_label(std::move(label)),
      m_w(w),
      m_h(h),
      m_style(style),
      m_action(std::move(action)) {
    // Only the hit area is widened: a 60 x 200 button takes touches over 82 x 200 but is still
    // drawn 60 wide.
    set_hit_rect(std::max(w, k_min_touch), std::max(h, k_min_touch));
}

void LabelButton::act() {
    // Calling an empty std::function throws, so a button without an action just clicks.
    if (m_action) m_action();
}

void LabelButton::on_draw(engine::DrawList& dl) {
    draw_button(dl, x, y, m_w, m_h, scale, m_style, m_label, held());
}

// --- DialogButton

DialogButton::DialogButton(std::string name, ModalDialog& dialog, float dx, float dy, float w,
                           float h, float size)
    : Element(std::move(name)),
      m_dialog(&dialog),
      m_dx(dx),
      m_dy(dy),
      m_w(w),
      m_h(h),
      m_size(size) {
    set_hit_rect(std::max(w, k_min_touch), std::max(h, k_min_touch));
}

// On a pinned button the offset is stored but does not move it, since follow() prefers the pin.
void DialogButton::set_offset(float dx, float dy) {
    m_dx = dx;
    m_dy = dy;
    follow();
}

void DialogButton::pin_to_screen(float view_x, float view_y) {
    m_pinned = true;
    m_pin_x = view_x;
    m_pin_y = view_y;
    follow();
}

void DialogButton::follow() {
    if (!m_dialog || !alive()) return;
    const ModalDialog& d = *m_dialog;
    scale = d.scale * m_size;
    if (m_pinned) {
        // Looked up on every call, so a pinned button keeps its place on the screen when the view
        // moves.
        const auto& v = rt().view(rt().visible_view());
        x = v.x + m_pin_x;
        y = v.y + m_pin_y;
    } else {
        // The offset scales with the dialog alone, not with m_size: a dialog at x 360 and scale
        // 0.5 puts a button with offset 100 at 410.
        x = d.x + m_dx * d.scale;
        y = d.y + m_dy * d.scale;
    }
}

bool DialogButton::hit(float px, float py) const {
    return scale > 0 && Element::hit(px, py);
}

void DialogButton::on_create() {
    m_dialog->link(this);
    // Just in front of its own panel, behind any newer dialog.
    depth = m_dialog->depth - 1;
    follow();
}

void DialogButton::on_step() {
    follow();
}

void DialogButton::on_press(const engine::Touch&) {
    m_held = true;
}

void DialogButton::on_release(const engine::Touch& touch) {
    // Cleared before the search below, so a covered button that ignores the touch does not stay
    // drawn pressed.
    m_held = false;
    // Buttons of stacked dialogs can lie on top of each other; only the front one takes the
    // touch, so one tap never works a hidden button too (or clicks twice).
    for (const DialogButton* other : rt().find_all<DialogButton>())
        if (other != this && other->depth < depth && other->hit(touch.x, touch.y)) return;
    play_sound(rt(), engine::Sound::click);
    act();
}

void DialogButton::on_global_release(const engine::Touch&) {
    m_held = false;
}

void DialogButton::on_destroy() {
    if (m_dialog) m_dialog->unlink(this);
    // Cleared before removed() runs, so an override finds dialog() null and cannot reach the
    // dialog through it.
    m_dialog = nullptr;
    removed();
}

// --- LabelDialogButton

LabelDialogButton::LabelDialogButton(std::string name, ModalDialog& dialog, float dx, float dy,
                                     std::string label, ButtonStyle style, float w, float h)
    : DialogButton(std::move(name), dialog, dx, dy, w, h),
      m_label(std::move(label)),
      m_style(style) {}

void LabelDialogButton::on_draw(engine::DrawList& dl) {
    draw_button(dl, x, y, width(), height(), scale, m_style, m_label, held());
}

}  // namespace tavrik::ui
