// The end of a game: the settlement of a finished game into the profile, the end-of-game
// dialog (`game_complete_dialog`), quitting and forfeiting, leaving the screen, and the
// hooks that join them (and the cloud writes of two-player play) to the game screen.
#pragma once

#include <cstdint>
#include <string>

#include "core/random.h"
#include "core/session.h"
#include "game/game_screen.h"
#include "state/game_state.h"
#include "ui/popup_dialog.h"

namespace tavrik::game {

// The titles of a won game, one chosen at random with equal chances.
inline constexpr const char* k_won_titles[] = {"Well done!", "Excellent", "Fantastic",
                                               "Stupendous"};
inline constexpr const char* k_lost_title = "Game Over";

// The dialog's message for the session's finished game (state 2 or 6).
std::string end_message(const core::Session& session);

// The session's two-player game decided from both sides' rows (online::decide_winner; `fresh`
// when the opponent's side came from the cloud on this visit) and, once decided, settled once
// through the wallet: prize or fee back, trophies, the win, and the end when it was not
// counted. Returns the winner from the player's view (the settled one when the game was
// settled already, as from the list), -1 while undecided or for a Classic game.
int decide_and_settle(GameState& gs, bool fresh);

// `game_complete_dialog`: the title artwork of the challenge, the title and the message,
// and its close button; in a won Classic game a prize counter counts the prize once it has
// grown. Closing it finishes the game as its type says (see end_of_game_hooks).
class GameCompleteDialog final : public ui::PopupDialog {
public:
    GameCompleteDialog(std::string title, std::string message, std::int64_t prize);
    ui::Offset panel_corner() const override;

    const std::string& title() const { return m_title; }
    const std::string& message() const { return m_message; }
    std::int64_t prize() const { return m_prize; }

    static constexpr float k_panel_w = 520, k_panel_h = 620;

protected:
    void setup() override;
    void popped_in() override;
    void paint(engine::DrawList& dl) override;
    void removed() override;

private:
    // The result's art: stars for a win, and the code on a plank.
    void paint_result_art(engine::DrawList& dl) const;

    std::string m_title, m_message;
    std::int64_t m_prize;
};

// The hooks of `base` with the end of a game and two-player play filled in:
// - open_game_complete: settles the game's end once (a Classic game then leaves the stored
//   list) and a two-player game's result when both sides decide it, logs "gameResult", plays
//   the result sound and opens the dialog;
// - quit_and_forfeit: state 7; a Classic game leaves the stored list, a two-player game is
//   stored whole and its side written to the cloud; the code is uncovered;
// - leave: a Classic game is stored when unfinished and deleted when finished (settled first
//   if its dialog had not opened yet); a two-player game that is decided is settled, writes
//   the winner and is deleted, or writes its side and is stored; then every cloud listener
//   stops;
// - stop_listeners, watch_opponent and send_player_side over the online layer.
// They reach the stores, the cloud and the profile through the runtime's GameState; what is
// missing there (no stores, no cloud) is skipped.
GameHooks end_of_game_hooks(GameHooks base = {});

}  // namespace tavrik::game
