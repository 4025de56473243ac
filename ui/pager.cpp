// The pagers' strip arithmetic and their elements.
#include "ui/pager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/easing.h"
#include "engine/runtime.h"
#include "state/game_state.h"

namespace tavrik::ui {

namespace {

// The acceleration-deceleration curve over 0..2 (0 at 0, 1 at 1, 0 again at 2): a card's
// size follows it across the screen. engine::accel_decel clamps at 1, so it is spelled here.
double accdec_wide(double t) {
    return std::cos((t + 1) * 3.14159265358979323846) / 2 + 0.5;
}

// The k of a flick at speed v, from a four-band row.
int flick_k(const std::array<int, 4>& row, double v) {
    // The comparisons are strict, so a speed exactly on a bound falls into the slower band: 20
    // reads row[2] and 5 reads row[3].
    if (v > 50) return row[0];
    if (v > 20) return row[1];
    if (v > 5) return row[2];
    return row[3];
}

}  // namespace

PagerKind type_pager_kind() {
    return PagerKind{"type_pager", 3, 400, 1.2, false, false, {1, 1, 0, -1}, {2, 2, 1, -1}};
}

PagerKind game_pager_kind() {
    return PagerKind{"game_pager", 5, 400, 1.2, true, false, {3, 2, 1, -1}, {4, 3, 2, -1}};
}

PagerKind avatar_pager_kind() {
    return PagerKind{"avatar_pager", 16, 200, 1.2, false, false, {4, 3, 2, 1}, {4, 3, 2, 1}};
}

PagerKind tutorial_pager_kind(int pages) {
    // The empty braces make both flick rows zeros, not the -1 defaults of PagerKind. They are
    // never read, because release() returns from its one_page branch before it looks up a flick.
    PagerKind k{"tutorial_pager", pages, k_pager_screen_width, 1.5, false, true, {}, {}};
    return k;
}

// All three positions start equal, so a flick without a k goes back to start_x if nothing has
// moved the target since. `page` stays 0 whatever start_x is; a one-page strip that starts on
// another page needs it set by the caller.
PagerStrip::PagerStrip(PagerKind k, float start_x)
    : kind(std::move(k)), x(start_x), oldX(start_x), targetX(start_x) {}

float PagerStrip::min_x() const {
    return -static_cast<float>(kind.cards - 1) * kind.page_width;
}

float PagerStrip::card_x(int i) const {
    return k_pager_screen_width / 2 + static_cast<float>(i) * kind.page_width + x;
}

double PagerStrip::card_factor(int i, double s0) const {
    const double pos = card_x(i);
    const double half = k_pager_screen_width / 2;
    // Half a screen or more from the centre the curve would leave 0..2 and rise again, so the
    // factor stays at s0. Inside, with x = -1000, width 200 and s0 0.75, card 4 is at 120, the
    // curve gets 0.375 and the factor is about 0.83.
    if (std::abs(pos - half) >= half) return s0;
    return s0 + (1 - s0) * accdec_wide(pos / half);
}

int PagerStrip::largest_card() const {
    int best = 0;
    for (int i = 1; i < kind.cards; ++i)
        if (card_factor(i, 0) > card_factor(best, 0)) best = i;
    return best;
}

int PagerStrip::active_page() const {
    // The clamp matters while a drag pulls past an end, where the rounded page could otherwise
    // fall outside the cards.
    const int p = static_cast<int>(std::lround(-x / kind.page_width));
    return std::clamp(p, 0, kind.cards - 1);
}

void PagerStrip::press(float mouse_x, bool clickable) {
    if (kind.gated && !clickable) return;
    boardPressed = 1;
    boardPressedTime = 0;
    oldMouseX = mouse_x;
    moveDistance = 0;
    followed = false;
}

void PagerStrip::hold(float mouse_x, bool clickable) {
    if (kind.gated && !clickable) return;
    moveDistance = mouse_x - oldMouseX;
    boardPressedTime += 1;
    boardPressed = 1;
    // boardPressedTime was just raised, so the strip can follow from the third held frame at the
    // earliest. It then takes the whole travel since the press, not just the part beyond the
    // threshold.
    if (std::abs(moveDistance) > k_pager_follow && boardPressedTime > k_pager_follow_frames) {
        x = std::clamp(oldX + moveDistance, min_x() - k_pager_pull, k_pager_pull);
        // Stays set until the next press, so a finger that returns to its starting point still
        // does not count as a tap.
        followed = true;
    }
}

// Ask before release(), which clears boardPressedTime. A quick move of 20 units in 2 frames is
// still a tap: the strip has not followed and 20 is below the flick threshold.
bool PagerStrip::is_tap(float mouse_x) const {
    const float threshold = kind.one_page ? k_pager_page_turn : k_pager_flick;
    if (followed) return false;
    if (kind.one_page) return std::abs(mouse_x - oldMouseX) <= threshold;
    // A long hold snaps wherever it ended, but the strip has not moved, so it stays a tap.
    return boardPressedTime > k_pager_long_hold || std::abs(mouse_x - oldMouseX) <= threshold;
}

void PagerStrip::release(float mouse_x) {
    oldX = x;
    if (boardPressed != 1) return;
    boardPressed = 0;
    const float dx = mouse_x - oldMouseX;
    const float W = kind.page_width;
    if (kind.one_page) {
        boardPressedTime = 0;
        const int last = -(kind.cards - 1);
        if (dx > k_pager_page_turn || dx < -k_pager_page_turn) {
            // Pages count down from 0, so a finger moving right raises the page towards 0 and one
            // moving left lowers it towards `last`.
            page = std::clamp(page + (dx > 0 ? 1 : -1), last, 0);
            targetX = static_cast<float>(page) * W;
            start_animation();
        }
        return;
    }
    if (boardPressedTime > k_pager_long_hold) {
        targetX = -static_cast<float>(largest_card()) * W;
        start_animation();
    } else {
        // The max avoids a division by zero when the release comes before any hold was counted.
        const double v = std::abs(dx) / std::max(1, boardPressedTime);
        // The page boundary next to x on the side of the first card (truncating remainder).
        const float boundary = x - std::fmod(x, W);
        if (dx > k_pager_flick) {
            // Example for the avatar strip: resting at -1000 and dragged 100 in 10 frames, x is
            // -900, the boundary -800 and the speed 10, so k is 2 and the target -400.
            const int k = flick_k(kind.flick_first, v);
            if (k >= 0) targetX = std::clamp(boundary + static_cast<float>(k) * W, min_x(), 0.f);
            start_animation();
        } else if (dx < -k_pager_flick) {
            const int k = flick_k(kind.flick_last, v);
            // With k at -1, targetX keeps its earlier value and the animation below carries the
            // strip back there.
            if (k >= 0) targetX = std::clamp(boundary - static_cast<float>(k) * W, min_x(), 0.f);
            start_animation();
        }
    }
    boardPressedTime = 0;
}

void PagerStrip::turn(int step) {
    if (boardPressed == 1 || step == 0) return;
    const float W = kind.page_width;
    if (kind.one_page) {
        page = std::clamp(page - step, -(kind.cards - 1), 0);
        targetX = static_cast<float>(page) * W;
    } else {
        // During an animation the step counts from the target, so quick repeated turns add up
        // instead of restarting from the card passing the centre.
        const int from = m_running ? static_cast<int>(std::lround(-targetX / W)) : largest_card();
        targetX = -static_cast<float>(std::clamp(from + step, 0, kind.cards - 1)) * W;
    }
    oldX = x;
    start_animation();
}

void PagerStrip::start_animation() {
    t = 0;
    m_step = 0;
    m_running = true;
}

void PagerStrip::animate() {
    if (!m_running) return;
    // A press during the animation fails this test, and the else branch ends the movement with
    // oldX at the current x, ready for the drag.
    if (t < 1 && boardPressed == 0) {
        x = oldX - static_cast<float>(engine::overshoot(t, kind.tension)) * (oldX - targetX);
        if (std::abs(x - targetX) < 1e-3f) {
            x = targetX;
            t = 1;
            oldX = x;
            m_running = false;
        } else {
            ++m_step;
            // t is derived from the whole frame count rather than summed, so rounding errors do
            // not build up.
            t = std::min(1.0, m_step * engine::k_step_pager);
            if (t >= 1) {
                // overshoot(1) is 1: the last step lands on the target.
                x = targetX;
                oldX = x;
                m_running = false;
            }
        }
    } else {
        t = 1;
        oldX = x;
        m_running = false;
    }
}

Pager::Pager(PagerKind kind, float band_y, float band_h, float start_x)
    : Element(kind.name), m_strip(std::move(kind), start_x), m_band_y(band_y), m_band_h(band_h) {}

bool Pager::clickable() const {
    return rt().state<GameState>().session.game_clickable == 1;
}

bool Pager::hit(float px, float py) const {
    const auto& v = rt().view(rt().visible_view());
    // The touch is converted to view units first. The strip's own offset plays no part, so the
    // band stays touchable however far the strip has moved.
    const float vx = px - v.x, vy = py - v.y;
    return vx >= 0 && vx <= k_pager_screen_width && std::abs(vy - m_band_y) <= m_band_h / 2;
}

void Pager::on_press(const engine::Touch& touch) {
    m_strip.press(touch.view_x, clickable());
}

void Pager::on_step() {
    const engine::Touch& touch = rt().touch();
    // Outside the band the strip stops following and the held frames stop counting, but the press
    // remains active until the global release.
    if (rt().touch_down() && m_strip.boardPressed == 1 && hit(touch.x, touch.y))
        m_strip.hold(touch.view_x, clickable());
    // Runs after the hold so that a finger still down stops the animation, and before x is copied
    // so that the element shows this frame's offset.
    m_strip.animate();
    x = m_strip.x;
}

void Pager::on_global_release(const engine::Touch& touch) {
    m_strip.release(touch.view_x);
}

void Pager::on_wheel(const engine::Wheel& wheel) {
    if (!clickable() || !hit(wheel.x, wheel.y)) return;
    // The axis with the larger movement counts, and small movements add up: two of 30 make 60 and
    // turn one card. The remainder is then dropped, so one event turns at most one card.
    m_wheel += std::abs(wheel.dx) > std::abs(wheel.dy) ? wheel.dx : wheel.dy;
    if (std::abs(m_wheel) < k_wheel_notch) return;
    m_strip.turn(m_wheel > 0 ? 1 : -1);
    m_wheel = 0;
}

void Pager::on_key(const engine::KeyEvent& key) {
    if (!clickable()) return;
    if (key.key == engine::Key::left) m_strip.turn(-1);
    if (key.key == engine::Key::right) m_strip.turn(1);
}

PagerCard::PagerCard(std::string name, Pager& pager, int index, double s0, float full, bool pop_in)
    : Element(std::move(name)),
      m_pager(&pager),
      m_index(index),
      m_s0(s0),
      m_full(full),
      m_pop_in(pop_in) {}

void PagerCard::on_step() {
    const PagerStrip& s = m_pager->strip();
    const auto& v = rt().view(rt().visible_view());
    // card_x() is relative to the screen, so the view's origin is added to keep the card in place
    // when the visible view moves.
    x = v.x + s.card_x(m_index);
    m_factor = s.card_factor(m_index, m_s0);
    float full = m_full;
    if (m_pop_in && m_pop_t < 1) {
        m_pop_t = std::min(1.0, m_pop_t + engine::k_step_dialog);
        // The pop-in changes only the full scale; the distance factor is multiplied in below, so
        // cards away from the centre pop in to their smaller size.
        full = m_full * static_cast<float>(engine::overshoot(m_pop_t));
    }
    scale = static_cast<float>(m_factor) * full;
    update();
}

}  // namespace tavrik::ui
