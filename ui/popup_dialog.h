// The modal dialog bases: the input gate, the dimmed backdrop, the buttons that follow the
// panel, the pop-in and pop-out of pop-up dialogs and their close button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/element.h"
#include "ui/button.h"

namespace tavrik::ui {

// Depth layers. Screens keep their own elements at depths above k_screen_front_depth;
// pop-up dialogs lie in front of every screen element, and the confirmation dialog in front
// of any pop-up dialog. A newer dialog of a layer lies in front of the older ones, and each
// dialog's buttons just in front of its panel.
inline constexpr float k_screen_front_depth = -9000;
inline constexpr float k_popup_depth = -10000;
inline constexpr float k_confirmation_depth = -20000;

// What every modal dialog shares:
// - it sets `game_clickable` to 0 when it is created (its removal steps set it back to 1);
// - it dims the visible view behind it with translucent black;
// - it stays at the same place on the screen when the visible view moves: its position in
//   view units is (screen_x, screen_y), which subclasses animate;
// - its buttons (DialogButton) follow it.
// The handlers are final; subclasses fill in the hooks below. A dialog that is still open
// when its screen is left disappears without its removal steps (the runtime discards it).
// Close dialogs with their own animation (PopupDialog::close, WhiteDialog::slide_out); a
// direct Runtime::destroy must come from inside a frame's handler, because the removal
// steps remove other elements and may change the screen.
class ModalDialog : public engine::Element {
public:
    ModalDialog(std::string name, float dim, float layer_depth);

    const std::vector<DialogButton*>& buttons() const { return m_buttons; }
    float screen_x = 0, screen_y = 0;

    void on_create() final;
    void on_step() final;
    void on_draw(engine::DrawList& dl) final;
    void on_destroy() final;

protected:
    // Creation: the gate is closed and the depth chosen; create the buttons here.
    virtual void setup() {}
    // Every frame after the one that created the dialog, once the screen position has been
    // applied (so animations start on the next frame wherever the dialog was created).
    virtual void update() {}
    // Draws the panel (the backdrop is already drawn).
    virtual void paint(engine::DrawList& dl) = 0;
    // The dialog's removal steps, in its own order. The buttons are already unlinked (they
    // no longer follow) but still alive: remove them here.
    virtual void removed() = 0;
    // How much of the backdrop shows, 0..1 (fades it in and out with the animation).
    virtual double backdrop_fraction() const { return 1; }

    void set_gate(int value);
    void remove_own_buttons();
    // Places the element at the screen position in the visible view.
    void apply_screen_position();

private:
    friend class DialogButton;
    void link(DialogButton* button);
    void unlink(DialogButton* button);

    float m_dim;
    float m_layer;
    std::vector<DialogButton*> m_buttons;
    std::vector<DialogButton*> m_unlinked;  // the buttons during the removal steps
    std::uint64_t m_created_frame = 0;
};

class CloseButton;

// A point relative to a dialog's centre, in units at scale 1.
struct Offset {
    float x = 0, y = 0;
};

// A pop-up dialog (message, game-complete, rating prompt, game info, change-name): created at
// scale 0, from the next frame its scale is full_scale() x overshoot(t), t advancing 0.03 a
// frame (34 frames). close() sets t to 0 and each frame the scale becomes
// full_scale() x (1 - anticipate_overshoot(t)); when t reaches 1 the dialog removes itself,
// which runs its removal steps.
class PopupDialog : public ModalDialog {
public:
    enum class Phase { opening, open, closing };
    static constexpr int k_pop_frames = 34;

    // size: the dialog's full scale relative to adjustedScale (1 for most dialogs).
    PopupDialog(std::string name, float dim, float size = 1);

    // Starts the closing animation. A dialog that is already closing keeps its animation.
    void close();
    Phase phase() const { return m_phase; }
    bool closing() const { return m_phase == Phase::closing; }
    double t() const;
    // adjustedScale x size: the scale when fully open.
    float full_scale() const;

    // Creates the dialog's close button (`close_button`) with its `action`, at the panel's
    // top right corner (panel_corner()).
    CloseButton* add_close_button(std::string action);
    // What releasing its close button does; most dialogs just close.
    virtual void close_button_released() { close(); }
    // The top right corner of the panel relative to its centre, in units at scale 1.
    virtual Offset panel_corner() const { return {}; }

protected:
    // The pop-in has reached its end.
    virtual void popped_in() {}
    // Every frame after the scale has been set.
    virtual void animate() {}
    double backdrop_fraction() const override;

private:
    void update() final;

    float m_size;
    Phase m_phase = Phase::opening;
    int m_frames = 0;  // frames of the current animation
};

// The close button of a pop-up dialog: `action` names the dialog it belongs to (its table:
// MESSAGE_DIALOG, GAME_COMPLETE_DIALOG, GAME_RATE_DIALOG, GAME_INFO_DIALOG). A release over it
// plays the click sound and lets its dialog close (close_button_released); its removal sets
// `game_clickable` to 1.
class CloseButton final : public DialogButton {
public:
    CloseButton(PopupDialog& dialog, float dx, float dy, std::string action);
    std::string action;
    void on_draw(engine::DrawList& dl) override;

protected:
    void act() override;
    void removed() override;
};

}  // namespace tavrik::ui
