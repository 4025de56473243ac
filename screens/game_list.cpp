// The game list screen: its rows, the scrolling list, the new-game button and the controller.
#include "screens/game_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/game_types.h"
#include "core/session.h"
#include "engine/easing.h"
#include "engine/runtime.h"
#include "engine/toast.h"
#include "game/game_end.h"
#include "game/time_text.h"
#include "online/cloud_db.h"
#include "online/game_sync.h"
#include "online/profile_change.h"
#include "online/wallet.h"
#include "rewards/counters.h"
#include "screens/avatar_art.h"
#include "screens/cloud_link.h"
#include "screens/fcm_token.h"
#include "screens/friend_challenge.h"
#include "screens/screen_frame.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/button.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::screens {

using engine::Color;

namespace {

constexpr float k_row_image_height = 104;  // a row's height at scale 1
// The new-game button rides on the shared header bar (150 high, centred 150 down) across
// from the back button; below the bar come the column titles, then the list. At scale 1.
constexpr float k_new_game_y = 154;  // its touch just below the add button's
constexpr float k_header_y = 262;    // where the column titles come to rest
constexpr float k_list_top = 302;    // the list's resting top
constexpr int k_slide_delay = 20;    // frames before the first row slides in
// Timer 0 of a row drives its countdown; timer 1 starts its slide.
constexpr int k_countdown_timer = 0;
constexpr float k_new_game_w = 230;  // the new-game button's width at scale 1

// The columns' centres on the 640-unit row, at scale 1.
constexpr float k_col_number = 40, k_col_vs = 150, k_col_type = 300, k_col_status = 440,
                k_col_expiry = 562;

float adj(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().adjustedScale);
}
// 320 is the middle of the 640-unit row, so that column falls on the screen's centre. With the
// centre at 540 and scale 1, column 40 lands at 540 - 280 = 260.
float col_x(const engine::Runtime& rt, float col) {
    return static_cast<float>(rt.metrics().centerX) + (col - 320) * adj(rt);
}

// The rows that count: `totalGames`, never more than the table holds.
int stored_count(const storage::GameList& games) {
    return std::clamp(games.totalGames, 0, static_cast<int>(games.data.size()));
}

bool is_two_player(int gameType) {
    return gameType != core::k_type_classic;
}

// `game_list_header`: the five column titles; slides down from above the view after 5 frames.
class GameListHeader final : public engine::Element {
public:
    GameListHeader() : Element("game_list_header") { depth = -10; }
    void on_create() override {
        y = -60 * adj(rt());
        set_timer(0, 5);
    }
    void on_timer(int) override { m_t = 0; }
    void on_step() override {
        // A negative m_t means the timer has not fired yet, and 1 means the titles have arrived;
        // the slide runs between the two.
        if (m_t < 0 || m_t >= 1) return;
        m_t = std::min(1.0, m_t + engine::k_step_slide);
        const float from = -60 * adj(rt()), to = k_header_y * adj(rt());
        y = from + static_cast<float>(engine::overshoot(m_t)) * (to - from);
    }
    void on_draw(engine::DrawList& dl) override {
        const float s = adj(rt());
        const float W = static_cast<float>(rt().metrics().width);
        dl.gradient_rect(10 * s, y - 22 * s, W - 20 * s, 44 * s, 12 * s, Color{92, 56, 30, 235},
                         Color{64, 38, 20, 235});
        const char* titles[] = {"No.", "VS", "Type", "Status", "Expires in"};
        const float cols[] = {k_col_number, k_col_vs, k_col_type, k_col_status, k_col_expiry};
        for (int i = 0; i < 5; ++i) {
            engine::TextCmd t;
            t.text = titles[i];
            t.x = col_x(rt(), cols[i]) + 1;
            t.y = y + 1;
            t.size = 24 * s;
            t.color = Color{20, 10, 4, 255};  // the dark shadow, one unit down and right
            t.bold = true;
            dl.add(t);
            t.x -= 1;
            t.y -= 1;
            t.color = Color{255, 226, 150, 255};
            dl.add(t);
        }
    }

private:
    double m_t = -1;
};

