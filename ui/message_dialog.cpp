// The message dialog: layout, drawing, and the effect of each kind when it is dismissed.
#include "ui/message_dialog.h"

#include <algorithm>
#include <cstdio>

#include "engine/runtime.h"
#include "engine/text_layout.h"
#include "state/game_state.h"
#include "ui/dialog_hooks.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::ui {

namespace {

// Layout of the panel at scale 1, from its top edge down: the title artwork straddling the
// top, the text, the OK button.
constexpr float k_text_top = 130;     // the text area starts this far below the top edge
constexpr float k_text_bottom = 150;  // and ends this far above the bottom edge
constexpr float k_min_height = 360;
constexpr float k_art_y = 22;  // centre of the title artwork below the top edge
constexpr float k_ok_above_bottom = 82;
constexpr float k_corner_inset = 14;

void open_screen(engine::Runtime& rt, const char* name) {
    if (rt.has_screen(name))
        rt.goto_screen(name);
    else
        std::fprintf(stderr, "UI: a message wants the '%s' screen, which does not exist\n", name);
}

}  // namespace

MessageDialog::MessageDialog() : PopupDialog("message_dialog", 0.6f) {}

void MessageDialog::layout() {
    if (m_layout_done && m_laid_out == txt) return;
    m_laid_out = txt;
    m_layout_done = true;
    m_lines =
        std::max<int>(1, static_cast<int>(engine::layout_text(txt, k_text_size, false, k_text_wrap,
                                                              *rt().services().text)
                                              .size()));
    for (DialogButton* b : buttons()) {
        if (b->name() == "message_ok_button") {
            const Offset o = ok_offset();
            b->set_offset(o.x, o.y);
        } else if (b->name() == "close_button") {
            const Offset c = panel_corner();
            b->set_offset(c.x, c.y);
        }
    }
}

float MessageDialog::panel_height() const {
    const float text_h = engine::line_height(k_text_size) * static_cast<float>(m_lines);
    return std::max(k_min_height, k_text_top + text_h + k_text_bottom);
}

Offset MessageDialog::panel_corner() const {
    return {k_panel_width / 2 - k_corner_inset, -panel_height() / 2 + k_corner_inset};
}

Offset MessageDialog::ok_offset() const {
    return {0, panel_height() / 2 - k_ok_above_bottom};
}

void MessageDialog::setup() {
    play_sound(rt(), engine::Sound::dialog);
    const Offset o = ok_offset();
    rt().create<MessageOkButton>(x + o.x * scale, y + o.y * scale, *this, o.x, o.y);
    add_close_button(std::string(MESSAGE_DIALOG));
}

void MessageDialog::animate() {
    layout();
}

void MessageDialog::close_button_released() {
    close_message_dialogs(rt());
}

void MessageDialog::paint(engine::DrawList& dl) {
    if (scale <= 0) return;
    const float s = scale;
    const float h = panel_height();
    const float top = -h / 2;
    draw_panel(dl, x, y, k_panel_width, h, s);
    draw_title_art(dl, index, x, y + (top + k_art_y) * s, s);
    const float text_mid = (top + k_text_top + (h / 2 - k_text_bottom)) / 2;
    engine::TextCmd t;
    t.text = txt;
    t.x = x;
    t.y = y + text_mid * s;
    t.size = k_text_size * s;
    t.color = engine::k_white;
    t.shadow = true;
    t.wrap = k_text_wrap * s;
    dl.add(std::move(t));
}

void MessageDialog::removed() {
    set_gate(1);
    // Every message dialog's buttons go, not only this one's: a second message that is still
    // closing is left without buttons, so neither can be dismissed twice. The close buttons
    // of other kinds of dialog stay with their dialogs.
    for (CloseButton* c : rt().find_all<CloseButton>())
        if (c->action == MESSAGE_DIALOG) c->destroy();
    rt().destroy_all("message_ok_button");
    run_effect();
}

void MessageDialog::run_effect() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    MessageEffects* fx = gs.message_effects;
    if (dialogType == INFO_MESSAGE || dialogType == NO_GAME_DETAILS_MESSAGE) return;

    if (dialogType == MATCH_CREATED) {
        if (!fx) {
            open_screen(r, "game_list");
            return;
        }
        fx->show_coin_change(r, true);
        return;
    }

    if (dialogType == CHALLENGE_EXPIRED) {
        open_screen(r, fx && fx->total_games() > 0 ? "game_list" : "menu");
        return;
    }

    if (dialogType == ALREADY_WAITING) {
        open_screen(r, "game_list");
        return;
    }

    // ERROR, and any kind this game does not know (the empty one included), go to the menu.
    open_screen(r, "menu");
}

MessageOkButton::MessageOkButton(MessageDialog& dialog, float dx, float dy)
    : LabelDialogButton("message_ok_button", dialog, dx, dy, "OK", ButtonStyle::green) {}

void MessageOkButton::act() {
    close_message_dialogs(rt());
}

void close_message_dialogs(engine::Runtime& rt) {
    for (MessageDialog* d : rt.find_all<MessageDialog>()) d->close();
}

}  // namespace tavrik::ui
