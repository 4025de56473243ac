// The main menu.
#include "screens/menu_screen.h"

#include <algorithm>
#include <cstdio>

#include "core/session.h"
#include "engine/easing.h"
#include "net/cloud_client.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "rewards/bank.h"
#include "rewards/chests.h"
#include "screens/cloud_link.h"
#include "screens/fcm_token.h"
#include "screens/frame.h"
#include "screens/friend_challenge.h"
#include "screens/navigation.h"
#include "screens/player.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// `play_button`: to the game types when the game list is empty, else to the game list.
class PlayButton final : public ui::ScreenButton {
public:
    // The hit rectangle is set here from the same k_w and k_h that on_draw() paints, so the touch
    // area and the picture stay the same size.
    explicit PlayButton(float base) : ScreenButton("play_button", Options{base, 10}) {
        set_hit_rect(k_w, k_h);
        depth = -30;
    }
    void on_draw(engine::DrawList& dl) override {
        ui::draw_button(dl, x, y, k_w, k_h, scale, ui::ButtonStyle::green, "PLAY", held());
    }

protected:
    void act() override {
        GameState& gs = rt().state<GameState>();
        // With totalGames at 0 there is nothing to list, so the player goes straight to choosing a
        // game type; from 1 upwards the list opens.
        rt().goto_screen(gs.games.totalGames == 0 ? k_select_game : k_game_list);
    }

private:
    static constexpr float k_w = 360, k_h = 130;
};

// The three option buttons on the footer: settings, the daily code, info. They do not
// grow when pressed.
class OptionButton final : public ui::ScreenButton {
public:
    enum class Which { settings, soon, info };
    // Keeps a reference to the footer bar, so the bar has to live as long as the button.
    OptionButton(Which which, float base, const Bar& bar)
        : ScreenButton(name_of(which), Options{base, -1, false, false, false}),
          m_which(which),
          m_bar(bar) {
        set_hit_rect(110, 110);
        depth = -50;
    }
    void on_draw(engine::DrawList& dl) override;

protected:
    // The bar's y is copied at each update, so the button travels with the footer when it moves; x
    // stays where create_menu() put it.
    void update() override { y = m_bar.y; }
    void act() override {
        switch (m_which) {
            case Which::settings:
                rt().goto_screen(k_settings);
                break;
            case Which::soon:
                // The daily screen opens only when cloud_or_say_so() returns true; otherwise the
                // press leaves the player on the menu.
                if (cloud_or_say_so(rt())) rt().goto_screen(k_daily);
                break;
            case Which::info:
                rt().goto_screen(k_info);
                break;
        }
    }

private:
    // Static because the constructor calls it to name the base class, before m_which has been set.
    static const char* name_of(Which w) {
        return w == Which::settings ? "settings_option"
                                    : (w == Which::soon ? "soon_option" : "info_option");
    }
    Which m_which;
    const Bar& m_bar;
};

void OptionButton::on_draw(engine::DrawList& dl) {
    const float k = scale;
    const float r = 50 * k;
    dl.circle(x + 3 * k, y + 5 * k, r, Color{0, 0, 0, 120});
    dl.shaded_circle(x, y, r, Color{255, 214, 110, 255}, Color{200, 130, 40, 255});
    const Color ink{90, 50, 20, 255};
    switch (m_which) {
        case Which::settings:  // a cog
            // Eight spokes, 45 degrees apart, run from the centre out to 30. The disc of radius 22
            // then covers their inner part, leaving only the teeth, and the small disc in the face
            // colour makes the hole. The drawing order matters.
            for (int i = 0; i < 8; ++i) {
                const double a = i * 3.14159265358979 / 4;
                dl.line(x, y, x + 30 * k * static_cast<float>(std::cos(a)),
                        y + 30 * k * static_cast<float>(std::sin(a)), 12 * k, ink);
            }
            dl.circle(x, y, 22 * k, ink);
            dl.circle(x, y, 9 * k, Color{255, 214, 110, 255});
            break;
        case Which::soon:  // a gift box
            dl.rect(x - 26 * k, y - 14 * k, 52 * k, 40 * k, 4 * k, ink);
            dl.rect(x - 30 * k, y - 24 * k, 60 * k, 14 * k, 4 * k, ink);
            // The ribbon goes last, over lid and body. It runs from -24 to 26, the top of the lid
            // to the bottom of the body (-14 + 40).
            dl.rect(x - 4 * k, y - 24 * k, 8 * k, 50 * k, 0, Color{255, 214, 110, 255});
            break;
        case Which::info:  // an "i"
            dl.circle(x, y - 22 * k, 7 * k, ink);
            dl.rect(x - 6 * k, y - 10 * k, 12 * k, 38 * k, 3 * k, ink);
            break;
    }
}

// The menu's own element: the identity token's answer, and the reseeding.
class MenuController final : public engine::Element {
public:
    MenuController() : Element("menu_controller") {}
    void on_async(const engine::AsyncResult& r) override {
        // A failed answer is ignored, so the token already held in the shared state stays as it
        // was.
        if (r.kind == net::k_id_token && r.ok) rt().state<GameState>().screens.idToken = r.data;
    }
};