// What lies above the list's resting top, drawn again over the rows that scroll up there, so
// they pass beneath the titles instead of showing around them. It repeats the backdrop's own
// shading for that band.
class ListCover final : public engine::Element {
public:
    // Depth -5 puts the cover in front of the rows at 10 and behind the titles at -10. Changing
    // one of these depths can let rows show over the titles or hide the titles.
    explicit ListCover(float bottom) : Element("game_list_cover"), m_bottom(bottom) { depth = -5; }
    void on_draw(engine::DrawList& dl) override {
        const float W = static_cast<float>(rt().metrics().width);
        const float H = static_cast<float>(rt().metrics().height);
        const Color top{74, 44, 26, 255}, bottom{34, 20, 12, 255};
        const float f = m_bottom / H;
        // Finds the backdrop's colour at the cover's lower edge. With the edge at 290 of 1920, f
        // is about 0.15, and red goes from 74 toward 34 and comes to 67. The colours must match
        // those in Backdrop::on_draw, or the band stands out.
        auto mix = [f](std::uint8_t a, std::uint8_t b) {
            return static_cast<std::uint8_t>(static_cast<float>(a) +
                                             (static_cast<float>(b) - static_cast<float>(a)) * f);
        };
        dl.gradient_rect(
            0, 0, W, m_bottom, 0, top,
            Color{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255});
    }

private:
    float m_bottom;
};

}  // namespace

