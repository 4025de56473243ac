// The bank: the menu's bank button (`rewarded`) and the advertising controller that plays
// rewarded videos and pays what the service grants, once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/element.h"
#include "engine/runtime.h"
#include "rewards/video_service.h"
#include "state/game_state.h"

namespace tavrik::rewards {

// The advertising ids: build settings (TAVRIK_AD_APP_ID, TAVRIK_AD_UNIT_ID).
struct AdIds {
    std::string app_id;
    std::string unit_id;
};
AdIds default_ad_ids();

// The advertising controller. It lives as long as the app, not on one screen, so a reward
// that arrives after its screen has gone is still paid; it is the service's listener.
// `gs`, `rt` and `video` must outlive it.
class Bank final : public VideoListener {
public:
    Bank(GameState& gs, engine::Runtime& rt, VideoService& video, AdIds ids = default_ad_ids());
    ~Bank() override;

    // Initialises the service and asks for the first video.
    void start();
    // `show_rewarded()`: shows a ready video, or asks for one and says the bank is closed.
    // While a video is showing it does nothing (a touch that reaches the bank button through
    // the desktop's sponsor card must not open a message behind it).
    void show_rewarded();
    bool showing() const { return m_showing; }
    // A granted reward: the coins go into the profile once, under the reward's id in the
    // wallet's ledger, in one save; the profile's cloud copy is written and the coin counter
    // on screen counts them. A closed video asks for the next one; other events change
    // nothing.
    void on_video_event(const VideoEvent& event) override;

    // Runs after the payout is made in memory and before its save (tests cut the run there).
    std::function<void()> between_payout_and_save;

private:
    GameState& m_gs;
    engine::Runtime& m_rt;
    VideoService& m_video;
    AdIds m_ids;
    bool m_showing = false;
};

// `rewarded`: enters from the left edge at centerY + 200 x adjustedScale, sliding from
// x = -128 to 0 over 20 frames; a press (whatever the input gate holds) plays the click and
// calls show_rewarded().
class BankButton final : public engine::Element {
public:
    explicit BankButton(Bank& bank);
    void on_create() override;
    void on_step() override;
    void on_press(const engine::Touch& touch) override;
    void on_draw(engine::DrawList& dl) override;

private:
    Bank& m_bank;
    int m_frame = 0;
};

}  // namespace tavrik::rewards
