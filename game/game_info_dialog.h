// The game info dialog (`game_info_dialog`): the game's type, both sides' guesses and times,
// the outcome; for a decided two-player game the payout (prize or refund, trophies,
// statistics) once per visit of the game screen, the rematch button, and a finished game's
// replay button.
#pragma once

#include <cstdint>
#include <string>

#include "core/session.h"
#include "engine/runtime.h"
#include "storage/config.h"
#include "storage/profile_store.h"
#include "ui/popup_dialog.h"

namespace tavrik::game {

// What a decided two-player game pays on this device, from the player's view: `winner` 1 won,
// 2 lost, 0 a draw (anything else pays nothing).
struct Payout {
    std::int64_t own_coins = 0;       // the player's prize counter: prize, 0 or the fee back
    std::int64_t opponent_coins = 0;  // the opponent's counter
    int trophies = 0;                 // d = gameType x (colorNum - 3), moved from loser to winner
};
Payout payout_of(const storage::Config& config, const core::Session& session, int winner);

// Settles the payout into the profile: a win adds colorNum to winCounter, 1 win in the
// category, the prize to both prize totals and the coins, d to both trophy counts; a loss
// takes d from the trophies (never below 0) and from the weekly trophies; a draw gives the
// fee back. The statistics strings are rebuilt; the caller saves and sends the profile.
void settle_payout(storage::Profile& profile, const core::Session& session, const Payout& payout,
                   int winner);

class GameInfoDialog final : public ui::PopupDialog {
public:
    GameInfoDialog();
    ui::Offset panel_corner() const override;
    void on_timer(int n) override;

    // The cloud's word on the game: 1 while its node is there, 0 once only the ended game is
    // left; then the buttons and status are brought up to date (its timer 0).
    void report(int details);

    std::string gameType;
    int winner = -1;
    std::string status;
    int gameDetails = 1;
    int gameResult = 0, gameResult2 = 0;
    std::string guessAttempt1, guessAttempt2, time1, time2;
    int quitButtonPressed = 0, viewButtonPressed = 0;

    // Closes with the flag the button sets.
    void close_by(int quit, int view);
    // The rematch button's press: the fee check, then matchmaking for a rematch.
    void ask_rematch();
    // The replay button's press: closes, and the replay of the game opens in its place.
    void ask_replay();

protected:
    void setup() override;
    void popped_in() override;
    void animate() override;
    void paint(engine::DrawList& dl) override;
    void removed() override;

private:
    void buttons_and_status();
    void pay_out();
    void add_prize_counters();
    void paint_side(engine::DrawList& dl, float cx, const std::string& name, std::int64_t trophy,
                    const std::string& photo, int result, const std::string& guesses,
                    const std::string& time, bool decided, bool own) const;

    bool m_two_player = false;
    bool m_has_buttons = false;
    bool m_open_replay = false;
    std::int64_t m_own_trophy = 0, m_opp_trophy = 0;
};

// Opens the dialog at the centre of the visible view (whatever game type) and returns it.
GameInfoDialog* open_game_info_dialog(engine::Runtime& rt);

// Element names.
namespace names {
inline constexpr const char* game_info = "game_info_dialog";
inline constexpr const char* rematch_button = "rematch_button";
inline constexpr const char* continue_button = "continue_button";
inline constexpr const char* quit_button = "quit_button";
inline constexpr const char* view_button = "view_button";
}  // namespace names

}  // namespace tavrik::game