// Gives the text of the expiry column and whether it must keep ticking. At the exact moment of
// expiry it still counts as running with 0 minutes; the next tick finds the time past and stops.
Countdown countdown(std::int64_t expiry, std::int64_t now_ms) {
    if (expiry == core::k_never_expires) return {{"--", "--"}, false};
    if (now_ms > expiry) return {{"00", "00"}, false};
    // Whole minutes left, the nearest one.
    const std::int64_t minutes = (expiry - now_ms + 30'000) / 60'000;
    // Adding half a minute before the whole division rounds to the nearest minute: 90 seconds left
    // gives 120000 / 60000 = 2, and 89 seconds gives 1.
    return {game::get_time_minute_string(minutes), true};
}

RowFields row_fields(const core::GameRecord& r) {
    RowFields f;
    f.gameId = r.id.to_text();
    f.intType = static_cast<int>(r.type.as_int());
    f.intColor = static_cast<int>(r.color.as_int());
    f.status1 = static_cast<int>(r.status1.as_int());
    f.status2 = static_cast<int>(r.status2.as_int());
    f.gameOn = static_cast<int>(r.gameOn.as_int());
    // A classic game is given no expiry whatever its record holds, so countdown() shows dashes and
    // starts no timer.
    f.gameExpiry =
        f.intType == core::k_type_classic ? core::k_never_expires : r.gameExpiry.as_int();
    f.oppName = r.oppName.to_text();
    f.oppPhoto = r.oppPhoto.to_text();
    return f;
}

// --- RowAvatar

void RowAvatar::show(std::string name, std::string photo) {
    // The pop-in starts over only on the first showing; a later refresh changes the name or
    // picture without replaying it.
    if (!m_shown) m_t = 0;
    // This comparison needs the old m_photo, so it has to come before the new one is stored below.
    // An unchanged photo is not applied again on every refresh.
    if (!m_shown || photo != m_photo) m_picture.apply(rt(), photo, false);
    m_name = std::move(name);
    m_photo = std::move(photo);
    m_shown = true;
}

void RowAvatar::on_step() {
    if (m_shown && m_t < 1) m_t = std::min(1.0, m_t + engine::k_step_slide);
    scale = m_shown ? adj(rt()) * static_cast<float>(engine::overshoot(m_t)) : 0;
}

void RowAvatar::on_draw(engine::DrawList& dl) {
    if (!m_shown || scale <= 0) return;
    constexpr float k_size = 60;
    m_picture.draw(rt(), dl, x, y, k_size * scale);
    draw_picture_frame(dl, x, y, k_size * scale);
}

// --- GameListRow

GameListRow::GameListRow(GameListBoard& list, int i)
    : Element("game_list_row"), index(i), m_list(list) {
    // In front of the board at 20 and behind the cover at -5.
    depth = 10;
}

void GameListRow::on_create() {
    engine::Runtime& r = rt();
    const float W = static_cast<float>(r.metrics().width);
    // The row starts one screen width left of its resting place; on_step adds up to W to bring it
    // back to the centre.
    m_slide_from = x - W;
    x = m_slide_from;
    set_hit_rect(W - 20 * adj(r), m_list.rowHeight - 8 * adj(r), false);
    // Rows set off one after another: the first after 20 frames, the second after 23, the sixth
    // after 35.
    set_timer(1, k_slide_delay + 3 * index);
    const RowFields f = row_fields(m_list.record(index));
    // The avatar must exist before fill() runs, because fill() shows it when the game is already
    // on. Until then it has scale 0 and draws nothing.
    if (is_two_player(f.intType)) m_avatar = r.create<RowAvatar>(x, y);
    // Passing false keeps a rebuilt list from counting games that were already on as newly
    // started.
    fill(f, false);
}

// Copies the stored fields into the row and works out its texts again. on_create calls it once for
// the first look and refresh() calls it after a change; with count_start set, it also records a
// game that has just turned on in the profile.
void GameListRow::fill(const RowFields& f, bool count_start) {
    GameState& gs = rt().state<GameState>();
    gameId = f.gameId;
    intType = f.intType;
    intColor = f.intColor;
    gameExpiry = f.gameExpiry;
    // A two-player game counts as started on this device when it first shows up as on.
    if (count_start && f.gameOn != gameOn && f.gameOn == 1) {
        // The index picks the counter for this type and colour count; a classic game with 8
        // colours, for example, uses entry 4. A negative index means there is no counter, and
        // nothing is recorded.
        const int cat = core::category_index(intType, intColor);
        if (cat >= 0) {
            ++gs.profile.totalGameArray[static_cast<std::size_t>(cat)];
            (void)online::commit_profile(gs);
        }
    }
    // Must stay below the comparison above. Stored any earlier, the change from off to on would
    // not be seen and the start would not be counted.
    gameOn = f.gameOn;
    type = core::game_list_label(intType, intColor);
    if (m_avatar && gameOn == 1) m_avatar->show(f.oppName, f.oppPhoto);
    statusString = get_status(intType, f.status1, f.status2, gameOn, gameExpiry,
                              gs.clock ? gs.clock->now_ms() : 0);
    run_countdown();
}

void GameListRow::refresh() {
    const GameState& gs = rt().state<GameState>();
    // A row whose place no longer exists leaves its old content alone; the board rebuilds the rows
    // when the number of games changes.
    if (index >= stored_count(gs.games)) return;
    fill(row_fields(gs.games.data[static_cast<std::size_t>(index)]), true);
}

// Each tick arms the next one, a second later, for as long as time is left. fill() comes through
// here too, so a changed expiry starts or stops the timer.
void GameListRow::run_countdown() {
    const GameState& gs = rt().state<GameState>();
    const Countdown c = countdown(gameExpiry, gs.clock ? gs.clock->now_ms() : 0);
    timeString = c.timeString;
    if (c.running)
        set_timer(k_countdown_timer, engine::k_frames_per_second);
    else
        clear_timer(k_countdown_timer);
}

void GameListRow::on_timer(int n) {
    if (n == k_countdown_timer) run_countdown();
    if (n == 1) m_slide_t = 0;
}

void GameListRow::on_step() {
    const float W = static_cast<float>(rt().metrics().width);
    if (m_slide_t >= 0 && m_slide_t < 1) {
        m_slide_t = std::min(1.0, m_slide_t + engine::k_step_slide);
        x = m_slide_from + static_cast<float>(engine::deceleration(m_slide_t)) * W;
    }
    // The height is taken from the board every frame, which is how scrolling and easing move the
    // rows.
    y = m_list.row_centre(index);
    if (m_avatar) {
        // The offset is the VS column's distance from the middle of the view. Adding it to the
        // row's own x keeps the avatar in its column during the slide.
        m_avatar->x = x + (col_x(rt(), k_col_vs) - W / 2);
        m_avatar->y = y - 8 * adj(rt());
    }
}

// scrolled() has to be still true here for the release that ends a scroll. The board clears it in
// on_global_release, so this handler depends on running before that one.
void GameListRow::on_release(const engine::Touch& touch) {
    const GameState& gs = rt().state<GameState>();
    // A release that ends a scroll of the list, or one under a dialog, opens nothing; nor
    // does one over the part of a row the header hides.
    if (m_list.scrolled() || gs.session.game_clickable != 1) return;
    if (touch.y <= m_list.originalY) return;
    open();
}

void GameListRow::open() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    ui::play_sound(r, engine::Sound::click);
    if (is_two_player(intType) && !r.services().system->network_connected()) {
        ui::raise_message(r, std::string(ui::k_msg_unable_to_connect), ui::INFO_MESSAGE, -1);
        return;
    }
    if (!gs.clock) return;
    const core::LoadGameResult loaded =
        core::load_game(gs.session, gs.games.data, gameId, core::k_side_both, *gs.clock);
    for (const std::string& p : loaded.problems) std::fprintf(stderr, "SAVE: %s\n", p.c_str());
    switch (loaded.code) {
        case core::k_load_loaded:
            m_list.destroy();
            r.goto_screen("game");
            return;
        case core::k_load_expired: {
            // The fee comes back now, before the record leaves the list; the message only
            // tells of it.
            (void)online::refund_fee(gs, gameId);
            ui::raise_message(r, std::string(ui::k_msg_challenge_expired), ui::CHALLENGE_EXPIRED,
                              core::challenge_index(intColor));
            return;
        }
        case core::k_load_waiting:
            if (!loaded.message.empty()) engine::show_toast(r, loaded.message);
            return;
        default:
            return;
    }
}

