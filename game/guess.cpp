// Submitting the current row, the key pegs, closing the row, and the attempts counter.
#include "game/guess.h"

#include <algorithm>

#include "core/scoring.h"
#include "engine/easing.h"
#include "engine/runtime.h"
#include "game/board.h"
#include "game/controller.h"
#include "game/frames.h"
#include "game/peg.h"
#include "game/rules.h"
#include "ui/button.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::game {

using engine::Color;

namespace {
constexpr float k_art_w = 300, k_art_h = 112;  // the button's picture at scale 1
constexpr int k_scroll_wait = 20;              // key pegs wait for a scrolling board
}  // namespace

GuessButton::GuessButton(GameController& game)
    : ScreenButton(names::guess, Options{0.5f * game.layout().s, 20, true, false, true}),
      m_game(game) {
    // Drawn at half size: its touch is a finger tall on the smallest phone.
    set_hit_rect(k_art_w, std::max(k_art_h, 2 * ui::k_min_touch));
    depth = depth::button;
}

bool GuessButton::hit(float px, float py) const {
    const core::Session& s = m_game.session();
    return s.submitReady == 1 && s.pressed == 0 && ScreenButton::hit(px, py);
}

// Enter doesn't pass through hit(), so the touch conditions are tested again here, together with
// game_clickable and a button that is on show. The click is played by hand before joining the same
// act() as a touch.
void GuessButton::submit_from_key() {
    const core::Session& s = m_game.session();
    if (s.game_clickable == 0 || s.pressed == 1 || s.submitReady != 1 || scale <= 0) return;
    ui::play_sound(rt(), engine::Sound::click);
    act();
}

// Starts a chain of timers: score now, fly the key pegs in, close the row, then, if the game has
// ended, open the end dialog. The session can change between two steps, so each one reads it
// afresh and relies on m_row for the row.
void GuessButton::act() {
    core::Session& s = m_game.session();
    engine::Runtime& r = rt();
    if (s.submitReady == 0) return;
    // A game that can't be played on gets a message instead of a score, and clearing submitReady
    // turns the button grey.
    if (!m_game.playable()) {
        ui::raise_message(r, std::string(ui::k_msg_game_has_ended), ui::INFO_MESSAGE,
                          core::challenge_index(s.colorNum));
        s.submitReady = 0;
        return;
    }
    // Only a row of real colours is ever scored; submitReady says so, and this makes sure.
    if (m_game.rowLocked || !is_row_complete(s, s.own.rows)) {
        s.submitReady = 0;
        return;
    }
    // Cleared before any scoring, so a second press in the same row stops at the test at the top
    // of act(). rowLocked then holds until close_row() releases it.
    s.submitReady = 0;
    m_game.rowLocked = true;
    // Remembered because the later timers need this index, and close_row() moves own.rows on from
    // it.
    m_row = s.own.rows;
    // A board that has to scroll gets 20 frames before the key pegs start; otherwise they start
    // after 1.
    const int wait = m_game.scroll_board_to_top() == 1 ? k_scroll_wait : 1;
    // Scoring comes before the send hook and the timer: the hook gets the scored session, and
    // start_key_pegs() reads black and white from it.
    core::score_submitted_guess(s);
    if (s.gameType != core::k_type_classic && m_game.hooks().send_player_side)
        m_game.hooks().send_player_side(r, s);
    set_timer(k_start_keys, wait);
}

void GuessButton::on_timer(int n) {
    if (n == k_start_keys) {
        start_key_pegs();
    } else if (n == k_close_row) {
        close_row();
    } else if (n == k_complete) {
        if (m_game.hooks().open_game_complete) m_game.hooks().open_game_complete(rt());
    }
}

