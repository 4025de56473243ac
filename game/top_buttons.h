// The game screen's top buttons: back to the menu (`back_button`), the game info dialog
// (`game_info_button`) and forfeiting a Classic game (`forfeit_button`).
#pragma once

#include "ui/button.h"

namespace tavrik::game {

class GameController;

enum class TopIcon { back, info, forfeit, boards, hint };

// A round wooden button with an icon, popping in 10 frames after the screen opens.
class TopButton : public ui::ScreenButton {
public:
    TopButton(GameController& game, const char* name, TopIcon icon);
    void on_draw(engine::DrawList& dl) override;
    // A release that ends a peg hold acts on no button: a peg dropped on the back arrow or
    // the flag is a peg let go, not a tap. Every other release acts wherever it was pressed.
    bool hit(float px, float py) const override;
    static constexpr int k_pop_in_delay = 10;
    static constexpr float k_size = 84;  // units across at scale 1

protected:
    GameController& m_game;

private:
    TopIcon m_icon;
};

// Leaves for the menu (after the `leave` hook stores or settles the game).
class BackButton final : public TopButton {
public:
    explicit BackButton(GameController& game);
    // The back key (Escape, a phone's back, the browser's Back) does what the button does,
    // while no dialog is open and no peg is held.
    void on_key(const engine::KeyEvent& key) override;

protected:
    void act() override;
};

// Opens the game info dialog (the `open_game_info` hook).
class GameInfoButton final : public TopButton {
public:
    explicit GameInfoButton(GameController& game);

protected:
    void act() override;
};

// Classic games only: asks "Quit & forfeit game?" while the game is in progress.
class ForfeitButton final : public TopButton {
public:
    explicit ForfeitButton(GameController& game);

protected:
    void act() override;
};

}  // namespace tavrik::game