class RateButton final : public ui::LabelDialogButton {
public:
    RateButton(RateDialog& d, float dx, float dy, bool accept)
        : LabelDialogButton(accept ? "sure_button" : "later_button", d, dx, dy,
                            accept ? "Sure" : "Later",
                            accept ? ui::ButtonStyle::green : ui::ButtonStyle::grey, 176),
          m_d(d),
          m_accept(accept) {}

protected:
    void act() override {
        // The flag has to be set before close(), because RateDialog::removed() reads it to tell an
        // accept from a "Later".
        if (m_accept) m_d.accepted = true;
        m_d.close();
    }

private:
    RateDialog& m_d;
    bool m_accept;
};

// Builds the screen in order: shared state first, then the elements, then the cloud requests, so
// that the elements taking the answers exist before anything is asked. Most positions are design
// units multiplied by s.
void create_menu(engine::Runtime& rt) {
    GameState& gs = rt.state<GameState>();
    const auto& m = rt.metrics();
    const float s = screen_scale(rt);
    const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
    const float cx = static_cast<float>(m.centerX);
    // (Fitting the drawing surface to the display is the window's: it keeps the view's
    // proportions at every size.)
    gs.session.game_clickable = 1;
    // A seed set in the state gives the same random sequence each time the menu is built; without
    // one the clock's milliseconds make it differ.
    gs.random.reseed(gs.screens.seed ? *gs.screens.seed
                                     : static_cast<std::uint64_t>(gs.clock->now_ms()));
    rt.create<Backdrop>(0, 0);
    rt.create<MenuController>(0, 0);
    rt.create<TitleArt>(cx, 250 * s, true);
    rt.create<PlayerWidget>(cx, 440 * s, 0.7f * s);
    rt.create<PlayButton>(cx, H - 280 * s, 0.75f * s);
    // Asks only while `rate` is 0 and the counter has reached 5: at 4 nothing opens, at 5 the
    // dialog does. RateDialog::setup() puts the counter back to 0, so it must climb to 5 again
    // before another prompt.
    if (gs.settings.rate == 0 && gs.settings.rateCounter >= 5)
        rt.create<RateDialog>(cx, static_cast<float>(m.centerY));
    const PrevRoom prev = gs.screens.prevRoom;
    add_header(rt, prev == PrevRoom::start_up || prev == PrevRoom::profile);
    Bar* footer = add_footer(rt, true);
    // Only the starting height; from then on OptionButton::update() reads the bar itself. With s =
    // 1 the centres are 180 apart and the touch squares 110 wide, which leaves 70 between
    // neighbours.
    const float option_y = footer->y;
    rt.create<OptionButton>(cx - 180 * s, option_y, OptionButton::Which::settings, s, *footer);
    rt.create<OptionButton>(cx, option_y, OptionButton::Which::soon, s, *footer);
    rt.create<OptionButton>(cx + 180 * s, option_y, OptionButton::Which::info, s, *footer);
    rt.create<BackKey>(0, 0);
    add_pending_join(rt);
    (void)W;
    // The chests side by side, and the bank entering from the left edge below them.
    for (float side : {-1.f, 1.f}) {
        // The two chests are different classes, so both pointers are cast to Element to give the
        // conditional one type. The left one is the TimeChest, the right one the PegChest.
        engine::Element* chest = side < 0
                                     ? static_cast<engine::Element*>(
                                           rt.create<rewards::TimeChest>(cx - 150 * s, 640 * s))
                                     : static_cast<engine::Element*>(
                                           rt.create<rewards::PegChest>(cx + 150 * s, 640 * s));
        chest->scale = 0.8f * s;
    }
    // The button holds on to the bank object from the state, so it is created only when there is
    // one.
    if (gs.bank) {
        auto* bank =
            rt.create<rewards::BankButton>(0, static_cast<float>(m.centerY) + 200 * s, *gs.bank);
        bank->scale = s;  // its touch area matches its drawing
    }
    online::remove_all_listeners(gs);
    // The push handler takes the device token asked for here, and the pushes; the cloud's
    // record of this player brings what a push missed.
    add_fcm_token(rt);
    add_cloud_link(rt, true);
    if (gs.cloud) {
        // The device token is asked for even when offline. The identity token is asked for only
        // when the system service exists and reports a network; its answer comes back to
        // MenuController::on_async().
        gs.cloud->request_device_token();
        if (rt.services().system && rt.services().system->network_connected())
            gs.cloud->request_id_token();
    }
}

}  // namespace

// The y given at creation is the resting place, so it is saved before y is overwritten. A sliding
// title (m_t = 0) starts one artwork height above the top edge; without the slide m_t is already 1
// and y stays put.
void TitleArt::on_create() {
    const float s = static_cast<float>(rt().metrics().adjustedScale);
    m_rest = y;
    m_from = -ui::k_title_art_height * s;
    if (m_t < 1) y = m_from;
}

