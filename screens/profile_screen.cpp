// The profile screen and its statistics.
#include "screens/profile_screen.h"

#include <algorithm>
#include <cstdio>

#include "core/number.h"
#include "engine/easing.h"
#include "screens/frame.h"
#include "screens/name_dialog.h"
#include "screens/navigation.h"
#include "screens/player.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/button.h"
#include "ui/sound.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// One decimal, padded on the left with spaces to `places` digits before the point.
std::string one_decimal(double v, int places) {
    char buf[32];
    // The field width is the digits before the point plus two, for the point and the decimal: with
    // places 2, 4.6 becomes " 4.6".
    std::snprintf(buf, sizeof buf, "%*.1f", places + 2, v);
    return buf;
}

// The profile panel: name (always current), trophies, coins and prize (as on opening).
class ProfilePanel final : public engine::Element {
public:
    ProfilePanel() : Element("profile_panel") { depth = -10; }
    void on_create() override {
        const auto& p = rt().state<GameState>().profile;
        m_trophy = p.trophy;
        m_coin = p.coin;
        m_prize = p.totalPrize;
    }
    void on_draw(engine::DrawList& dl) override {
        const float s = screen_scale(rt());
        const float W = static_cast<float>(rt().metrics().width);
        // Read on each draw, so a nickname changed through the pencil's dialog shows without
        // reopening the screen.
        const auto& p = rt().state<GameState>().profile;
        ui::draw_wood_panel(dl, 20, y - 130 * s, W - 40, 260 * s, s);
        const float left = 50;
        const float top = y - 85 * s;
        dl.outlined_text("Name: " + p.nickname, left, top, 34 * s, engine::Align::left);
        dl.outlined_text("Trophy: " + std::to_string(m_trophy), left, top + 62 * s, 30 * s,
                         engine::Align::left);
        dl.outlined_text("Coins: " + std::to_string(m_coin), left, top + 124 * s, 30 * s,
                         engine::Align::left);
        dl.outlined_text("Total Prize: " + std::to_string(m_prize), left, top + 186 * s, 30 * s,
                         engine::Align::left);
    }

private:
    std::int64_t m_trophy = 0, m_coin = 0, m_prize = 0;
};

// `pencil`: opens the change-name dialog with a cancel button.
class Pencil final : public engine::Element {
public:
    Pencil() : Element("pencil") {
        set_hit_rect(ui::k_min_touch, ui::k_min_touch);
        depth = -20;
    }
    void on_press(const engine::Touch&) override {
        // Checked before the sound, so a press while a dialog holds the gate shut is silent and
        // cannot open a second one.
        if (!input_open(rt())) return;
        ui::play_sound(rt(), engine::Sound::click);
        open_change_name_dialog(rt(), true);
    }
    void on_draw(engine::DrawList& dl) override {
        const float k = screen_scale(rt());
        dl.circle(x, y, 28 * k, Color{255, 214, 110, 255});
        dl.line(x - 12 * k, y + 12 * k, x + 12 * k, y - 12 * k, 9 * k, Color{90, 50, 20, 255});
        dl.polygon({x - 17 * k, y + 17 * k, x - 14 * k, y + 6 * k, x - 6 * k, y + 14 * k},
                   Color{90, 50, 20, 255});
    }
};

const char* tab_name(int type) {
    return type == 0 ? "classic_tab" : (type == 1 ? "common_tab" : "xchange_tab");
}
const char* tab_label(int type) {
    return type == 0 ? "Classic" : (type == 1 ? "Common" : "X-Change");
}

void create_profile(engine::Runtime& rt) {
    const auto& m = rt.metrics();
    const float s = screen_scale(rt);
    const float W = static_cast<float>(m.width);
    rt.create<Backdrop>(0, 0);
    add_back(rt, 10);
    // This is the panel's centre. The panel is 260 * s tall, so it covers 220 * s to 480 * s.
    const float panel_y = 150 * s + 200 * s;
    rt.create<ProfilePanel>(0, panel_y);
    rt.create<PlayerAvatar>(W - 130, panel_y - 5 * s);
    // The pencil stands at the right end of the name line.
    rt.create<Pencil>(W - 290, panel_y - 85 * s);
    // Created before the tabs and the list because both keep a reference to it. The tabs write the
    // selected type there and the list reads it.
    auto* controller = rt.create<ProfileController>(0, 0);
    const float tab_y = 150 + 300 * s + 75 * s;
    // The three tabs stand centred on the view, 180 apart (the row at W - 450, W - 270 and
    // W - 90 ran into the right edge).
    const float cx = static_cast<float>(m.centerX);
    // Each tab selects itself on creation, so going from 2 down to 0 leaves Classic selected. At
    // 180 apart, tabs 170 wide keep a gap of 10, with type 1 in the centre.
    for (int type : {2, 1, 0})
        rt.create<StatsTab>(cx + 180.f * static_cast<float>(type - 1), tab_y, *controller, type);
    // The top is passed twice: as the element's position and as originalY, the resting place that
    // scrolling is measured from.
    rt.create<StatsList>(0, tab_y + 50, *controller, tab_y + 50);
}

}  // namespace