// Turns the stored score into flying pegs. The clamps bound what is drawn: black lies in
// 0..colorNum and white gets what is left, so a row can't have more key pegs than holes. With
// colorNum 4, black 3 and white 2, white becomes 1.
void GuessButton::start_key_pegs() {
    const core::Session& s = m_game.session();
    const GameLayout& L = m_game.layout();
    const auto row = static_cast<std::size_t>(m_row);
    const int black = std::clamp(s.own.black[row], 0, s.colorNum);
    const int white = std::clamp(s.own.white[row], 0, s.colorNum - black);
    const float cy = m_game.board ? m_game.board->row_y(m_row) : L.yOffset;
    // Black pegs take the first key holes, white ones follow, and they set off 10 frames apart.
    // For 1 black and 2 white the delays are 1, 11 and 21.
    for (int k = 0; k < black + white; ++k)
        rt().create<KeyPeg>(L.W + 40, L.key_y(cy, k), m_game, k < black, m_row, k, 1 + 10 * k);
    // Leaves the last peg 20 frames to arrive: three pegs close the row at 41, the last having
    // started at 21. A row with no key pegs still closes, after 11 frames.
    set_timer(k_close_row, close_delay(black + white));
}

void GuessButton::close_row() {
    engine::Runtime& r = rt();
    core::Session& s = m_game.session();
    // The row's result in words, for a screen reader, as the key pegs show it.
    if (r.services().system) {
        const auto row = static_cast<std::size_t>(m_row);
        // The same clamps as in start_key_pegs(), so the spoken counts agree with the pegs on the
        // screen.
        const int black = std::clamp(s.own.black[row], 0, s.colorNum);
        const int white = std::clamp(s.own.white[row], 0, s.colorNum - black);
        r.services().system->announce("Guess " + std::to_string(m_row + 1) + ": " +
                                      std::to_string(black) + " black, " + std::to_string(white) +
                                      " white");
    }
    // The row's own elements go; from now on the board draws the row.
    for (Peg* p : r.find_all<Peg>())
        if (p->guessNum == m_row) p->destroy();
    for (BigHole* h : r.find_all<BigHole>())
        if (h->row == m_row) h->destroy();
    r.destroy_all(names::row);
    r.destroy_all(names::black_key);
    r.destroy_all(names::white_key);
    m_game.rowLocked = false;
    s.submitReady = 0;
    // Set from m_row rather than incremented, so the count is right whatever own.rows holds by
    // now. It is both the number of closed rows and the index of the next one.
    s.own.rows = m_row + 1;
    // Won or lost: the code is uncovered after 30 frames and the dialog opens after 120, which
    // leaves the player 90 frames to look at it.
    if (s.own.state == core::SideState::broken || s.own.state == core::SideState::out_of_attempts) {
        m_game.endedHere = true;
        m_game.scroll_board_to_top();
        m_game.uncover_code(k_uncover_delay);
        set_timer(k_complete, k_complete_delay);
    } else {
        // Called after own.rows has moved on and the old row's elements were told to go.
        if (m_game.board) m_game.board->new_row();
        // Cleared once more after new_row(), so the fresh row begins with a grey button.
        s.submitReady = 0;
        m_game.scroll_board_to_top();
    }
    // Stored last, on both branches, so what is saved has the new row count and the cleared
    // submitReady.
    if (m_game.hooks().store_player_side) m_game.hooks().store_player_side(r, s);
}

