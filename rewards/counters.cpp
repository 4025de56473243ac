// Counting coins and prizes.
#include "rewards/counters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/easing.h"
#include "state/game_state.h"
#include "ui/popup_dialog.h"
#include "ui/sound.h"

namespace tavrik::rewards {

using engine::Color;

namespace {
// In front of every pop-up dialog, behind the confirmations.
constexpr float k_prize_depth = ui::k_popup_depth - 5000;
// Smaller depths are drawn nearer the front.
constexpr float k_counter_depth = -50;
constexpr float k_above_board = 80;
constexpr float k_icon_left = 115;
constexpr float k_prize_below = 170;

// Progress of a count from 0 to 1, for example 0.5 at frame 25. The cap keeps the easing input
// from passing 1.
double frame_t(int frame) {
    return std::min(1.0, frame * engine::k_step_counter);
}
}  // namespace

// Frames past the end return `to` directly, so the final amount does not depend on the easing or
// on rounding. `to` may be below `from`, as when a fee is paid.
std::int64_t counted_coin(std::int64_t from, std::int64_t to, int frame) {
    if (frame >= k_count_frames) return to;
    const double d = engine::deceleration(frame_t(std::max(frame, 0)));
    // Rounding up makes a rise show early: from 5 to 6, any positive fraction already gives 6 at
    // frame 1. In a fall the step is negative, so rounding up moves it towards zero and the amount
    // lags slightly.
    const auto step = static_cast<std::int64_t>(std::ceil(d * static_cast<double>(to - from)));
    // The bounds are sorted because `std::clamp` needs the lower one first, and in a fall that is
    // `to`.
    return std::clamp(from + step, std::min(from, to), std::max(from, to));
}

void draw_coin(engine::DrawList& dl, float x, float y, float size) {
    const float r = size / 2;
    // The shadow, slightly right and down, has to be painted first so that the coin covers it.
    dl.circle(x + r * 0.08f, y + r * 0.12f, r, Color{120, 70, 0, 255});
    dl.shaded_circle(x, y, r, Color{255, 226, 96, 255}, Color{214, 150, 20, 255});
    dl.ring(x, y, r * 0.72f, r * 0.12f, Color{190, 120, 10, 255});
    dl.text("$", x, y, size * 0.6f, Color{176, 104, 0, 255});
}

// --- coin_counter

CoinCounter::CoinCounter() : Element("coin_counter") {
    depth = k_counter_depth;
}

void CoinCounter::on_create() {
    const std::int64_t coin = rt().state<GameState>().profile.coin;
    currentCoin = oldCoin = targetCoin = coin;
    entry = 0;
}

// Only the display changes here; the profile is left to the caller. The first step runs at once
// through `run_timer`, so the 50 steps take this call and 49 frames, and the 50th frame ends the
// count.
void CoinCounter::count(std::int64_t from, std::int64_t to, int entry_mode) {
    t = 0;
    currentCoin = oldCoin = from;
    targetCoin = to;
    entry = entry_mode;
    m_frame = 0;
    run_timer(0);
}

void CoinCounter::on_timer(int) {
    // A timer that fires with no count running is ignored.
    if (m_frame < 0) return;
    engine::Runtime& r = rt();
    if (m_frame >= k_count_frames) {
        t = 1;
        coinScale = 0.9f;
        shake = 1;
        // The count ends on the profile's balance rather than on `targetCoin`, so the new amount
        // must be in the profile by then or the display jumps to the old one.
        currentCoin = r.state<GameState>().profile.coin;
        m_frame = -1;
        if (entry == 1) {
            // Cleared before the screen change, so one count opens the list at most once.
            entry = 0;
            if (r.has_screen("game_list"))
                r.goto_screen("game_list");
            else
                std::fprintf(stderr, "REWARDS: no game_list screen to open after the count\n");
        }
        return;
    }
    // The amount uses the frame number before the increment, so the first step shows the old
    // amount; `t` is set after it and runs one step ahead.
    currentCoin = counted_coin(oldCoin, targetCoin, m_frame);
    ui::play_sound(r, engine::Sound::coin);
    ++m_frame;
    t = frame_t(m_frame);
    // A small hop of the icon every third frame (t a whole multiple of 0.06).
    if (m_frame % 3 == 0) {
        shake = -shake;
        coinScale = 1;
    } else {
        coinScale = 0.9f;
    }
    // Each step arms the next. The ending branch returns without doing so, which stops the chain.
    set_timer(0, 1);
}

void CoinCounter::on_step() {
    if (m_board) y = m_board->y - k_above_board * static_cast<float>(rt().metrics().adjustedScale);
}

void CoinCounter::on_draw(engine::DrawList& dl) {
    const float s = static_cast<float>(rt().metrics().adjustedScale);
    // The dark slot, the amount right-aligned in it, the coin at its left end.
    const float w = 190 * s, h = 52 * s;
    // `x` is not the slot's centre: at scale 1 the slot runs from x - 150 to x + 40.
    dl.rect(x - w + 40 * s, y - h / 2, w, h, h / 2, Color{24, 14, 8, 200});
    dl.rect_outline(x - w + 40 * s, y - h / 2, w, h, h / 2, 2 * s, Color{255, 220, 160, 70});
    dl.outlined_text(std::to_string(currentCoin), x + 22 * s, y, 32 * s, engine::Align::right);
    draw_coin(dl, x - k_icon_left * s, y + static_cast<float>(shake) * 1, 58 * coinScale * s);
}

// False tells the caller that nothing will follow, including the screen change asked for by
// `entry`.
bool count_coins(engine::Runtime& rt, std::int64_t from, std::int64_t to, int entry) {
    CoinCounter* counter = rt.find_first<CoinCounter>();
    if (!counter) return false;
    counter->count(from, to, entry);
    return true;
}

// --- winning_coin

PrizeCounter::PrizeCounter(int who) : Element("winning_coin"), owner(who) {
    depth = k_prize_depth;
}

void PrizeCounter::count(std::int64_t target) {
    targetCoin = target;
    t = 0;
    m_frame = 0;
    run_timer(0);
}

// Steps like the coin counter, but ends on its own target, since a prize is not the profile's
// balance.
void PrizeCounter::on_timer(int) {
    if (m_frame < 0) return;
    if (m_frame >= k_count_frames) {
        t = 1;
        currentCoin = targetCoin;
        m_frame = -1;
        return;
    }
    currentCoin = counted_coin(0, targetCoin, m_frame);
    ui::play_sound(rt(), engine::Sound::coin);
    ++m_frame;
    t = frame_t(m_frame);
    set_timer(0, 1);
}

void PrizeCounter::on_step() {
    if (!m_dialog) return;
    // The scale is taken first because the offset below uses it: at half scale the prize sits 85
    // units under the centre.
    scale = m_dialog->scale;
    x = static_cast<float>(rt().metrics().centerX);
    y = static_cast<float>(rt().metrics().centerY) + k_prize_below * scale;
}

void PrizeCounter::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const std::string text = std::to_string(currentCoin);
    const float size = 44 * scale;
    // The width is estimated at 0.6 of the text size per character. For "150" at scale 1, half is
    // 39.6 + 34 = 73.6, which puts the coin's centre at x - 53.6; longer amounts push it further
    // left.
    const float half = (static_cast<float>(text.size()) * size * 0.3f) + 34 * scale;
    draw_coin(dl, x - half + 20 * scale, y, 52 * scale);
    dl.outlined_text(text, x + 24 * scale, y, size);
}

}  // namespace tavrik::rewards
