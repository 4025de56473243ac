// The title screen.
#include "screens/title_screen.h"

#include <algorithm>
#include <cstdio>

#include "art/peg_art.h"
#include "engine/easing.h"
#include "engine/runtime.h"
#include "online/fcm_token.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/button.h"
#include "ui/sound.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// Builds the "title" screen out of engine elements: a backdrop laid out from the current metrics,
// a grid of sample pegs and a button that switches the colour-blind marks. The elements do not
// call each other. They meet in GameState, where the screen builder puts the peg art, the button
// flips settings.colorBlind and the pegs read both whenever they draw. The builder therefore sets
// the art before it creates the elements. A press on a peg only restarts its pop clock, and the
// step handler turns that clock into a scale.
constexpr float k_peg_size = 108;  // drawn peg size at scale 1, in view units

class TitleBackdrop final : public engine::Element {
public:
    TitleBackdrop() : Element("title_backdrop") { depth = 1000; }
    void on_draw(engine::DrawList& dl) override {
        const auto& m = rt().metrics();
        const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
        const float s = static_cast<float>(m.adjustedScale);
        dl.gradient_rect(0, 0, W, H, 0, Color{74, 44, 26, 255}, Color{34, 20, 12, 255});
        // The felt panel the pegs sit on.
        const float pw = 520 * s, ph = 470 * s;
        // The panel's middle lies 40 units below centerY, the same offset add_title_screen gives
        // the peg grid. Change both together or the pegs leave the middle of the felt.
        const float px = W / 2 - pw / 2, py = static_cast<float>(m.centerY) - ph / 2 + 40 * s;
        dl.shadow(px, py + 10 * s, pw, ph, 36 * s, 30 * s, Color{0, 0, 0, 150});
        // The wooden frame is a larger rectangle, 10 units wider on every side, drawn before the
        // felt so that only its rim stays visible.
        dl.gradient_rect(px - 10 * s, py - 10 * s, pw + 20 * s, ph + 20 * s, 42 * s,
                         Color{176, 118, 66, 255}, Color{120, 74, 38, 255});
        dl.gradient_rect(px, py, pw, ph, 34 * s, Color{28, 92, 64, 255}, Color{16, 60, 42, 255});
        dl.rect_outline(px, py, pw, ph, 34 * s, 2 * s, Color{0, 0, 0, 70});
        // The title and its strap line.
        engine::TextCmd title;
        title.text = "TAVRIK";
        title.x = W / 2;
        title.y = 170 * s;
        title.size = 110 * s;
        title.color = Color{255, 208, 92, 255};
        title.bold = true;
        title.shadow = true;
        dl.add(title);
        dl.outlined_text("Break the secret code", W / 2, 270 * s, 34 * s);
        // Key pegs, as the game answers a guess.
        const float ky = py + ph + 70 * s;
        for (int k = 0; k < 4; ++k) {
            const auto& art = rt().state<GameState>().art;
            const int img = k < 2 ? art.key_black : art.key_white;
            // k from 0 to 3 gives offsets of -75, -25, 25 and 75 units, so the row is even about
            // the middle of the view.
            dl.image(img, W / 2 - 75 * s + k * 50 * s, ky, 0.62f * s);
        }
        dl.outlined_text("Tap a peg", W / 2, ky + 70 * s, 30 * s);
    }
};

// Turns the colour-blind marks on and off, and keeps the choice in the settings file.
class MarksToggle final : public ui::ScreenButton {
public:
    explicit MarksToggle(float scale) : ScreenButton("marks_button", Options{scale, 10}) {
        set_hit_rect(k_w, k_h);
    }
    void on_draw(engine::DrawList& dl) override {
        const bool on = rt().state<GameState>().settings.colorBlind == 1;
        ui::draw_button(dl, x, y, k_w, k_h, scale,
                        on ? ui::ButtonStyle::gold : ui::ButtonStyle::grey,
                        on ? "Colour marks: on" : "Colour marks: off", held());
    }

protected:
    void act() override {
        GameState& gs = rt().state<GameState>();
        // Any stored value other than 1 counts as off and becomes 1 here, matching the test in
        // on_draw.
        gs.settings.colorBlind = gs.settings.colorBlind == 1 ? 0 : 1;
        if (gs.storage) {
            const Status saved = gs.storage->settings.save_settings(gs.settings);
            // A failed save is only logged. The new choice stays in force in memory, as it also
            // does when there is no storage.
            if (!saved)
                std::fprintf(stderr, "SAVE: the setting was not kept: %s\n",
                             saved.error().message.c_str());
        }
    }

private:
    static constexpr float k_w = 380, k_h = 70;
};

}  // namespace

void SamplePeg::on_create() {
    // Dividing by the image size makes the drawn peg 108 view units wide whatever the resolution
    // of the art.
    m_base = static_cast<float>(rt().metrics().adjustedScale) * k_peg_size / art::k_peg_image_size;
    scale = m_base;
    set_hit_circle(art::k_peg_image_size * 0.43f);
}

void SamplePeg::on_press(const engine::Touch&) {
    ui::play_sound(rt(), engine::Sound::click);
    // Setting the clock back to 0 also restarts a pop that is still running.
    m_t = 0;
}

void SamplePeg::on_step() {
    if (m_t >= 1) return;
    // The clamp makes the clock end on exactly 1, so the last step computes the resting scale and
    // popping() turns false.
    m_t = std::min(1.0, m_t + engine::k_step_slide);
    // Down to 70 % at once, then spring back past full size and settle.
    scale = m_base * static_cast<float>(0.7 + 0.3 * engine::overshoot(m_t));
}

void SamplePeg::on_draw(engine::DrawList& dl) {
    const GameState& gs = rt().state<GameState>();
    dl.image(gs.art.peg_image(m_colour, gs.settings.colorBlind == 1), x, y, scale);
}

void add_title_screen(engine::Runtime& rt) {
    rt.add_screen("title", [](engine::Runtime& r) {
        r.state<GameState>().art = art::make_peg_art(r.images());
        r.create<TitleBackdrop>(0, 0);
        // Until the menu is built this screen stands in for it, with the menu's push handler
        // and its requests for the device token and a fresh identity token.
        online::add_fcm_token(r, true);
        const auto& m = r.metrics();
        const float s = static_cast<float>(m.adjustedScale);
        const float cy = static_cast<float>(m.centerY) + 40 * s;
        for (int c = 0; c < art::k_peg_colours; ++c) {
            // The column is c % 3 - 1 and the row c / 3 - 1. Peg 5 gets column 1 and row 0: 150
            // units right of the centre, on the middle row.
            const float x = static_cast<float>(m.centerX) + (c % 3 - 1) * 150 * s;
            const float y = cy + (c / 3 - 1) * 140 * s;
            r.create<SamplePeg>(x, y, c);
        }
        r.create<MarksToggle>(static_cast<float>(m.centerX), static_cast<float>(m.height) - 90 * s,
                              s);
    });
}

}  // namespace tavrik::screens
