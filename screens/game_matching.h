// The matchmaking screen `game_matching`: the request to the matchmaking endpoint (or the
// rematch request written into the finished game), the busy indicator, the time-out, and the
// match display with both players and the button that starts the game.
#pragma once

#include <cstdint>
#include <string>

#include "engine/element.h"
#include "engine/runtime.h"
#include "online/wallet.h"
#include "screens/fcm_token.h"
#include "ui/button.h"

namespace tavrik::screens {

// Frames the search may take, from the screen's opening to a match: 30 seconds.
inline constexpr int k_match_timeout_frames = 1800;

inline constexpr std::string_view k_caption_searching = "Searching for match...";
inline constexpr std::string_view k_caption_rematch = "Requesting for re-match...";

// `loading_bar`: the busy indicator, a ring of dots turning above its caption.
class BusyIndicator final : public engine::Element {
public:
    explicit BusyIndicator(std::string caption);
    const std::string& caption() const { return m_caption; }
    void on_step() override { ++m_frames; }
    void on_draw(engine::DrawList& dl) override;

private:
    std::string m_caption;
    int m_frames = 0;
};

// `find_match`: one search. Timers: 3 sends the request, 2 writes the rematch request, 1 is
// the time-out. The identity token is asked for first and the request goes when it comes; the
// time-out counts from the opening, so a token that never comes ends the search too.
class FindMatch final : public engine::Element, public MatchTaker {
public:
    FindMatch() : Element("find_match") {}

    std::string currentUser;
    std::string match;
    std::string rematchPuzzle;
    std::uint64_t request = 0;
    int skip = 0;

    void on_create() override;
    void on_timer(int n) override;
    void on_async(const engine::AsyncResult& result) override;
    void take_pushed_match(const online::MatchAnswer& answer) override;

private:
    void handle_match(const online::MatchAnswer& answer);
    // The search ended without a match: what the player is told depends on why (`status` of
    // the last answer; 0 when none came).
    void fail(int status);

    std::uint64_t m_token_request = 0;
    std::uint64_t m_rematch_write = 0;
    std::string m_rematch_path;
    std::string m_token;  // a bearer credential: sent once, never logged or stored
    // The search's Idempotency-Key: every try of this one request carries it, so a request the
    // cloud took whose answer was lost gets that answer again, not a second game.
    std::string m_key;
};

// `game_matching_controller`: the screen's frame and the search; timer 0 shows the match and
// counts the entry fee, which was taken with the joined game's record.
class GameMatchingController final : public engine::Element {
public:
    GameMatchingController() : Element("game_matching_controller") {}
    std::string gameId;
    online::CoinChange fee;
    void on_create() override;
    void on_timer(int n) override;
};

// `find_match_play_button`: opens the matched game on the game screen.
class FindMatchPlayButton final : public ui::ScreenButton {
public:
    FindMatchPlayButton(float scale, std::string gameId);
    void on_draw(engine::DrawList& dl) override;

protected:
    void act() override;

private:
    std::string m_game_id;
};

void add_game_matching_screen(engine::Runtime& rt);

}  // namespace tavrik::screens
