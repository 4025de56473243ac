// SponsorVideo: the desktop's rewarded-video service. Instead of a video it shows a
// full-screen sponsor card (`sponsor_card`) with a countdown; the reward is granted only
// when the countdown has run to the end, and closing the card earlier skips it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "engine/element.h"
#include "engine/runtime.h"
#include "rewards/video_service.h"

namespace tavrik::rewards {

struct SponsorSettings {
    int seconds = 5;          // length of the countdown
    std::int64_t reward = 0;  // coins granted for a card watched to the end
};
// The build's settings (TAVRIK_SPONSOR_SECONDS, TAVRIK_SPONSOR_REWARD).
SponsorSettings default_sponsor_settings();

class SponsorCard;

class SponsorVideo final : public VideoService {
public:
    // `rt` must outlive the service; the card it shows belongs to the current screen.
    SponsorVideo(engine::Runtime& rt, SponsorSettings settings);
    ~SponsorVideo() override;

    void initialise(const std::string& app_id) override;
    void prepare(const std::string& unit_id) override;
    bool is_ready() const override { return m_ready && !m_card; }
    void show() override;
    void pump() override;

    const SponsorSettings& settings() const { return m_settings; }

    // From the card: it ran to the end, or it went (closed, or discarded with its screen).
    void card_finished(SponsorCard& card);
    void card_gone(SponsorCard& card);

private:
    engine::Runtime& m_rt;
    SponsorSettings m_settings;
    bool m_initialised = false;
    bool m_ready = false;
    SponsorCard* m_card = nullptr;
    std::uint64_t m_shown = 0;
    std::deque<VideoEvent> m_due;
};

// The card: dims the whole screen, blocks the screen's input while it is up, and counts
// down; a "Skip" button closes it before the end without a reward, a "Close" button after.
class SponsorCard final : public engine::Element {
public:
    SponsorCard(SponsorVideo& service, int seconds, std::int64_t reward);
    ~SponsorCard() override;
    void on_create() override;
    void on_step() override;
    void on_release(const engine::Touch& touch) override;
    void on_draw(engine::DrawList& dl) override;
    void on_destroy() override;

    bool finished() const { return m_frames_left == 0; }
    // Where the card's one button is, in world units.
    float button_x() const;
    float button_y() const;
    // The service is going first: forget it.
    void detach() { m_service = nullptr; }

private:
    SponsorVideo* m_service;
    int m_total;
    int m_frames_left;
    std::int64_t m_reward;
    int m_gate_before = 1;
};

}  // namespace tavrik::rewards
