// rewards_gallery: renders the chests, the bank button, the coin counter and the desktop
// sponsor card to PNGs, for looking at the artwork and for the screenshots in docs/.
//   rewards_gallery OUT_DIR
#include <cstdio>
#include <string>

#include "core/clock.h"
#include "core/game_types.h"
#include "engine/runtime.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/gallery_kit.h"
#include "rewards/bank.h"
#include "rewards/chests.h"
#include "rewards/counters.h"
#include "rewards/sponsor_video.h"
#include "state/game_state.h"

using namespace tavrik;

namespace {

// The menu's wood behind the rewards, until the menu itself is drawn here.
class Backdrop final : public engine::Element {
public:
    Backdrop() : Element("backdrop") { depth = 1000; }
    void on_draw(engine::DrawList& dl) override {
        const auto& m = rt().metrics();
        const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
        dl.gradient_rect(0, 0, W, H, 0, engine::Color{120, 72, 38, 255},
                         engine::Color{60, 34, 18, 255});
        dl.gradient_rect(0, 0, W, 190, 0, engine::Color{70, 40, 20, 255},
                         engine::Color{40, 22, 10, 255});
    }
};

struct Gallery {
    explicit Gallery(platform::Fonts& fonts)
        : rt(engine::fit_view(1080, 1920), engine::Services{nullptr, &fonts, nullptr}),
          video(rt, rewards::SponsorSettings{5, 100}),
          bank(state, rt, video, {"gallery", "gallery"}) {
        state.clock = &clock;
        state.profile.coin = 2350;
        state.profile.winCounter = 10;
        state.profile.nextRewardTime = core::get_epoch_time(clock, 0) - 1000;
        rt.set_state(&state);
        rt.add_screen("menu", [this](engine::Runtime& r) {
            const auto& m = r.metrics();
            const float s = static_cast<float>(m.adjustedScale);
            const float cx = static_cast<float>(m.centerX), cy = static_cast<float>(m.centerY);
            r.create<Backdrop>(0, 0);
            r.create<rewards::CoinCounter>(470, 150 - 80 * s);
            r.create<rewards::TimeChest>(cx - 160 * s, cy);
            r.create<rewards::PegChest>(cx + 160 * s, cy);
            r.create<rewards::BankButton>(0, cy + 200 * s, bank);
        });
        bank.start();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            video.pump();
            rt.step_frame();
        }
    }

    core::FakeClock clock{1'700'000'000'000};
    GameState state;
    engine::Runtime rt;
    rewards::SponsorVideo video;
    rewards::Bank bank;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : ".";
    platform::GalleryKit kit("rewards_gallery");
    if (!kit.ok()) return 1;
    Gallery g(kit.fonts());
    if (!kit.open_canvas(g.rt.metrics())) return 1;
    bool ok = true;

    // The time chest ready (jumping), the peg chest collecting, the bank sliding in.
    g.rt.goto_screen("menu");
    g.frames(66);
    ok &= kit.shoot(g.rt, out + "/rewards_chests.png");

    // The time chest opened: the coins counting, the countdown to the next opening.
    auto* chest = g.rt.find_first<rewards::TimeChest>();
    g.rt.press(chest->x, chest->y);
    g.frames(1);
    g.rt.release(chest->x, chest->y);
    g.frames(20);
    g.clock.advance_seconds(30);
    g.frames(45);
    ok &= kit.shoot(g.rt, out + "/rewards_chest_opened.png");

    // The sponsor card counting down, then at its end.
    g.bank.show_rewarded();
    g.frames(100);
    ok &= kit.shoot(g.rt, out + "/rewards_sponsor_card.png");
    g.frames(220);
    ok &= kit.shoot(g.rt, out + "/rewards_sponsor_card_granted.png");

    // Exactly pegRewardNum pegs (six 4-peg wins): the peg chest opens.
    g.state.profile.winCounter = g.state.config.pegRewardNum;
    g.rt.goto_screen("menu");
    g.frames(66);
    ok &= kit.shoot(g.rt, out + "/rewards_peg_chest_full.png");
    return ok ? 0 : 1;
}