void GuessButton::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const bool ready = m_game.session().submitReady == 1;
    const float w = k_art_w * scale, h = k_art_h * scale, r = h / 2;
    // While held, the face, the mark and the word drop by 3 units but the lip stays. The lip ends
    // 12 units below the face at rest and 9 when held, which makes the button look pressed.
    const float sink = held() ? 3 * scale : 0;
    const float left = x - w / 2, top = y - h / 2;
    dl.shadow(left, top + 8 * scale, w, h, r, 14 * scale, Color{0, 0, 0, 130});
    // The lip under the face, then the face, lit from above.
    const Color lip = ready ? Color{22, 92, 38, 255} : Color{70, 58, 48, 255};
    const Color face_top = ready ? Color{120, 220, 110, 255} : Color{150, 138, 124, 255};
    const Color face_bottom = ready ? Color{40, 150, 64, 255} : Color{104, 92, 80, 255};
    dl.rect(left, top + 8 * scale, w, h - 4 * scale, r, lip);
    dl.gradient_rect(left, top + sink, w, h - 8 * scale, r, face_top, face_bottom);
    dl.gradient_rect(left + 10 * scale, top + sink + 6 * scale, w - 20 * scale, h * 0.32f, r * 0.6f,
                     Color{255, 255, 255, ready ? std::uint8_t{90} : std::uint8_t{40}},
                     Color{255, 255, 255, 0});
    // A check mark and the word.
    const float cx = x - w * 0.3f, cy = y + sink - 4 * scale;
    const Color mark = ready ? engine::k_white : Color{220, 210, 200, 200};
    // Two strokes meet at the low point of the mark; y grows downwards, so +13 is below the centre
    // and -16 above it.
    dl.line(cx - 16 * scale, cy, cx - 4 * scale, cy + 13 * scale, 9 * scale, mark);
    dl.line(cx - 4 * scale, cy + 13 * scale, cx + 20 * scale, cy - 16 * scale, 9 * scale, mark);
    engine::TextCmd t;
    t.text = "GUESS";
    t.x = x + w * 0.12f;
    t.y = cy;
    t.size = 50 * scale;
    t.bold = true;
    t.shadow = true;
    t.color = mark;
    dl.add(std::move(t));
}

// --- key pegs

KeyPeg::KeyPeg(GameController& game, bool black, int row, int index, int delay)
    : Element(black ? names::black_key : names::white_key),
      m_game(game),
      m_black(black),
      m_row(row),
      m_index(index),
      m_delay(delay) {
    depth = depth::key_peg + static_cast<float>(index) * depth::spread;
}

// The starting x is the one given at creation, so it is taken here for the slide. The peg then
// waits out its own delay.
void KeyPeg::on_create() {
    m_start_x = x;
    m_target_x = m_game.layout().key_x(m_index);
    set_timer(0, m_delay);
}

// The timer number is ignored because a key peg sets a single timer.
void KeyPeg::on_timer(int) {
    m_slide.start(engine::k_step_slide);
}

void KeyPeg::on_step() {
    // Keeps to its key hole's height if the board moves under it.
    if (m_game.board) y = m_game.layout().key_y(m_game.board->row_y(m_row), m_index);
    // Tested after the height is updated, so pegs that wait or have arrived still follow the
    // board.
    if (!m_slide.running()) return;
    m_slide.step();
    // Moves by the eased share of the distance: from 640 to 540 with an eased value of 0.75, x is
    // 640 - 75 = 565.
    x = m_start_x +
        static_cast<float>(engine::deceleration(m_slide.t())) * (m_target_x - m_start_x);
}

void KeyPeg::on_draw(engine::DrawList& dl) {
    const auto& art = m_game.gs().art;
    dl.image(m_black ? art.key_black : art.key_white, x, y, m_game.layout().get_peg_scale());
}

// --- attempt_left

AttemptLeft::AttemptLeft(GameController& game) : Element(names::attempts), m_game(game) {
    depth = depth::plate;
}

void AttemptLeft::on_create() {}

// Follows the bottom frame's height each step; x stays where it was set.
void AttemptLeft::on_step() {
    if (m_game.bottom) y = m_game.bottom->y + 150 * m_game.layout().s;
}

void AttemptLeft::on_draw(engine::DrawList& dl) {
    const core::Session& s = m_game.session();
    if (s.own.state == core::SideState::broken || s.own.state == core::SideState::out_of_attempts)
        return;
    const float sc = m_game.layout().s;
    draw_plate(dl, x, y, 64 * sc, 46 * sc);
    // Ten attempts with three closed rows show 7. The floor of 0 keeps a negative number off the
    // plate.
    draw_plate_text(dl, std::to_string(std::max(0, s.maxGuess - s.own.rows)), x, y, 30 * sc);
    draw_label(dl, "Left", x + 40, y, 27 * sc);
}

}  // namespace tavrik::game
