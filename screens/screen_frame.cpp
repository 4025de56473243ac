// The shared screen frame: header bar, coins and back button.
#include "screens/screen_frame.h"

#include <string>

#include "state/game_state.h"
#include "ui/art.h"
#include "ui/button.h"

namespace tavrik::screens {

using engine::Color;

namespace {

constexpr float k_bar_bottom = 150;  // the bar's lower edge at scale 1

float adj(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().adjustedScale);
}

// FIXME: a stand-in for the shared header bar and coin counter, which the menu's screens bring.
class Backdrop final : public engine::Element {
public:
    Backdrop() : Element("screen_backdrop") { depth = 1000; }
    void on_draw(engine::DrawList& dl) override {
        const float W = static_cast<float>(rt().metrics().width);
        const float H = static_cast<float>(rt().metrics().height);
        dl.gradient_rect(0, 0, W, H, 0, Color{58, 104, 84, 255}, Color{22, 52, 40, 255});
    }
};

// In front of the screen's lists and cards, which pass beneath it.
class HeaderBar final : public engine::Element {
public:
    HeaderBar() : Element("gamelist_top_wood") { depth = -5; }
    void on_draw(engine::DrawList& dl) override {
        const float s = adj(rt());
        const float W = static_cast<float>(rt().metrics().width);
        dl.shadow(0, 0, W, k_bar_bottom * s + 6 * s, 0, 12 * s, Color{0, 0, 0, 140});
        dl.gradient_rect(0, 0, W, k_bar_bottom * s, 0, Color{170, 112, 62, 255},
                         Color{112, 68, 34, 255});
        dl.line(0, k_bar_bottom * s - 3 * s, W, k_bar_bottom * s - 3 * s, 4 * s,
                Color{70, 40, 18, 255});
        const auto coins = rt().state<GameState>().profile.coin;
        const float cx = W / 2, cy = 75 * s;
        dl.gradient_rect(cx - 105 * s, cy - 28 * s, 210 * s, 56 * s, 28 * s, Color{40, 24, 12, 220},
                         Color{24, 14, 8, 220});
        dl.shaded_circle(cx - 72 * s, cy, 20 * s, Color{255, 222, 90, 255},
                         Color{200, 140, 20, 255});
        dl.outlined_text(std::to_string(coins), cx + 18 * s, cy, 30 * s);
    }
};

class FrameBackButton final : public ui::ScreenButton {
public:
    FrameBackButton(float scale, int pop_in, std::string target)
        : ScreenButton("back_button", Options{scale, pop_in}), m_target(std::move(target)) {
        set_hit_rect(k_size, k_size);
        depth = -20;
    }
    void on_draw(engine::DrawList& dl) override {
        if (scale <= 0) return;
        const float r = k_size / 2 * scale;
        dl.circle(x, y + 4 * scale, r, Color{0, 0, 0, 120});
        dl.shaded_circle(x, y, r, held() ? Color{190, 130, 70, 255} : Color{226, 164, 96, 255},
                         Color{130, 80, 40, 255});
        dl.ring(x, y, r, 3 * scale, Color{80, 46, 20, 255});
        dl.polygon(
            {x - 18 * scale, y, x + 10 * scale, y - 20 * scale, x + 10 * scale, y + 20 * scale},
            Color{255, 250, 240, 255});
    }

protected:
    void act() override { rt().goto_screen(m_target); }

private:
    static constexpr float k_size = 84;
    std::string m_target;
};

}  // namespace

void add_screen_frame(engine::Runtime& rt, const ScreenFrame& frame) {
    const float s = adj(rt);
    rt.create<Backdrop>(0, 0);
    rt.create<HeaderBar>(0, 0);
    if (!frame.back_to.empty())
        rt.create<FrameBackButton>(70 * s, 75 * s, s, frame.back_pop_in, frame.back_to);
}

}  // namespace tavrik::screens