void GameListRow::on_draw(engine::DrawList& dl) {
    engine::Runtime& r = rt();
    const float s = adj(r);
    const float W = static_cast<float>(r.metrics().width);
    const float dx = x - W / 2;  // the slide
    const float h = m_list.rowHeight - 8 * s;
    const float left = 10 * s + dx, top = y - h / 2;
    const bool odd = index % 2 == 1;
    dl.shadow(left, top + 4 * s, W - 20 * s, h, 16 * s, 10 * s, Color{0, 0, 0, 90});
    dl.gradient_rect(left, top, W - 20 * s, h, 16 * s,
                     odd ? Color{250, 236, 206, 255} : Color{255, 246, 226, 255},
                     odd ? Color{226, 204, 166, 255} : Color{236, 218, 184, 255});
    dl.rect_outline(left, top, W - 20 * s, h, 16 * s, 2 * s, Color{120, 78, 40, 255});
    const Color ink{70, 40, 18, 255};
    auto text = [&](std::string t, float col, float ty, float size, Color c, bool bold) {
        engine::TextCmd cmd;
        cmd.text = std::move(t);
        cmd.x = col_x(r, col) + dx;
        cmd.y = ty;
        cmd.size = size * s;
        cmd.color = c;
        cmd.bold = bold;
        cmd.wrap = 150 * s;
        dl.add(cmd);
    };
    text(std::to_string(index + 1) + ".", k_col_number, y, 28, ink, true);
    if (!is_two_player(intType)) {
        text("Computer", k_col_vs, y, 24, ink, true);
    } else if (m_avatar && m_avatar->shown()) {
        std::string name = m_avatar->player_name();
        if (name.size() > 12) {
            name.resize(11);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            name += "...";
        }
        text(name, k_col_vs, y + 38 * s, 23, ink, false);
    }
    text(type, k_col_type, y, 23, ink, false);
    const Color status_ink = statusString == "In progress"         ? Color{30, 120, 50, 255}
                             : statusString == "Wait for opponent" ? Color{40, 90, 170, 255}
                             : statusString == "Expired"           ? Color{180, 40, 30, 255}
                                                                   : ink;
    text(statusString, k_col_status, y, 23, status_ink, true);
    text(timeString[0] + ":" + timeString[1], k_col_expiry, y, 28, ink, true);
}

// --- GameListBoard

float GameListBoard::end_y() const {
    // The board's y when the last row touches the bottom of the view. At scale 1 and height 1920,
    // 20 rows take 2080 units against 1618 visible, giving 302 - 462 = -160. For a list that fits,
    // the result lies below the resting top, so callers check the list's height first.
    return originalY - (static_cast<float>(m_total) * rowHeight - visibleView);
}

void GameListBoard::on_create() {
    const auto& m = rt().metrics();
    originalY = k_list_top * adj(rt());
    y = originalY;
    oldY = y;
    visibleView = static_cast<float>(m.height) - originalY;
    rowHeight = k_row_image_height * adj(rt());
    depth = 20;
    // Comes last because the rows read the board's row height and position while they are being
    // created.
    build();
}

