// The guided first game: a new player's first Classic game shows, over its first three rows,
// where to tap and what the key pegs mean; a Skip button ends it; it is shown once.
#pragma once

#include <string>

#include "engine/element.h"
#include "state/game_state.h"

namespace tavrik::game {

class GameController;

namespace names {
inline constexpr const char* guide = "first_game_guide";
inline constexpr const char* guide_skip = "guide_skip_button";
}  // namespace names

// The rows the guide stays for.
inline constexpr int k_guided_rows = 3;

// Whether the game now on the screen is the one to guide: a Classic game with no stored
// guess, of a player who has not been guided yet and has finished no Classic game.
bool wants_guide(const GameState& gs);

// `first_game_guide`: a wooden card over the empty upper board with one line of help and a
// pulsing brass ring round what to touch. It takes no touches of its own (its Skip button
// does) and hides while a dialog is open. Creating it marks the guide shown in the settings
// file, so it never comes back, even after a restart in the middle of it.
class FirstGameGuide final : public engine::Element {
public:
    explicit FirstGameGuide(GameController& game);
    void on_create() override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;

    // The help on show now ("" once the guide is done).
    const std::string& help() const { return m_help; }
    // Ends the guide at once (Skip).
    void skip();

private:
    struct Target {
        float x = 0, y = 0, w = 0, h = 0;  // a rounded frame round it; w 0 for none
    };
    void follow();
    float card_y() const;

    GameController& m_game;
    std::string m_help;
    Target m_target;
    int m_frames = 0;
};

}  // namespace tavrik::game
