// The new-game flow: `select_game` (the game-type cards), `select_challenge` (the challenge
// cards with their fees, prizes and play buttons) and the start of a game of every type.
#pragma once

#include <cstdint>
#include <string>

#include "engine/runtime.h"
#include "state/game_state.h"
#include "storage/config.h"
#include "ui/button.h"
#include "ui/pager.h"

namespace tavrik::screens {

// The text of game-type card i (0 Classic, 1 Common, 2 X-Change).
std::string game_type_text(int gameType);
// A challenge card's two lines: "Fee: Free" or "Fee: " and the fee; "Prize: " and the prize.
std::string fee_line(const storage::Config& config, int gameType, int index);
std::string prize_line(const storage::Config& config, int gameType, int index);

// What the play button does with the player's coins and the network as they are.
enum class PlayCheck { start, no_network, not_enough_coin };
// A two-player game needs the network; every game needs at least its entry fee in coins
// (compared only: nothing is taken here).
PlayCheck check_play(const storage::Config& config, int gameType, int index, std::int64_t coin,
                     bool connected);

// A new Classic game of `colorNum` pegs, stored in the game list before anything shows it:
// the session, the analytics event, the stored record with an unknown opponent ("" picture,
// "" name, `initTrophy`), one more game started in its category, the profile saved and its
// cloud copy written. The `game` screen then plays it; `tavrik --classic N` starts it too.
void start_classic_game(GameState& gs, int colorNum);

// The play button's start, with i the challenge index: Classic opens `game`; Common and
// X-Change take the placeholder id "-2" and open `game_matching` and `set_color`.
void start_new_game(engine::Runtime& rt, int index);

// `game_type_options`: a game type's card. A press remembers where it was; a release less
// than 10 units from there chooses the type and opens `select_challenge`.
class GameTypeCard final : public ui::PagerCard {
public:
    GameTypeCard(ui::Pager& pager, int index, float full);
    void on_press(const engine::Touch& touch) override;
    void on_release(const engine::Touch& touch) override;
    void on_draw(engine::DrawList& dl) override;

private:
    float m_pressed_x = -1e9f;
};

// `challenge_options`: a code length's card with its fee and prize for the chosen type.
class ChallengeCard final : public ui::PagerCard {
public:
    ChallengeCard(ui::Pager& pager, int index, float full);
    const std::string& fee() const { return m_fee; }
    const std::string& prize() const { return m_prize; }
    void on_create() override;
    void on_draw(engine::DrawList& dl) override;

private:
    std::string m_fee, m_prize;
};

// `dialog_play_button`: rides on its challenge card, moving and shrinking with it.
class ChallengePlayButton final : public ui::ScreenButton {
public:
    ChallengePlayButton(ChallengeCard& card, int index);
    int index = 0;
    void on_draw(engine::DrawList& dl) override;

protected:
    void setup() override;
    void update() override;
    void act() override;

private:
    ChallengeCard& m_card;
};

// Adds `select_game` and `select_challenge`.
void add_new_game_screens(engine::Runtime& rt);

}  // namespace tavrik::screens
