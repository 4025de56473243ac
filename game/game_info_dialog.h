// The game info dialog (`game_info_dialog`): the game's type, both sides' guesses and times,
// the outcome; for a decided two-player game what was settled (the prize or the fee back and
// the trophies, counted once per visit of the game screen), the rematch button, and a
// finished game's replay button. The dialog settles nothing itself beyond asking the wallet
// to settle a game it finds decided: no payment waits on its animation or its closing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/session.h"
#include "engine/runtime.h"
#include "online/wallet.h"
#include "ui/popup_dialog.h"

namespace tavrik::game {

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
    // The trophy counts the avatars show now.
    // The trophies as the avatars show them now: they count from before the settlement to
    // after it over 50 frames once the counts start.
    std::int64_t own_trophy_shown() const { return m_own_count.shown(); }
    std::int64_t opponent_trophy_shown() const { return m_opp_count.shown(); }

protected:
    void setup() override;
    void popped_in() override;
    void animate() override;
    void paint(engine::DrawList& dl) override;
    void removed() override;

private:
    void buttons_and_status();
    // Decides and settles the game when both sides allow it, then takes what was settled.
    void take_outcome();
    // The counters and the trophies count what was settled, once per visit.
    void start_counts();
    void add_prize_counters();
    void paint_side(engine::DrawList& dl, float cx, const std::string& name, std::int64_t trophy,
                    const std::string& photo, int result, const std::string& guesses,
                    const std::string& time, bool decided, bool own) const;

    bool m_two_player = false;
    bool m_has_buttons = false;
    bool m_open_replay = false;
    bool m_counters = false;  // the prize counters are shown on this dialog
    // A trophy figure counting from `from` to `to` (t from 0 to 1, 0.02 a frame).
    struct TrophyCount {
        std::int64_t from = 0, to = 0;
        double t = 1;
        std::int64_t shown() const;
        void count_to(std::int64_t target);
        void step();
    };
    std::int64_t m_own_trophy = 0, m_opp_trophy = 0;
    TrophyCount m_own_count, m_opp_count;
    // What was settled for the game (from the wallet's ledger); none while undecided, or for
    // a decided game this device holds no record or fee of.
    std::optional<online::Settlement> m_settled;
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
