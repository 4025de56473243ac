// The confirmation dialog: its slide, its buttons and what confirming each action does.
#include "ui/white_dialog.h"

#include <algorithm>
#include <cstdio>

#include "core/game_types.h"
#include "engine/easing.h"
#include "engine/runtime.h"
#include "state/game_state.h"
#include "ui/dialog_hooks.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::ui {

namespace {
// Layout of the card at scale 1, measured down from its top edge.
constexpr float k_title_y = 58;
constexpr float k_question_y = 120;
constexpr float k_buttons_y = 190;
// Subtracted for OK and added for Cancel, so at scale 1 the two button positions lie 2 x 130 = 260
// apart.
constexpr float k_buttons_dx = 130;
constexpr float k_shown_above_bottom = 280;  // the target: screen height minus this
constexpr float k_hidden_below = 50;         // times adjustedScale below the bottom edge
}  // namespace

WhiteDialog::WhiteDialog() : ModalDialog("white_dialog", 0.5f, k_confirmation_depth) {}

// With height 800 and adjustedScale 2 this gives 800 + 50 x 2 = 900.
float WhiteDialog::hidden_y() const {
    const auto& m = rt().metrics();
    return static_cast<float>(m.height) + k_hidden_below * static_cast<float>(m.adjustedScale);
}

// Call it after setup, which overwrites the target. It matters only while a slide is running:
// update returns early once the card is shown, and slide_out picks its own target.
void WhiteDialog::set_target(float view_y) {
    m_target = view_y;
}

void WhiteDialog::setup() {
    scale = static_cast<float>(rt().metrics().adjustedScale);
    // The slide begins wherever the card already is, so screen_y must be placed before setup runs.
    m_start = screen_y;
    m_target = static_cast<float>(rt().metrics().height) - k_shown_above_bottom;
    // The position passed first is scaled; the offsets handed to the button itself stay unscaled.
    rt().create<WhiteOkButton>(x - k_buttons_dx * scale, y + k_buttons_y * scale, *this,
                               -k_buttons_dx, k_buttons_y);
    rt().create<WhiteCancelButton>(x + k_buttons_dx * scale, y + k_buttons_y * scale, *this,
                                   k_buttons_dx, k_buttons_y);
}

void WhiteDialog::slide_out() {
    // A repeated call would reset the frame count and start the slide over from the current
    // position.
    if (m_phase == Phase::sliding_out) return;
    m_phase = Phase::sliding_out;
    m_frames = 0;
    // Starting from the current position lets a press during the slide in turn the card around
    // without a jump.
    m_start = screen_y;
    m_target = hidden_y();
}

void WhiteDialog::update() {
    if (m_phase == Phase::shown) return;
    ++m_frames;
    // The cap makes t end at exactly 1, which ends the phase below.
    const double t = std::min(1.0, m_frames * engine::k_step_slide);
    // Linear blend by the eased factor: from 900 to 520, a factor of 0.5 gives 900 - 0.5 x 380 =
    // 710.
    screen_y = m_start - static_cast<float>(engine::deceleration(t)) * (m_start - m_target);
    apply_screen_position();
    if (t < 1) return;
    if (m_phase == Phase::sliding_in) {
        m_phase = Phase::shown;
        m_start = screen_y;
    } else {
        destroy();
    }
}

// Derived from the card's position, so the backdrop follows both slides without a counter: with
// 900 hidden and 520 shown, a card at 710 gives 190 / 380 = 0.5.
double WhiteDialog::backdrop_fraction() const {
    const float hidden = hidden_y();
    const float shown = static_cast<float>(rt().metrics().height) - k_shown_above_bottom;
    if (hidden <= shown) return 1;
    return (hidden - screen_y) / (hidden - shown);
}

void WhiteDialog::paint(engine::DrawList& dl) {
    const float s = scale;
    draw_card(dl, x, y, k_card_width, k_card_height, s);
    engine::TextCmd title;
    title.text = txt;
    title.x = x;
    title.y = y + k_title_y * s;
    title.size = 40 * s;
    title.bold = true;
    title.color = engine::Color{70, 38, 16, 255};  // walnut on the maple card
    dl.add(title);
    engine::TextCmd question;
    question.text = txt1;
    question.x = x;
    question.y = y + k_question_y * s;
    question.size = 30 * s;
    question.color = engine::Color{104, 64, 30, 255};
    question.wrap = (k_card_width - 60) * s;
    dl.add(std::move(question));
}

// The choice takes effect here, not at the press. Removal without OK pressed counts as declining.
void WhiteDialog::removed() {
    engine::Runtime& r = rt();
    play_sound(r, engine::Sound::dialog);
    set_gate(1);
    remove_own_buttons();
    const core::SideState state = r.state<GameState>().session.own.state;
    if (action == QUIT_GAME && yesButton == 0 && state != core::SideState::broken &&
        state != core::SideState::out_of_attempts) {
        for (GameClockHook* clock : r.find_all<GameClockHook>()) clock->restart_game_clock(60);
    }
    if (yesButton != 1) return;
    if (action == QUIT_GAME) {
        if (QuitGameHook* quit = r.find_first<QuitGameHook>())
            quit->quit_and_forfeit();
        else
            std::fprintf(stderr, "UI: QUIT_GAME confirmed with no game on screen to quit\n");
    } else if (action == NOT_ENOUGH_COIN) {
        raise_message(r, std::string(k_msg_coming_soon), INFO_MESSAGE, -1);
    } else {
        // Hooks are asked in turn until one returns true; the message below is reached only when
        // none does.
        for (ConfirmationHook* hook : r.find_all<ConfirmationHook>())
            if (hook->confirmed(action)) return;
        std::fprintf(stderr, "UI: confirmation of unknown action '%s' does nothing\n",
                     action.c_str());
    }
}

WhiteOkButton::WhiteOkButton(WhiteDialog& dialog, float dx, float dy)
    : LabelDialogButton("white_ok_button", dialog, dx, dy, "OK", ButtonStyle::green) {}

void WhiteOkButton::act() {
    auto* d = static_cast<WhiteDialog*>(dialog());
    // The phase check must come before yesButton is set, or OK pressed after Cancel would turn the
    // refusal into a confirmation.
    if (!d || d->phase() == WhiteDialog::Phase::sliding_out) return;
    d->yesButton = 1;
    d->slide_out();
}

WhiteCancelButton::WhiteCancelButton(WhiteDialog& dialog, float dx, float dy)
    : LabelDialogButton("white_cancel_button", dialog, dx, dy, "Cancel", ButtonStyle::red) {}

void WhiteCancelButton::act() {
    // No phase check is needed, since slide_out ignores repeats; yesButton is left alone, so
    // Cancel after OK does not revoke it.
    if (auto* d = static_cast<WhiteDialog*>(dialog())) d->slide_out();
}

}  // namespace tavrik::ui
