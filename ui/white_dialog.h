// The confirmation dialog (`white_dialog`): a card that slides up from below the screen with
// a title, a question and two buttons; its action decides what confirming does.
#pragma once

#include <string>

#include "ui/popup_dialog.h"

namespace tavrik::ui {

// Raise one with raise_confirmation (ui/dialogs.h). Created 50 x adjustedScale below the
// bottom edge, it closes the input gate, creates `white_ok_button` (left) and
// `white_cancel_button` (right), and slides its top edge up to the screen height minus 280
// over 20 frames (deceleration, tension 1.5). Either button slides it back down (the OK
// button first sets `yesButton` to 1); at the end it removes itself. Removal, in this order:
// the dialog sound; `game_clickable` = 1; both buttons go; for QUIT_GAME with `yesButton` 0
// and a local `gameState` neither 2 nor 6, the game clock restarts (GameClockHook, next tick
// 60 frames later); with `yesButton` 1, the action's confirm effect: QUIT_GAME quits and
// forfeits (QuitGameHook), NOT_ENOUGH_COIN raises the message
// "Coming soon".
class WhiteDialog final : public ModalDialog {
public:
    enum class Phase { sliding_in, shown, sliding_out };
    static constexpr int k_slide_frames = 20;
    static constexpr float k_card_width = 560;
    static constexpr float k_card_height = 250;

    WhiteDialog();

    std::string action;  // what confirming does
    std::string txt;     // the title
    std::string txt1;    // the question
    int yesButton = 0;   // 1 once the confirm button has been pressed

    // The slide's target, in view units (the card's top edge).
    void set_target(float view_y);
    // Starts the slide-out (the buttons call it). Once it has started the choice is made:
    // further presses of either button do nothing.
    void slide_out();
    Phase phase() const { return m_phase; }

protected:
    void setup() override;
    void update() override;
    void paint(engine::DrawList& dl) override;
    void removed() override;
    double backdrop_fraction() const override;

private:
    float hidden_y() const;

    Phase m_phase = Phase::sliding_in;
    float m_start = 0, m_target = 0;
    int m_frames = 0;
};

// `white_ok_button`: sets `yesButton` to 1 and slides the dialog out.
class WhiteOkButton final : public LabelDialogButton {
public:
    WhiteOkButton(WhiteDialog& dialog, float dx, float dy);

protected:
    void act() override;
};

// `white_cancel_button`: slides the dialog out.
class WhiteCancelButton final : public LabelDialogButton {
public:
    WhiteCancelButton(WhiteDialog& dialog, float dx, float dy);

protected:
    void act() override;
};

}  // namespace tavrik::ui