// Makes the rows anew from the stored games, asks the cloud about the two-player ones, and writes
// their list into the profile as category|id entries parted by commas. With no two-player game
// that list becomes empty.
void GameListBoard::build() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    rt().destroy_all("game_list_row");
    rt().destroy_all("opponent_avatar");
    m_total = stored_count(gs.games);
    m_seen = gs.games.data;
    // The copy is cut to the rows that count, so that on_step compares only those with the stored
    // games.
    m_seen.resize(static_cast<std::size_t>(std::max(0, m_total)));
    std::string games;
    for (int i = 0; i < m_total; ++i) {
        r.create<GameListRow>(static_cast<float>(r.metrics().centerX), row_centre(i), *this, i);
        const RowFields f = row_fields(m_seen[static_cast<std::size_t>(i)]);
        if (!is_two_player(f.intType)) continue;
        const std::string cat = core::category(f.intType, f.intColor);
        games += cat + "|" + f.gameId + ",";
        online::get_game_details(gs, cat, f.gameId);
    }
    if (!games.empty()) games.pop_back();
    gs.profile.gameString = games;
    (void)online::commit_profile(gs);
}

void GameListBoard::refresh() {
    const GameState& gs = rt().state<GameState>();
    if (stored_count(gs.games) != m_total) {
        // A game came or went: the rows are numbered by their place, so build them anew.
        build();
        return;
    }
    // The copy is renewed along with the rows; otherwise on_step would find the same difference
    // again on every frame.
    m_seen = gs.games.data;
    m_seen.resize(static_cast<std::size_t>(std::max(0, m_total)));
    for (GameListRow* row : rt().find_all<GameListRow>()) row->refresh();
}

// The centre of row m_total, one past the last, less half a row is the lower edge of the last row.
// In an empty list both edges fall together and leave nothing to press.
bool GameListBoard::hit(float, float py) const {
    return py > originalY && py >= row_centre(0) - rowHeight / 2 &&
           py <= row_centre(m_total) - rowHeight / 2;
}

// Remembers where the finger and the list were. on_step places the list from these two values
// rather than adding up small moves, so it stays under the finger.
void GameListBoard::on_press(const engine::Touch& touch) {
    boardPressed = 1;
    boardPressedTime = 0;
    oldMouseY = touch.y;
    moveDistance = 0;
    m_scrolled = false;
    t = 1;  // a press stops an ease where it is
    oldY = y;
}

// Only notes the two ends and restarts the progress; on_step carries out the move over the
// following frames.
void GameListBoard::ease_to(float target) {
    m_ease_from = y;
    m_ease_to = target;
    t = 0;
}

// Back from the background: one read of every listed two-player game, so that what changed
// meanwhile arrives like a listener's result. A game whose opponent has a longer progress
// than before has a new move of theirs, which the platform may point the player to.
void GameListBoard::on_async(const engine::AsyncResult& result) {
    GameState& gs = rt().state<GameState>();
    const std::string id = online::split_game_path(result.path).gameId;
    const core::GameRecord* listed = id.empty() ? nullptr : core::find_game(gs.games.data, id);
    const std::size_t rows_before = listed ? listed->progress2.to_text().size() : 0;
    if (!online::apply_listed_game(gs, result)) return;
    const core::GameRecord* now = core::find_game(gs.games.data, id);
    if (listed && now && now->progress2.to_text().size() > rows_before && rt().services().system)
        rt().services().system->opponent_moved();
    // A node just read from the cloud: when both sides decide the game now (or it expired),
    // it is settled here, once, and the row keeps showing it until it is opened.
    const std::int64_t before = gs.profile.coin;
    const bool was_settled = gs.profile.ledger.has(storage::result_key(id));
    if (online::settle_stored_game(gs, id, true) && !was_settled && gs.profile.coin != before)
        rewards::count_coins(rt(), before, gs.profile.coin);
}

void GameListBoard::read_games_once() {
    GameState& gs = rt().state<GameState>();
    for (const core::GameRecord& r : m_seen) {
        const RowFields f = row_fields(r);
        if (is_two_player(f.intType))
            online::get_game_details_for_single(gs, core::category(f.intType, f.intColor),
                                                f.gameId);
    }
}

