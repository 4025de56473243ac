// Buttons: the press behaviour every screen button shares, and the base of the buttons that
// belong to a dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/element.h"
#include "ui/art.h"

namespace tavrik::ui {

// The smallest touch target, in units at scale 1: 44 pixels on a 360-pixel-wide phone, where a
// unit is 0.54 pixels (s = 0.96). A button drawn smaller takes touches over this much.
inline constexpr float k_min_touch = 82;

class ModalDialog;

// A button of a screen (as opposed to a dialog button). It can pop in after a delay, and it
// honours the input gate `game_clickable`: while a dialog is open a press neither clicks nor
// grows it and a release does not act.
//
// - pop-in (pop_in_delay >= 0): created at scale 0, it waits `pop_in_delay` frames after the
//   frame that created it, then grows to its base scale over 20 frames along the deceleration
//   curve (tension 1.5, t += 0.05); a press during the pop-in clicks but does not grow it;
// - press over it (gate open, or ignore_gate): the click sound, and its scale becomes its base
//   scale + 0.05 (unless `grow` is off); with act_on_press it acts now;
// - release over it (gate open, or ignore_gate): back to the base scale, then it acts unless
//   it acted on the press. The press need not have started on the button.
// A release anywhere always returns a grown button to its base scale, so a button pressed
// just before a dialog opened, or left by sliding off, never stays enlarged.
//
// Subclasses set their hit area (set_hit_rect / set_hit_circle, in units at scale 1) in their
// constructor, draw themselves in on_draw, and put per-frame work in update(), not on_step.
class ScreenButton : public engine::Element {
public:
    struct Options {
        float base_scale = 1;   // scale at rest; creators usually pass k x adjustedScale
        int pop_in_delay = -1;  // frames before the pop-in starts; -1: shown at once
        bool act_on_press = false;
        bool ignore_gate = false;
        bool grow = true;  // grows by 0.05 while pressed
    };

    ScreenButton(std::string name, Options options);

    float base_scale() const { return m_options.base_scale; }
    void set_base_scale(float base);
    const Options& options() const { return m_options; }
    bool popping_in() const { return m_pop_frames >= 0; }
    // Pressed by a touch that is still down: draw the button pressed.
    bool held() const { return m_held; }

    void on_create() final;
    void on_step() final;
    void on_press(const engine::Touch& touch) final;
    void on_release(const engine::Touch& touch) final;
    void on_global_release(const engine::Touch& touch) final;
    // Nothing at scale 0 (before its pop-in) can be touched, not even its exact centre.
    bool hit(float px, float py) const override;

    static constexpr float k_press_growth = 0.05f;
    static constexpr int k_pop_in_frames = 20;

protected:
    // What the button does.
    virtual void act() = 0;
    // Runs at the end of on_create and of each on_step.
    virtual void setup() {}
    virtual void update() {}

private:
    bool gate_open() const;

    Options m_options;
    int m_wait = 0;         // frames left before the pop-in starts
    int m_pop_frames = -1;  // frames of pop-in done, -1 when not popping in
    std::uint64_t m_created_frame = 0;
    bool m_held = false;
};

// A ready-made screen button in the kit's look: a rounded, shaded pill with a label, which
// calls `action` when it acts. Its size is in units at scale 1.
class LabelButton : public ScreenButton {
public:
    LabelButton(std::string name, std::string label, float w, float h, ButtonStyle style,
                Options options, std::function<void()> action);
    const std::string& label() const { return m_label; }
    void on_draw(engine::DrawList& dl) override;

protected:
    void act() override;

private:
    std::string m_label;
    float m_w, m_h;
    ButtonStyle m_style;
    std::function<void()> m_action;
};

// A button that belongs to one dialog. Every frame it takes the dialog's scale (times its
// own `size`) and stands at its offset from the dialog's centre scaled the same way, so it
// pops in and out, or slides, with the panel. A release over it plays the click sound and
// then acts. It never looks at the input gate.
//
// Create it with Runtime::create<T>(x, y, dialog, ...) from the dialog's setup(); it joins
// the dialog's buttons at once. When the dialog is removed the link is cut before the
// dialog's removal steps run, so a button that outlives its dialog is never left pointing at
// it (dialog() is then null and the button stays where it was).
class DialogButton : public engine::Element {
public:
    // (dx, dy): the button's centre relative to the dialog's, in units at scale 1; (w, h): the
    // hit area at scale 1; size: its scale relative to the dialog's.
    DialogButton(std::string name, ModalDialog& dialog, float dx, float dy, float w, float h,
                 float size = 1);

    ModalDialog* dialog() const { return m_dialog; }
    void set_offset(float dx, float dy);
    // Stand at a fixed point of the screen (view units) instead of following the panel's
    // centre; the scale still follows the dialog.
    void pin_to_screen(float view_x, float view_y);
    bool held() const { return m_held; }
    float width() const { return m_w; }
    float height() const { return m_h; }

    void on_create() final;
    void on_step() final;
    void on_press(const engine::Touch& touch) final;
    void on_release(const engine::Touch& touch) final;
    void on_global_release(const engine::Touch& touch) final;
    void on_destroy() final;
    bool hit(float px, float py) const override;

protected:
    // What the button does, after the click sound.
    virtual void act() = 0;
    // Closing actions of the button itself (the close button reopens the gate).
    virtual void removed() {}

private:
    friend class ModalDialog;
    void follow();

    ModalDialog* m_dialog;
    float m_dx, m_dy, m_w, m_h, m_size;
    bool m_pinned = false;
    float m_pin_x = 0, m_pin_y = 0;
    bool m_held = false;
};

// A dialog button drawn in the kit's look with a label (the OK, Cancel, Save ... buttons).
class LabelDialogButton : public DialogButton {
public:
    LabelDialogButton(std::string name, ModalDialog& dialog, float dx, float dy, std::string label,
                      ButtonStyle style, float w = 200, float h = 76);
    const std::string& label() const { return m_label; }
    void on_draw(engine::DrawList& dl) override;

private:
    std::string m_label;
    ButtonStyle m_style;
};

}  // namespace tavrik::ui
