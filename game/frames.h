// The board's frames: the top frame (`top_board`) with the secret code and its cover
// (`peg_cover`), the bottom frame (`bottom_board`) that builds the tray, and the game clock
// (`timer`).
#pragma once

#include "engine/element.h"
#include "game/tween.h"
#include "ui/dialog_hooks.h"

namespace tavrik::game {

class GameController;

class TopBoard final : public engine::Element {
public:
    explicit TopBoard(GameController& game);
    void on_create() override;
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;
    // The frame's lower edge relative to its y.
    float lower_edge() const;

private:
    GameController& m_game;
    Tween m_slide;
    float m_start = 0;
};

class BottomBoard final : public engine::Element {
public:
    explicit BottomBoard(GameController& game);
    void on_create() override;
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;
    bool tray_built() const { return m_tray_built; }

private:
    void build_tray();

    GameController& m_game;
    Tween m_slide;
    float m_start = 0;
    bool m_tray_built = false;
};

// `peg_cover`: hides the code while the game is played; follows the top frame until the code
// is uncovered, then slides up 2 units a frame and goes once off the screen.
class PegCover final : public engine::Element {
public:
    explicit PegCover(GameController& game);
    void on_create() override;
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;
    void on_destroy() override;
    // Starts the slide-away after `delay` frames (1 or more).
    void slide_away(int delay);

private:
    GameController& m_game;
    bool m_sliding = false;
};

// `timer`: counts the local player's seconds of play in time1, one tick every 60 frames while
// the game is on, no dialog is open and the game has not expired.
class GameClock final : public engine::Element, public ui::GameClockHook {
public:
    static constexpr int k_tick_frames = 60;
    explicit GameClock(GameController& game);
    void on_create() override;
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;
    // Restarting the clock: its next tick `frames` frames from now.
    void restart_game_clock(int frames) override;
    bool running() const { return timer(k_tick) >= 0; }

private:
    enum Timer { k_tick = 0 };
    GameController& m_game;
};

}  // namespace tavrik::game