void GameListBoard::on_step() {
    // m_was_paused holds the state of the previous frame, so the games are read once, on the first
    // frame after a pause, and not on every frame.
    if (m_was_paused && !rt().paused()) read_games_once();
    m_was_paused = rt().paused();
    // Rows follow the stored games: a cloud result or another screen's write shows at once.
    {
        const GameState& gs = rt().state<GameState>();
        // The counts are compared first, and the rest is skipped when they differ. This guarantees
        // that the stored table has at least as many records as m_seen, so std::equal does not
        // read past its end.
        const bool same = stored_count(gs.games) == m_total &&
                          std::equal(m_seen.begin(), m_seen.end(), gs.games.data.begin());
        if (!same) refresh();
    }
    const engine::Touch& touch = rt().touch();
    if (boardPressed && rt().touch_down() && hit(touch.x, touch.y)) {
        moveDistance = touch.y - oldMouseY;
        ++boardPressedTime;
        // The finger must be more than 3 units from the press and down for at least three frames
        // before the list moves, so a slightly shaky tap still opens its row.
        if (std::abs(moveDistance) > 3 && boardPressedTime > 2) {
            const bool taller = static_cast<float>(m_total) * rowHeight > visibleView;
            // A short list may not go above its resting top. Using end_y() for it would put the
            // lower limit past the upper one, which std::clamp does not allow.
            const float lo = taller ? end_y() : originalY;
            // The list can be pulled 10 units below its resting top; the release eases it back.
            y = std::clamp(oldY + moveDistance, lo, originalY + 10);
            m_scrolled = true;
        }
    }
    if (t < 1) {
        t = std::min(1.0, t + engine::k_step_slide);
        y = m_ease_from +
            static_cast<float>(engine::deceleration(t, factor)) * (m_ease_to - m_ease_from);
        if (t >= 1) oldY = y;
    }
}

void GameListBoard::on_global_release(const engine::Touch& touch) {
    oldY = y;
    // The press began somewhere other than on the list, so there is no scroll to finish.
    if (!boardPressed) {
        m_scrolled = false;
        return;
    }
    boardPressed = 0;
    const bool taller = static_cast<float>(m_total) * rowHeight > visibleView;
    // A quick flick sends a long list all the way to one end. A press of 8 frames that ends 50
    // units higher eases to end_y(); the same flick downward eases to the top. Slower drags leave
    // the list where the finger left it.
    if (boardPressedTime <= 10 && taller) {
        if (touch.y - oldMouseY > 30) ease_to(originalY);
        if (touch.y - oldMouseY < -30) ease_to(end_y());
    }
    if (y > originalY) ease_to(originalY);
    m_scrolled = false;
}

// --- NewGameButton

NewGameButton::NewGameButton(float scale)
    : ScreenButton("new_game_button",
                   Options{scale, k_slide_delay, /*act_on_press=*/true, /*ignore_gate=*/true}) {
    set_hit_rect(k_new_game_w, ui::k_min_touch / 0.9f);  // drawn 76 tall at 0.9
    depth = -60;                                         // in front of the header bar it rides on
}

void NewGameButton::on_draw(engine::DrawList& dl) {
    ui::draw_button(dl, x, y, k_new_game_w, 76, scale, ui::ButtonStyle::green, "New Game", held());
}

void NewGameButton::act() {
    engine::Runtime& r = rt();
    const GameState& gs = r.state<GameState>();
    // Reaching the limit is enough to refuse: with a limit of 10, the tenth stored game blocks an
    // eleventh. Finished games that are still stored count too.
    if (gs.games.totalGames >= gs.config.maxActiveGame) {
        ui::raise_message(r, ui::max_active_games_message(gs.config.maxActiveGame),
                          ui::INFO_MESSAGE, -1);
        return;
    }
    r.goto_screen("select_game");
}

void add_game_list_screen(engine::Runtime& rt) {
    rt.add_screen("game_list", [](engine::Runtime& r) {
        GameState& gs = r.state<GameState>();
        online::remove_all_listeners(gs);
        // What a cut-short run left owed is paid, and lost records come back, before the rows
        // are read.
        (void)online::open_wallet(gs);
        const float s = adj(r);
        const float W = static_cast<float>(r.metrics().width);
        add_screen_frame(r, ScreenFrame{.back_pop_in = 10});
        r.create<NewGameButton>(W - 130 * s, k_new_game_y * s, 0.9f * s);
        add_friends_button(r, W / 2 - 30 * s, k_new_game_y * s, 0.9f * s);
        // A challenge addressed to a recent opponent is chosen again from the friends screen.
        gs.screens.friendChallenge.to.clear();
        gs.screens.friendChallenge.toName.clear();
        r.create<ListCover>(0, 0, (k_list_top - 12) * s);
        r.create<GameListHeader>(W / 2, -60 * s);
        r.create<GameListBoard>(0, 0);
        add_fcm_token(r);
        add_cloud_link(r, false);
    });
}

}  // namespace tavrik::screens
