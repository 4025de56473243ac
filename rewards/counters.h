// The coin counter (`coin_counter`) in the header of most screens and the prize counter
// (`winning_coin`) of the end-of-game and game info dialogs: both count from an old amount
// to a new one over 50 frames, with the coin sound on every frame.
#pragma once

#include <cstdint>

#include "engine/element.h"
#include "engine/runtime.h"

namespace tavrik::rewards {

// Frames of one count (t advances by 0.02 a frame).
inline constexpr int k_count_frames = 50;

// The amount shown `frame` frames into a count from `from` to `to`:
// from + ceil(deceleration(frame / 50) x (to - from)), never past `to`, and `to` itself from
// frame 50 on.
std::int64_t counted_coin(std::int64_t from, std::int64_t to, int frame);

// `coin_counter`. Shows the profile's `coin` and counts every change of it. It rides 80 x
// adjustedScale above the element given to follow() (the screen's header board), or stays
// where it was created.
class CoinCounter final : public engine::Element {
public:
    CoinCounter();
    void on_create() override;
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;

    // Counts from `from` to `to` (the coin before and after a change). `entry` 1: the
    // `game_list` screen opens when the count ends. A count started while one runs restarts
    // from the new start value.
    void count(std::int64_t from, std::int64_t to, int entry = 0);
    // Follows `board` (not owned; null stops following). It must outlive the counter or be
    // cleared first: both belong to one screen.
    void follow(const engine::Element* board) { m_board = board; }
    bool counting() const { return m_frame >= 0; }

    std::int64_t currentCoin = 0, oldCoin = 0, targetCoin = 0;
    double t = 1;
    int shake = 1;
    float coinScale = 0.9f;
    int entry = 0;

private:
    const engine::Element* m_board = nullptr;
    int m_frame = -1;  // frames of the running count, -1 when none
};

// Starts the live coin counter's count from `from` to `to`; false when the screen has none
// (the amount is already in the profile: only the count is skipped).
bool count_coins(engine::Runtime& rt, std::int64_t from, std::int64_t to, int entry = 0);

// `winning_coin`: a prize counting up from 0. Over the dialogs. With a dialog to follow, it
// takes the dialog's scale and stays 170 x that scale below the screen's centre.
class PrizeCounter final : public engine::Element {
public:
    // owner: 1 the player, 2 the opponent.
    explicit PrizeCounter(int owner = 1);
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;

    // Counts from 0 to `target`.
    void count(std::int64_t target);
    // Follows `dialog`'s scale (not owned; it must outlive the counter or be cleared first).
    void follow(const engine::Element* dialog) { m_dialog = dialog; }
    bool counting() const { return m_frame >= 0; }

    std::int64_t currentCoin = 0, targetCoin = 0;
    double t = 0;
    int owner = 1;

private:
    const engine::Element* m_dialog = nullptr;
    int m_frame = -1;
};

// The coin icon both counters draw, centred on (x, y), `size` units across.
void draw_coin(engine::DrawList& dl, float x, float y, float size);

}  // namespace tavrik::rewards
