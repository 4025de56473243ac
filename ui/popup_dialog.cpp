// The modal dialog bases and the close button.
#include "ui/popup_dialog.h"

#include <algorithm>

#include "engine/easing.h"
#include "engine/runtime.h"
#include "state/game_state.h"

namespace tavrik::ui {

// --- ModalDialog

ModalDialog::ModalDialog(std::string name, float dim, float layer_depth)
    : Element(std::move(name)), m_dim(dim), m_layer(layer_depth) {}

void ModalDialog::set_gate(int value) {
    rt().state<GameState>().session.game_clickable = value;
}

void ModalDialog::link(DialogButton* button) {
    m_buttons.push_back(button);
}

void ModalDialog::unlink(DialogButton* button) {
    // The button is in m_buttons while the dialog lives and in m_unlinked during removal. Erasing
    // from a list that lacks it does nothing, so both are tried.
    std::erase(m_buttons, button);
    std::erase(m_unlinked, button);
}

void ModalDialog::apply_screen_position() {
    const auto& v = rt().view(rt().visible_view());
    x = v.x + screen_x;
    y = v.y + screen_y;
}

void ModalDialog::on_create() {
    // Lower depths lie in front. With one dialog of layer -10000 already at -10000 the new one
    // gets -10010, and a third gets -10020. Dialogs of other layers are ignored, so the layers
    // keep their order.
    float d = m_layer;
    for (const ModalDialog* other : rt().find_all<ModalDialog>())
        if (other != this && other->m_layer == m_layer) d = std::min(d, other->depth - 10);
    depth = d;
    const auto& v = rt().view(rt().visible_view());
    // Keeps the creation point relative to the view. on_step rebuilds x and y from these each
    // frame, so moving the dialog means changing screen_x and screen_y.
    screen_x = x - v.x;
    screen_y = y - v.y;
    m_created_frame = rt().frame();
    set_gate(0);
    setup();
}

void ModalDialog::on_step() {
    apply_screen_position();
    if (rt().frame() != m_created_frame) update();
}

void ModalDialog::on_draw(engine::DrawList& dl) {
    // The fraction follows the pop-up's scale, which overshoots: a scale of 1.1 times full would
    // otherwise dim by more than m_dim.
    const double backdrop = std::clamp(backdrop_fraction(), 0.0, 1.0);
    if (backdrop > 0) {
        const auto& v = rt().view(rt().visible_view());
        const auto& m = rt().metrics();
        dl.rect(v.x, v.y, static_cast<float>(m.width), static_cast<float>(m.height), 0,
                engine::k_black.with_alpha(m_dim * backdrop));
    }
    paint(dl);
}

void ModalDialog::on_destroy() {
    // Cut the links first: from here on no button follows or reaches this dialog, and the
    // removal steps below may remove the buttons in whatever order they need.
    m_unlinked = std::move(m_buttons);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    m_buttons.clear();
    for (DialogButton* b : m_unlinked) b->m_dialog = nullptr;
    removed();
    m_unlinked.clear();
}

void ModalDialog::remove_own_buttons() {
    // Each removal takes the button out of m_unlinked (DialogButton::on_destroy).
    while (!m_unlinked.empty()) {
        DialogButton* b = m_unlinked.back();
        // Popped before destroy so that the loop shrinks the list by itself and never meets the
        // same pointer twice.
        m_unlinked.pop_back();
        rt().destroy(*b);
    }
}

// --- PopupDialog

PopupDialog::PopupDialog(std::string name, float dim, float size)
    : ModalDialog(std::move(name), dim, k_popup_depth), m_size(size) {
    scale = 0;
}

float PopupDialog::full_scale() const {
    return static_cast<float>(rt().metrics().adjustedScale) * m_size;
}

double PopupDialog::t() const {
    if (m_phase == Phase::open) return 1;
    // Multiplying the frame count avoids accumulated rounding. At 0.03 a frame, frame 33 gives
    // 0.99 and frame 34 gives 1.02, capped to 1, which ends the animation.
    return std::min(1.0, m_frames * engine::k_step_dialog);
}

void PopupDialog::close() {
    if (m_phase == Phase::closing) return;
    m_phase = Phase::closing;
    m_frames = 0;
}

void PopupDialog::update() {
    switch (m_phase) {
        case Phase::opening: {
            ++m_frames;
            const double tt = t();
            scale = full_scale() * static_cast<float>(engine::overshoot(tt));
            if (tt >= 1) {
                // The phase and exact scale are set before the hook, so a popped_in() that calls
                // close() is not overwritten.
                m_phase = Phase::open;
                scale = full_scale();
                popped_in();
            }
            break;
        }
        case Phase::open:
            break;
        case Phase::closing: {
            ++m_frames;
            const double tt = t();
            scale = full_scale() * static_cast<float>(1 - engine::anticipate_overshoot(tt));
            if (tt >= 1) {
                scale = 0;
                destroy();
                // Skips animate(), which must not run once the dialog has asked for its own
                // removal.
                return;
            }
            break;
        }
    }
    animate();
}

double PopupDialog::backdrop_fraction() const {
    const float full = full_scale();
    // A full scale of zero would divide by zero; no backdrop is drawn then.
    return full > 0 ? scale / full : 0;
}

CloseButton* PopupDialog::add_close_button(std::string action) {
    const Offset c = panel_corner();
    // The position uses the current scale, so a button added during setup, at scale 0, starts at
    // the dialog's centre. The unscaled offset is passed along too.
    return rt().create<CloseButton>(x + c.x * scale, y + c.y * scale, *this, c.x, c.y,
                                    std::move(action));
}

// --- CloseButton

CloseButton::CloseButton(PopupDialog& dialog, float dx, float dy, std::string action_)
    // The hit area is a little larger than the drawing: it is a small target near an edge.
    : DialogButton("close_button", dialog, dx, dy, k_close_button_size + 16,
                   k_close_button_size + 16),
      action(std::move(action_)) {}

void CloseButton::act() {
    // After the dialog has cut its links the pointer is null, the cast yields null and a release
    // does nothing.
    if (auto* popup = dynamic_cast<PopupDialog*>(dialog())) popup->close_button_released();
}

void CloseButton::removed() {
    rt().state<GameState>().session.game_clickable = 1;
}

void CloseButton::on_draw(engine::DrawList& dl) {
    draw_close_button(dl, x, y, scale, held());
}

}  // namespace tavrik::ui