StatsRow stats_row(const storage::Profile& p, int type, int r) {
    // Every section takes four rows: a header and three figures. Each type has five sections in
    // the arrays, so type 1, row 13 is section 3, "Total Games" of 7-Color, at index 8. With type
    // 0 to 2 and r 0 to 19 the index runs from 0 to 14, and the arrays need that many entries.
    const int i = r / 4;
    const auto c = static_cast<std::size_t>(type * 5 + i);
    StatsRow row;
    switch (r % 4) {
        case 0:
            row.left = std::to_string(4 + i) + "-Color Challenge";
            row.header = true;
            break;
        case 1:
            row.left = "Total Games";
            row.right = std::to_string(p.totalGameArray[c]);
            break;
        case 2:
            row.left = "Average Guesses";
            // A dash replaces the average while nothing is completed, which also avoids dividing
            // by zero. 37 guesses over 8 completed games is 4.625 and shows as " 4.6".
            row.right = p.totalCompletedArray[c] == 0
                            ? "-"
                            : one_decimal(static_cast<double>(p.totalGuessArray[c]) /
                                              static_cast<double>(p.totalCompletedArray[c]),
                                          2);
            break;
        default:
            row.left = "Win Percentage";
            // The divisor is all games, not only completed ones. 7 wins in 8 games show as "
            // 87.5"; 100.0 fills the whole width of 5.
            row.right = p.totalGameArray[c] == 0
                            ? "-"
                            : one_decimal(static_cast<double>(p.totalWinArray[c]) /
                                              static_cast<double>(p.totalGameArray[c]) * 100,
                                          3);
            break;
    }
    return row;
}

// ---- tabs

StatsTab::StatsTab(ProfileController& controller, int type)
    : Element(tab_name(type)), m_controller(controller), m_type(type) {
    // Taller than drawn, so a finger on the smallest phone has 44 pixels.
    set_hit_rect(170, 80);
}

void StatsTab::select() {
    pressed = 1;
    depth = -25;
    // The list reads this on each draw, so switching tabs needs no further notice to it.
    m_controller.type = m_type;
    // Clearing the others keeps one tab pressed at a time. While the screen is being built this
    // finds only the tabs created so far.
    for (StatsTab* other : rt().find_all<StatsTab>()) {
        if (other == this) continue;
        other->pressed = 0;
        other->depth = -15;
    }
}

void StatsTab::on_create() {
    select();
    // The Classic tab selects itself again two frames later, so it ends up selected whatever order
    // the tabs were created in.
    if (m_type == 0) set_timer(0, 2);
}

void StatsTab::on_timer(int n) {
    if (n == 0) select();
}

void StatsTab::on_press(const engine::Touch&) {
    // Pressing the tab that is already selected does nothing and makes no sound.
    if (pressed == 1 || !input_open(rt())) return;
    ui::play_sound(rt(), engine::Sound::click);
    select();
}

void StatsTab::on_draw(engine::DrawList& dl) {
    const float w = 170, h = 70;
    const Color face = pressed ? Color{250, 200, 90, 255} : Color{130, 90, 50, 255};
    // The face reaches 10 further down than h, to y + 45, which ends 5 above the list's top at
    // tab_y + 50. The label stays centred on y.
    dl.rect(x - w / 2, y - h / 2, w, h + 10, 18, face);
    engine::TextCmd t;
    t.text = tab_label(m_type);
    t.x = x;
    t.y = y;
    t.size = 28;
    t.color = pressed ? Color{60, 30, 10, 255} : Color{240, 220, 190, 255};
    t.bold = true;
    dl.add(std::move(t));
}

// ---- the list

StatsList::StatsList(ProfileController& controller, float top)
    : Element("stats_list"), m_controller(controller) {
    originalY = oldY = top;
    depth = -5;
}

void StatsList::on_create() {
    // The height from the list's resting top to the bottom of the view; lowest_top() and the flick
    // test compare the rows' total height with it.
    visibleView = static_cast<float>(rt().metrics().height) - originalY;
    y = originalY;
}

