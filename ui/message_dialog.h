// The message dialog (`message_dialog`): a text, the game's or a challenge's title artwork, an
// OK button and a close button; its kind decides what dismissing it does.
#pragma once

#include <string>
#include <vector>

#include "ui/popup_dialog.h"

namespace tavrik::ui {

// Raise one with raise_message (ui/dialogs.h). It plays the dialog sound and closes the
// input gate when created, creates `message_ok_button` below the text and `close_button`
// (action MESSAGE_DIALOG) at the panel's top right corner; either button closes every open
// message dialog. Its removal, in this order: `game_clickable` = 1; every message OK button
// and every message close button on the screen go; the effect of `dialogType` runs.
class MessageDialog final : public PopupDialog {
public:
    MessageDialog();

    std::string dialogType;  // the kind; empty until the raiser sets it
    std::string txt;         // the message, centred and wrapped to the panel
    int index = -1;          // challenge 0..4 whose title artwork shows, -1 the game's own

    Offset panel_corner() const override;
    void close_button_released() override;

    // Panel size at scale 1 for the current text.
    float panel_height() const;
    // Where the OK button stands relative to the centre.
    Offset ok_offset() const;

    static constexpr float k_panel_width = 500;
    static constexpr float k_text_size = 30;
    static constexpr float k_text_wrap = 420;

protected:
    void setup() override;
    void animate() override;
    void paint(engine::DrawList& dl) override;
    void removed() override;

private:
    void layout();
    void run_effect();

    std::string m_laid_out;  // the text the layout below was made for
    bool m_layout_done = false;
    int m_lines = 1;
};

// `message_ok_button`: closes every open message dialog.
class MessageOkButton final : public LabelDialogButton {
public:
    MessageOkButton(MessageDialog& dialog, float dx, float dy);

protected:
    void act() override;
};

// Starts the closing animation of every open message dialog.
void close_message_dialogs(engine::Runtime& rt);

}  // namespace tavrik::ui
