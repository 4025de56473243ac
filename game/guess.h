// Submitting a guess: the guess button (`guess_button`), the key pegs flying in (`black_hint`,
// `white_hint`), closing the row, and the attempts counter (`attempt_left`).
#pragma once

#include "engine/element.h"
#include "game/tween.h"
#include "ui/button.h"

namespace tavrik::game {

class GameController;

class GuessButton final : public ui::ScreenButton {
public:
    explicit GuessButton(GameController& game);
    void on_timer(int n) override;
    void on_draw(engine::DrawList& dl) override;
    // Only a ready button can be touched: the grey one neither clicks nor grows. Nor does a
    // release that ends a peg hold work it.
    bool hit(float px, float py) const override;
    // Enter: submits the row when the button could be touched now.
    void submit_from_key();

    // Frames from the start of the key pegs to the closing of the row, for n key pegs.
    static constexpr int close_delay(int key_pegs) { return 11 + 10 * key_pegs; }
    // Frames from closing the last row of a finished game to the end-of-game dialog.
    static constexpr int k_complete_delay = 120;
    static constexpr int k_uncover_delay = 30;

protected:
    void act() override;

private:
    enum Timer { k_start_keys = 0, k_close_row = 1, k_complete = 2 };
    void start_key_pegs();
    void close_row();

    GameController& m_game;
    int m_row = 0;  // the row being submitted
};

// A key peg sliding in from the right edge into key hole `index` of row `row`.
class KeyPeg final : public engine::Element {
public:
    KeyPeg(GameController& game, bool black, int row, int index, int delay);
    void on_create() override;
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;
    int index() const { return m_index; }
    bool black() const { return m_black; }
    bool arrived() const { return m_slide.t() >= 1 && !m_slide.running(); }

private:
    GameController& m_game;
    bool m_black;
    int m_row, m_index, m_delay;
    float m_start_x = 0, m_target_x = 0;
    Tween m_slide;
};

// `attempt_left`: the attempts still open, on a small plate that rides on the bottom frame;
// hidden once the game is won or lost.
class AttemptLeft final : public engine::Element {
public:
    explicit AttemptLeft(GameController& game);
    void on_create() override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;

private:
    GameController& m_game;
};

}  // namespace tavrik::game
