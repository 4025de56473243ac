// Friend challenges in the game: the "Challenge a friend" button of the new-game cards, the
// `challenge_friend` screen that makes a private waiting game and shows its code and link, and
// the `friends` screen with the code box, the player's open challenges, the challenges offered
// to it and its recent opponents with a rematch or a new challenge for each.
#pragma once

#include <cstdint>
#include <string>

#include "engine/element.h"
#include "engine/runtime.h"
#include "online/challenge.h"
#include "online/wallet.h"
#include "screens/new_game.h"
#include "ui/button.h"

namespace tavrik::screens {

inline constexpr std::string_view k_caption_making = "Making your challenge...";
inline constexpr std::string_view k_caption_looking = "Looking for the challenge...";
inline constexpr std::string_view k_caption_joining = "Joining...";

// Starts a friend challenge of `gameType` and `colorNum` pegs, addressed to the friend the
// state names (FriendChallenge::to, "" for anyone with the code), after the same checks as the
// play button (the network, the coins for the fee, the cloud): Common opens `challenge_friend`,
// X-Change `set_color` first. False when a check refused it (and said why).
bool start_friend_challenge(engine::Runtime& rt, int gameType, int colorNum);

// `challenge_friend_button`: below each challenge card of a two-player type, riding on it.
class FriendChallengeButton final : public ui::ScreenButton {
public:
    FriendChallengeButton(ChallengeCard& card, int index);
    int index = 0;
    void on_draw(engine::DrawList& dl) override;

protected:
    void update() override;
    void act() override;

private:
    ChallengeCard& m_card;
    std::string m_label;
};

// `challenge_host`: the `challenge_friend` screen. It asks for an identity token, makes the
// challenge under one Idempotency-Key, stores the waiting game with its fee from the answer
// (as a matchmaking answer is stored) and shows the code and the link to share.
class ChallengeHost final : public engine::Element {
public:
    ChallengeHost() : Element("challenge_host") {}
    const std::string& code() const { return m_code; }
    const std::string& link() const { return m_link; }
    const std::string& game_id() const { return m_game; }
    void on_create() override;
    void on_async(const engine::AsyncResult& result) override;
    void on_draw(engine::DrawList& dl) override;

private:
    void fail(int status);
    net::RequestId m_token_req = 0, m_create_req = 0;
    std::string m_key, m_match, m_user, m_to_name;
    std::string m_code, m_link, m_game, m_what;
};

// `code_box`: the six letters of a challenge code as they are typed (the on-screen keyboard, or
// SDL text input on the desktop): letters of the code alphabet only, upper-cased; Backspace
// takes one back; Enter joins.
class CodeBox final : public engine::Element {
public:
    CodeBox();
    std::string code;
    void on_create() override;
    void on_text(const std::string& text) override;
    void on_key(const engine::KeyEvent& key) override;
    void on_press(const engine::Touch&) override;
    void on_destroy() override;
    void on_draw(engine::DrawList& dl) override;
};

// `friends`: the screen's controller. Joining: the code looked up (refused codes are told
// clearly), the coins checked for the fee, in X-Change the code set for the host, then the join
// under one Idempotency-Key; the joined game is stored with its fee, as a matchmaking join is,
// and the match display opens its game.
class FriendsController final : public engine::Element {
public:
    FriendsController() : Element("friends") {}
    const std::string& status() const { return m_status; }
    bool busy() const { return m_step != Step::none; }
    const std::vector<online::RecentOpponent>& opponents() const { return m_opponents; }
    const std::vector<online::OpenChallenge>& open_challenges() const { return m_open; }
    const std::vector<online::ChallengeOffer>& offers() const { return m_offers; }
    // Whether both reads (the record and the recent opponents) have been answered.
    bool lists_read() const { return m_record_req == 0 && m_opponents_req == 0 && m_lists_shown; }
    const std::string& joined_game() const { return m_joined; }

    // Looks the code up and joins it; a text that is no code is refused at once.
    void join(const std::string& typed);

    void on_create() override;
    void on_async(const engine::AsyncResult& result) override;
    void on_draw(engine::DrawList& dl) override;

private:
    enum class Step { none, look, join };
    void ask_token(Step next);
    void take_look(const engine::AsyncResult& r);
    void send_join();
    void take_join(const engine::AsyncResult& r);
    void refuse(int status);
    void show_lists();
    void show_joined(const online::CoinChange& fee);

    Step m_step = Step::none;
    net::RequestId m_token_req = 0, m_look_req = 0, m_join_req = 0;
    net::RequestId m_record_req = 0, m_opponents_req = 0;
    bool m_record_answered = false, m_opponents_answered = false, m_lists_shown = false;
    std::string m_token;  // a bearer credential: sent once, never logged or stored
    std::string m_code, m_key, m_match, m_user, m_joined;
    std::string m_status;
    std::vector<online::RecentOpponent> m_opponents;
    std::vector<online::OpenChallenge> m_open;
    std::vector<online::ChallengeOffer> m_offers;
};

// The game list's `friends_button`, in its header between the back button and New Game.
void add_friends_button(engine::Runtime& rt, float x, float y, float scale);

// On the menu: opens `friends` once when a code waits to be joined (`tavrik --join CODE`, the
// page's ?join=CODE).
void add_pending_join(engine::Runtime& rt);

// Adds `challenge_friend` and `friends`.
void add_friend_challenge_screens(engine::Runtime& rt);

}  // namespace tavrik::screens
