// ui_gallery: renders the kit's dialogs, buttons and badges over the info screen to PNGs,
// for looking at the artwork and for the screenshots in docs/.
//   ui_gallery OUT_DIR
#include <cstdio>
#include <string>

#include "core/clock.h"
#include "engine/runtime.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/gallery_kit.h"
#include "screens/avatar_art.h"
#include "screens/screens.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/badges.h"
#include "ui/dialogs.h"

using namespace tavrik;

namespace {

// Every button style, at rest and pressed, and every title artwork.
class KitSheet final : public engine::Element {
public:
    KitSheet() : Element("kit_sheet") { depth = -1; }
    void on_draw(engine::DrawList& dl) override {
        const auto& m = rt().metrics();
        const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
        dl.gradient_rect(0, 0, W, H, 0, engine::Color{74, 44, 26, 255},
                         engine::Color{34, 20, 12, 255});
        const ui::ButtonStyle styles[] = {ui::ButtonStyle::green, ui::ButtonStyle::red,
                                          ui::ButtonStyle::blue, ui::ButtonStyle::gold,
                                          ui::ButtonStyle::grey};
        const char* labels[] = {"OK", "Cancel", "Play", "Collect", "Later"};
        // The count must match both arrays, since `i` picks the style and its label together. Rows
        // are 88 apart, from y 70 to y 422, with the resting button on the left and the pressed
        // one on the right.
        for (int i = 0; i < 5; ++i) {
            const float y = 70 + 88 * static_cast<float>(i);
            ui::draw_button(dl, 190, y, 210, 76, 1, styles[i], labels[i], false);
            ui::draw_button(dl, 450, y, 210, 76, 1, styles[i], labels[i], true);
        }
        ui::draw_close_button(dl, 560, 520, 1, false);
        ui::draw_close_button(dl, 480, 520, 1, true);
        // Starts at -1 because that is also an index drawn here; `i + 1` turns it into row 0, so
        // the six titles run from y 620 to y 1080.
        for (int i = -1; i < 5; ++i)
            ui::draw_title_art(dl, i, W / 2, 620 + 92 * static_cast<float>(i + 1), 0.8f);
        (void)H;
    }
};

// The sixteen built-in avatars and the default picture, framed as the widgets show them.
class AvatarSheet final : public engine::Element {
public:
    AvatarSheet() : Element("avatar_sheet") { depth = -1; }
    void on_draw(engine::DrawList& dl) override {
        const auto& m = rt().metrics();
        const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
        dl.gradient_rect(0, 0, W, H, 0, engine::Color{74, 44, 26, 255},
                         engine::Color{34, 20, 12, 255});
        // Fills the grid row by row, four to a row: avatar 5 has column 1 and row 1, so it lands
        // at x 245, y 320.
        for (int i = 0; i < screens::totalAvatar; ++i) {
            const float x = 95 + 150 * static_cast<float>(i % 4);
            const float y = 130 + 190 * static_cast<float>(i / 4);
            screens::draw_avatar(dl, i, x, y, 125);
            screens::draw_picture_frame(dl, x, y, 125);
            dl.outlined_text(std::to_string(i), x, y + 88, 26);
        }
        // Sixteen avatars end with the row at y 700, so the default picture at y 930 sits clear
        // below them.
        screens::draw_default_picture(dl, W / 2, 930, 125);
        screens::draw_picture_frame(dl, W / 2, 930, 125);
        dl.outlined_text("no picture", W / 2, 1018, 26);
    }
};

// The runtime keeps pointers to `state` and, through it, `clock`. Both are declared before `rt`,
// so they are built first and destroyed last. The fonts belong to the caller and must outlive this
// struct.
struct Gallery {
    Gallery(platform::Fonts& fonts)
        : rt(engine::fit_view(1080, 1920), engine::Services{nullptr, &fonts, nullptr}) {
        state.clock = &clock;
        rt.set_state(&state);
        screens::add_screens(rt);
        // The two sheets are registered as screens of their own, so main reaches them through
        // goto_screen just like the real ones.
        rt.add_screen("kit", [](engine::Runtime& r) { r.create<KitSheet>(0, 0); });
        rt.add_screen("avatars", [](engine::Runtime& r) { r.create<AvatarSheet>(0, 0); });
    }
    // Steps the runtime without drawing, so animations advance only by the number of frames asked
    // for, however fast the machine is.
    void frames(int n) {
        for (int i = 0; i < n; ++i) rt.step_frame();
    }

    // A fixed starting time, so the pictures do not depend on when the tool is run.
    core::FakeClock clock{1'700'000'000'000};
    GameState state;
    engine::Runtime rt;
};

}  // namespace

// Returns 1 if the kit or the canvas cannot be set up, or if at least one picture fails. `kit` is
// declared before `g` so that its fonts outlive the runtime using them.
int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    platform::GalleryKit kit("ui_gallery");
    if (!kit.ok()) return 1;
    Gallery g(kit.fonts());
    if (!kit.open_canvas(g.rt.metrics())) return 1;
    bool ok = true;

    g.rt.goto_screen("info");
    ui::raise_message(g.rt, std::string(ui::k_msg_coming_soon), ui::INFO_MESSAGE);
    // At the game's 60 steps a second this is two thirds of a second, well past the 18 frames that
    // catch a message still popping in.
    g.frames(40);
    // `&=` still evaluates the shot when `ok` is already false, so one failed picture does not
    // stop the later ones.
    ok &= kit.shoot(g.rt, out + "/ui_message.png");

    g.rt.goto_screen("info");
    ui::raise_message(g.rt, std::string(ui::k_msg_match_created), ui::MATCH_CREATED, 2);
    g.frames(40);
    ok &= kit.shoot(g.rt, out + "/ui_message_challenge.png");

    g.rt.goto_screen("info");
    ui::raise_message(g.rt, ui::max_active_games_message(10), ui::INFO_MESSAGE);
    g.frames(18);  // mid pop-in, swelling past full size
    ok &= kit.shoot(g.rt, out + "/ui_message_pop_in.png");

    g.rt.goto_screen("info");
    ui::raise_confirmation(g.rt, ui::QUIT_GAME);
    g.frames(30);
    ok &= kit.shoot(g.rt, out + "/ui_confirm_quit.png");

    g.rt.goto_screen("info");
    ui::raise_message(g.rt, std::string(ui::k_msg_unable_to_connect), ui::INFO_MESSAGE, 4);
    g.frames(40);
    // No goto_screen comes between the two dialogs, so the confirmation is raised while the
    // message is still up.
    ui::raise_confirmation(g.rt, ui::NOT_ENOUGH_COIN);
    g.frames(30);
    ok &= kit.shoot(g.rt, out + "/ui_confirm_over_message.png");

    g.rt.goto_screen("kit");
    // The sheets draw the same thing on every frame, so they need no long wait as the dialogs do.
    g.frames(2);
    ok &= kit.shoot(g.rt, out + "/ui_kit.png");

    g.rt.goto_screen("avatars");
    g.frames(2);
    ok &= kit.shoot(g.rt, out + "/avatars.png");
    return ok ? 0 : 1;
}
