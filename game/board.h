// The player's board (`board`): the scored rows, the scrolling of ScrollingBoard over them,
// opening rows (`new_row`) and replaying stored guesses (`fill_rows`); with the
// current row's strip (`board_row`) and the replay rows (`fill_board_row`).
#pragma once

#include "core/game_types.h"
#include "engine/element.h"
#include "game/board_scroll.h"
#include "game/tween.h"

namespace tavrik::game {

class GameController;

class Board final : public ScrollingBoard {
public:
    explicit Board(GameController& game);

    // Calls fill_rows when the session has stored guesses, else new_row.
    void on_create() override;
    void on_timer(int n) override;
    void on_draw(engine::DrawList& dl) override;

    // `new_row()`: opens row guessNum (its holes and strip slide in from the left).
    void new_row();
    // `fill_rows()`: replays the stored guesses of progress1.
    void fill_rows();
    // The player's half of `scroll_board_to_top()`: 1 when the board started moving.
    int scroll_board_to_top();

    // Centre y of row r as the board now stands.
    float row_y(int r) const;

protected:
    int rows() const override;
    bool side_finished() const override;

private:
    enum Timer { k_open_after_replay = 0, k_end_replay = 1 };

    int m_replayed = 0;  // rows the last replay put on the board
};

// `board_row`: the current row's plank with its valleys, key holes and number. Slides in from
// the left; once it has, the replay rows go and a game still being played is in state 1.
class BoardRow final : public engine::Element {
public:
    BoardRow(GameController& game, int row);
    void on_create() override;
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;
    int row() const { return m_row; }

private:
    GameController& m_game;
    int m_row;
    Tween m_slide;
};

// `fill_board_row`: one stored guess sliding in when a game is opened, with its pegs and key
// pegs; it rides on the board until the board takes its row over.
class FillBoardRow final : public engine::Element {
public:
    static constexpr int k_slide_frames = 20;
    FillBoardRow(GameController& game, int row, int delay);
    void on_create() override;
    void on_timer(int n) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;
    int row() const { return m_row; }

private:
    GameController& m_game;
    int m_row;
    int m_delay;
    Tween m_slide;
};

}  // namespace tavrik::game
