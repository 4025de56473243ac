// The `game_list` screen: one row per stored game with its opponent, type, status and the time
// left, a list that scrolls, the new-game button with the limit of open games, and opening a
// row's game.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/game_record.h"
#include "engine/element.h"
#include "game/time_text.h"
#include "screens/player.h"
#include "state/game_state.h"
#include "ui/button.h"

namespace tavrik::screens {

// `get_status` is shared with the game info dialog.
using game::get_status;

// The countdown of a row: hours and minutes left as two-digit texts ("--" "--" for a game
// that never expires, "00" "00" once it has), and whether it goes on counting.
struct Countdown {
    std::array<std::string, 2> timeString;
    bool running = false;
};
Countdown countdown(std::int64_t expiry, std::int64_t now_ms);

// A row's fields as read from one record of the game table (numbers of either stored kind;
// Classic games never expire).
struct RowFields {
    std::string gameId;
    int intType = 0, intColor = 4;
    int status1 = 0, status2 = 0;
    int gameOn = 0;
    std::int64_t gameExpiry = -1;
    std::string oppName, oppPhoto;
};
RowFields row_fields(const core::GameRecord& record);

class GameListBoard;

// The opponent's small picture on a row, without trophies: the picture rule of the stored
// "oppPhoto" (a built-in avatar, the default picture, or a picture loaded from its address).
class RowAvatar final : public engine::Element {
public:
    RowAvatar() : Element("opponent_avatar") { depth = 5; }
    // Pops the picture in (once) and applies the picture rule to `photo`.
    void show(std::string name, std::string photo);
    const std::string& player_name() const { return m_name; }
    const PictureSlot& picture() const { return m_picture; }
    bool shown() const { return m_shown; }
    void on_step() override;
    void on_async(const engine::AsyncResult& result) override { m_picture.take(rt(), result); }
    void on_draw(engine::DrawList& dl) override;

private:
    std::string m_name, m_photo;
    PictureSlot m_picture;
    bool m_shown = false;
    double m_t = 0;  // pop-in clock
};

// `game_list_row`: one stored game. It slides in from the left after 20 + 3 x index frames
// and keeps its place on the list; a tap opens its game.
class GameListRow final : public engine::Element {
public:
    GameListRow(GameListBoard& list, int index);

    int index = 0;
    std::string gameId;
    int intType = 0, intColor = 4;
    std::string type;
    std::string statusString;
    int gameOn = 0;
    std::int64_t gameExpiry = -1;
    std::array<std::string, 2> timeString{"--", "--"};

    RowAvatar* avatar() const { return m_avatar; }
    // Re-reads the row's game from the table (the list's refresh step).
    void refresh();

    void on_create() override;
    void on_step() override;
    void on_timer(int n) override;
    void on_release(const engine::Touch& touch) override;
    void on_draw(engine::DrawList& dl) override;

private:
    void fill(const RowFields& f, bool count_start);
    void run_countdown();
    void open();

    GameListBoard& m_list;
    RowAvatar* m_avatar = nullptr;
    float m_slide_from = 0;
    double m_slide_t = -1;  // -1 before the slide starts
};

// `game_list`: the scrolling container of the rows. It builds them, drags and flicks them,
// eases back, and refreshes them whenever the stored game table changes.
class GameListBoard final : public engine::Element {
public:
    GameListBoard() : Element("game_list") {}

    float originalY = 0;
    float visibleView = 0;
    float rowHeight = 0;
    int boardPressed = 0;
    int boardPressedTime = 0;
    float oldMouseY = 0;
    float moveDistance = 0;
    float oldY = 0;
    double t = 1;
    double factor = 1.5;

    int total() const { return m_total; }
    // The stored game row i was last filled from.
    const core::GameRecord& record(int i) const { return m_seen[static_cast<std::size_t>(i)]; }
    // Whether the list followed the finger during the touch now ending: its release is then
    // no tap on a row.
    bool scrolled() const { return m_scrolled; }
    // The centre of row i.
    float row_centre(int i) const { return y + 40 + static_cast<float>(i) * rowHeight; }
    // The lowest the top may go: the last row meets the bottom of the view.
    float end_y() const;

    void on_create() override;
    void on_press(const engine::Touch& touch) override;
    void on_step() override;
    void on_global_release(const engine::Touch& touch) override;
    // A game node from the cloud updates its stored record; the rows follow on the next step.
    void on_async(const engine::AsyncResult& result) override;
    bool hit(float px, float py) const override;

private:
    void build();
    void refresh();
    void ease_to(float target);

    void read_games_once();

    int m_total = 0;
    bool m_was_paused = false;
    core::GameTable m_seen;  // the table the rows were last filled from
    bool m_scrolled = false;
    float m_ease_from = 0, m_ease_to = 0;
};

// `new_game_button`: top right; acts on the press, whatever the input gate: the limit message
// at `maxActiveGame` games, otherwise `select_game`.
class NewGameButton final : public ui::ScreenButton {
public:
    explicit NewGameButton(float scale);
    void on_draw(engine::DrawList& dl) override;

protected:
    void act() override;
};

void add_game_list_screen(engine::Runtime& rt);

}  // namespace tavrik::screens