void TitleArt::on_step() {
    if (m_t >= 1) return;
    // The clamp makes the last step land on exactly 1, after which the early return leaves y
    // alone.
    m_t = std::min(1.0, m_t + engine::k_step_slide);
    // Moves between the two saved heights by the eased fraction: from -300 to 250, a value of 0.5
    // gives -300 + 0.5 * 550 = -25. The overshoot carries it past the rest height before it
    // settles.
    y = m_from + static_cast<float>(engine::overshoot(m_t)) * (m_rest - m_from);
}

void TitleArt::on_draw(engine::DrawList& dl) {
    ui::draw_title_art(dl, -1, x, y, static_cast<float>(rt().metrics().adjustedScale) * 1.2f);
}

RateDialog::RateDialog() : PopupDialog("rate_dialog", 0.6f) {}

void RateDialog::setup() {
    GameState& gs = rt().state<GameState>();
    ui::play_sound(rt(), engine::Sound::dialog);
    // Cleared on opening, not on an answer, so "Later" and the close button restart the count too.
    // Without storage only the value in memory changes.
    gs.settings.rateCounter = 0;
    if (gs.storage) (void)gs.storage->settings.write_rate_counter(0);
    rt().create<RateButton>(x, y, *this, -100.f, 160.f, true);
    rt().create<RateButton>(x, y, *this, 100.f, 160.f, false);
    add_close_button(std::string(ui::GAME_RATE_DIALOG));
}

void RateDialog::paint(engine::DrawList& dl) {
    if (scale <= 0) return;
    // Offsets and sizes are all multiplied by k around the dialog's centre, so the contents grow
    // and shrink together with the panel.
    const float k = scale;
    ui::draw_panel(dl, x, y, k_w, k_h, k);
    ui::draw_title_art(dl, -1, x, y - 200 * k, k * 0.9f);
    engine::TextCmd title;
    title.text = "Enjoying this game?";
    title.x = x;
    title.y = y - 90 * k;
    title.size = 40 * k;
    title.color = engine::k_white;
    title.shadow = true;
    title.bold = true;
    title.wrap = 400 * k;
    dl.add(title);
    dl.outlined_text("Rate us", x, y, 34 * k);
    for (int i = -2; i <= 2; ++i) {
        // Centres lie at -100, -50, 0, 50 and 100 from the middle. With an outer radius of 22 the
        // stars do not touch.
        const float sx = x + static_cast<float>(i) * 50 * k, sy = y + 55 * k;
        const float R = 22 * k, r = 9 * k;
        std::vector<float> pts;
        for (int p = 0; p < 10; ++p) {
            // Ten points, 36 degrees apart, starting straight up. Even ones are tips at radius R,
            // odd ones notches at radius r. They are stored as flat x, y pairs, so point p sits at
            // 2p and 2p + 1.
            const double a = -3.14159265358979 / 2 + p * 3.14159265358979 / 5;
            const float rr = p % 2 == 0 ? R : r;
            pts.push_back(sx + rr * static_cast<float>(std::cos(a)));
            pts.push_back(sy + rr * static_cast<float>(std::sin(a)));
        }
        // The star is concave: draw it as five triangles round a pentagon.
        std::vector<float> core;
        // The five notches (1, 3, 5, 7, 9) form the pentagon in the middle.
        for (int p = 1; p < 10; p += 2) {
            core.push_back(pts[static_cast<std::size_t>(2 * p)]);
            core.push_back(pts[static_cast<std::size_t>(2 * p + 1)]);
        }
        const Color gold{255, 210, 60, 255};
        dl.polygon(core, gold);
        for (int p = 0; p < 10; p += 2) {
            const std::size_t a = static_cast<std::size_t>(2 * p);
            const std::size_t b = static_cast<std::size_t>(2 * ((p + 1) % 10));
            // Adding 9 modulo 10 gives the previous point without going negative. Tip 0 is joined
            // to notches 1 and 9, whose pairs start at indices 2 and 18.
            const std::size_t c = static_cast<std::size_t>(2 * ((p + 9) % 10));
            dl.polygon({pts[a], pts[a + 1], pts[b], pts[b + 1], pts[c], pts[c + 1]}, gold);
        }
    }
}

// The gate and the buttons are restored and removed on both outcomes, so this has to come before
// the test of `accepted`. The store page opens even when there is no storage to write to.
void RateDialog::removed() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    set_gate(1);
    remove_own_buttons();
    if (!accepted) return;
    if (gs.storage) (void)gs.storage->settings.write_rate(1);
    if (r.services().system) r.services().system->open_url(k_store_page_url);
}

// create_menu() is local to this file, so this registration is how the rest of the program reaches
// it.
void add_menu_screen(engine::Runtime& rt) {
    rt.add_screen(k_menu, create_menu);
}

}  // namespace tavrik::screens