bool StatsList::hit(float /*px*/, float py) const {
    // Covers the full height of all rows, 20 x 56 = 1120, including those scrolled up behind the
    // tabs; on_press() turns away touches above originalY.
    return py >= y && py <= y + static_cast<float>(listSetNum) * rowHeight;
}

float StatsList::lowest_top() const {
    const float rows = static_cast<float>(listSetNum) * rowHeight;
    // Scrolling up makes y smaller. With 1120 of rows and 700 visible the limit is originalY -
    // 420, where the last row meets the bottom. Rows that all fit do not scroll.
    return rows > visibleView ? originalY - (rows - visibleView) : originalY;
}

void StatsList::on_press(const engine::Touch& touch) {
    if (touch.y < originalY || !input_open(rt())) return;
    boardPressed = 1;
    boardPressedTime = 0;
    oldMouseY = touch.y;
    moveDistance = 0;
}

void StatsList::ease_to(float target) {
    m_from = y;
    m_to = target;
    // Progress 0 makes on_step() run the glide from wherever the list is now; 1 means no glide is
    // active.
    t = 0;
}

void StatsList::on_step() {
    const engine::Touch& touch = rt().touch();
    if (boardPressed == 1 && rt().touch_down() && touch.y >= originalY && input_open(rt())) {
        moveDistance = touch.y - oldMouseY;
        boardPressedTime += 1;
        // Small or very early movement is ignored, so a plain tap does not shift the list: the
        // finger must be over 3 away, from the third counted step on.
        if (std::abs(moveDistance) > 3 && boardPressedTime > 2) {
            // Measured from oldY, the position the drag began from, not from the last step, so
            // movement does not add up twice. The list may be pulled 10 below its top; the release
            // eases it back.
            y = std::clamp(oldY + moveDistance, lowest_top(), originalY + 10);
            // Ends any glide; otherwise the block below would overwrite the dragged position in
            // the same step.
            t = 1;
        }
    }
    if (t < 1) {
        t = std::min(1.0, t + engine::k_step_slide);
        y = m_from + static_cast<float>(engine::deceleration(t)) * (m_to - m_from);
        // The resting place becomes the base for the next drag.
        if (t >= 1) oldY = y;
    }
}

void StatsList::on_global_release(const engine::Touch& touch) {
    // Runs for releases anywhere on the screen, so the drag base is stored before checking whether
    // the press began on the list.
    oldY = y;
    if (boardPressed != 1) return;
    boardPressed = 0;
    const float rows = static_cast<float>(listSetNum) * rowHeight;
    // A short press that moved over 30 is a flick and goes all the way to one end: six steps and
    // 40 upwards glides to the last rows. Slower drags stay where they were let go.
    if (boardPressedTime <= 10 && rows > visibleView) {
        if (touch.y > oldMouseY + 30) ease_to(originalY);
        if (touch.y < oldMouseY - 30) ease_to(lowest_top());
    }
    // Comes after the flick so that it wins: a list pulled below its top returns there.
    if (y > originalY) ease_to(originalY);
    boardPressedTime = 0;
}

void StatsList::on_draw(engine::DrawList& dl) {
    const GameState& gs = rt().state<GameState>();
    const float W = static_cast<float>(rt().metrics().width);
    const float s = screen_scale(rt());
    const float H = static_cast<float>(rt().metrics().height);
    for (int r = 0; r < listSetNum; ++r) {
        const float cy = y + (static_cast<float>(r) + 0.5f) * rowHeight;
        // Only whole rows between the tabs and the bottom of the view are drawn.
        if (cy - rowHeight / 2 < originalY - 0.5f || cy + rowHeight / 2 > H) continue;
        const StatsRow row = stats_row(gs.profile, m_controller.type, r);
        const Color bg = row.header
                             ? Color{200, 150, 80, 255}
                             : (r % 2 ? Color{245, 232, 205, 255} : Color{236, 220, 190, 255});
        dl.rect(10, cy - rowHeight / 2 + 1, W - 20, rowHeight - 2, 8, bg);
        const Color ink{60, 36, 16, 255};
        dl.text(row.left, 30 + 10, cy, (row.header ? 30 : 27) * s, ink, engine::Align::left);
        if (!row.right.empty())
            dl.text(row.right, W - 30 - 10, cy, 27 * s, ink, engine::Align::right);
    }
}

void add_profile_screen(engine::Runtime& rt) {
    // Only registers the builder under the screen's name; no element is created by this call
    // itself.
    rt.add_screen(k_profile, create_profile);
}

}  // namespace tavrik::screens
