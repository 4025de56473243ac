// The desktop sponsor card and its service.
#include "rewards/sponsor_video.h"

#include <cmath>

#include "rewards/counters.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/popup_dialog.h"

namespace tavrik::rewards {

using engine::Color;

namespace {
// Runs a countdown card in place of a video and reports its course as queued events. prepare()
// makes a card available once initialise() has run, show() uses that up and creates the card, and
// the card reports back through card_finished() and card_gone(). Those calls only queue events;
// pump() hands them to the listener, so a watched card gives opened, started, reward, closed, and
// a skipped one lacks the reward. Service and card point to each other, and whichever goes first
// has the other's pointer cleared.
constexpr float k_card_depth = ui::k_confirmation_depth - 5000;
constexpr float k_button_w = 220, k_button_h = 80;
}  // namespace

SponsorSettings default_sponsor_settings() {
    return SponsorSettings{TAVRIK_SPONSOR_SECONDS, TAVRIK_SPONSOR_REWARD};
}

// --- service

SponsorVideo::SponsorVideo(engine::Runtime& rt, SponsorSettings settings)
    : m_rt(rt), m_settings(settings) {}

SponsorVideo::~SponsorVideo() {
    // The card belongs to the screen and may outlive the service; once detached it counts on but
    // reports to no one.
    if (m_card) m_card->detach();
}

void SponsorVideo::initialise(const std::string&) {
    m_initialised = true;
}

void SponsorVideo::prepare(const std::string&) {
    // The cards are drawn here, so one is ready as soon as it is asked for.
    if (!m_initialised) {
        m_due.push_back({VideoEvent::Kind::failed_to_prepare});
        return;
    }
    // This may be set while a card is still up: is_ready() stays false until card_gone() clears
    // m_card.
    m_ready = true;
    m_due.push_back({VideoEvent::Kind::prepared});
}

void SponsorVideo::show() {
    if (!is_ready()) return;
    m_ready = false;
    ++m_shown;
    const engine::ViewMetrics& m = m_rt.metrics();
    const auto& view = m_rt.view(m_rt.visible_view());
    m_card = m_rt.create<SponsorCard>(view.x + static_cast<float>(m.centerX),
                                      view.y + static_cast<float>(m.centerY), *this,
                                      m_settings.seconds, m_settings.reward);
    m_due.push_back({VideoEvent::Kind::opened});
    m_due.push_back({VideoEvent::Kind::started});
}

void SponsorVideo::card_finished(SponsorCard& card) {
    if (&card != m_card) return;
    const std::int64_t now = m_rt.state<GameState>().clock
                                 ? m_rt.state<GameState>().clock->now_ms()
                                 : static_cast<std::int64_t>(m_rt.frame());
    // The count keeps apart two cards that finish at the same clock reading: their ids end in
    // different numbers.
    m_due.push_back({VideoEvent::Kind::reward, m_settings.reward,
                     "sponsor-" + std::to_string(now) + "-" + std::to_string(m_shown)});
}

void SponsorVideo::card_gone(SponsorCard& card) {
    if (&card != m_card) return;
    m_card = nullptr;
    m_due.push_back({VideoEvent::Kind::closed});
}

void SponsorVideo::pump() {
    std::deque<VideoEvent> due;
    // Taking the queue first lets a listener call prepare() or show() while it is being told: the
    // new events wait for the next pump.
    due.swap(m_due);
    for (const VideoEvent& e : due)
        if (listener()) listener()->on_video_event(e);
}

// --- card

SponsorCard::SponsorCard(SponsorVideo& service, int seconds, std::int64_t reward)
    : Element("sponsor_card"),
      m_service(&service),
      m_total(std::max(1, seconds) * engine::k_frames_per_second),
      m_frames_left(m_total),
      m_reward(reward) {
    depth = k_card_depth;
    // The hit area is far larger than the button, so on_release() has to test the button's bounds
    // itself.
    set_hit_rect(10000, 10000, false);
}

SponsorCard::~SponsorCard() {
    // A screen change discards the card without its closing actions: the service still
    // learns that it went, so the next one can be shown.
    if (m_service) m_service->card_gone(*this);
}

void SponsorCard::on_create() {
    GameState& gs = rt().state<GameState>();
    m_gate_before = gs.session.game_clickable;
    gs.session.game_clickable = 0;
}

void SponsorCard::on_destroy() {
    // Puts back what on_create() found, not simply 1, so input that was blocked before the card
    // stays blocked.
    rt().state<GameState>().session.game_clickable = m_gate_before;
    if (m_service) m_service->card_gone(*this);
    // Cleared so the destructor does not report the same card again.
    m_service = nullptr;
}

void SponsorCard::on_step() {
    // The count stops at zero, so card_finished() is called once and the reward is queued once.
    if (m_frames_left <= 0) return;
    if (--m_frames_left == 0 && m_service) m_service->card_finished(*this);
}

float SponsorCard::button_x() const {
    return x;
}
float SponsorCard::button_y() const {
    return y + 350 * static_cast<float>(rt().metrics().adjustedScale);
}

void SponsorCard::on_release(const engine::Touch& touch) {
    const float s = static_cast<float>(rt().metrics().adjustedScale);
    // At scale 1 the release must fall within 110 units sideways and 40 up or down of the button's
    // centre.
    if (std::abs(touch.x - button_x()) > k_button_w / 2 * s ||
        std::abs(touch.y - button_y()) > k_button_h / 2 * s)
        return;
    // A reward that was earned was queued when the countdown ended, so the button only closes the
    // card.
    destroy();
}

void SponsorCard::on_draw(engine::DrawList& dl) {
    const engine::ViewMetrics& m = rt().metrics();
    const float s = static_cast<float>(m.adjustedScale);
    const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
    dl.gradient_rect(x - W / 2, y - H / 2, W, H, 0, Color{18, 34, 60, 255}, Color{6, 10, 22, 255});
    dl.shaded_circle(x, y - 120 * s, 260 * s, Color{70, 120, 200, 110}, Color{70, 120, 200, 0});
    dl.outlined_text("SPONSORED", x, y - 380 * s, 30 * s);
    ui::draw_title_art(dl, -1, x, y - 230 * s, s);
    dl.outlined_text("Thanks for supporting Tavrik!", x, y - 60 * s, 32 * s);
    draw_coin(dl, x - 80 * s, y + 40 * s, 70 * s);
    dl.outlined_text("+" + std::to_string(m_reward), x + 40 * s, y + 40 * s, 48 * s);
    // The countdown ring, or the reward granted.
    const float cy = y + 180 * s;
    if (!finished()) {
        // Rounded up: one frame left still shows 1, and one frame more than a second shows 2.
        const int seconds =
            (m_frames_left + engine::k_frames_per_second - 1) / engine::k_frames_per_second;
        dl.ring(x, cy, 56 * s, 10 * s, Color{255, 255, 255, 60});
        const float done = 1 - static_cast<float>(m_frames_left) / static_cast<float>(m_total);
        const int dots = 36;
        // The dots stand 10 degrees apart, starting at the top and going clockwise since y grows
        // downwards. Half way through, dots 0 to 17 are drawn; at the start none is.
        for (int i = 0; i < dots; ++i) {
            if (static_cast<float>(i) / dots >= done) break;
            const float a = static_cast<float>(i) / dots * 6.2831853f - 1.5707963f;
            dl.circle(x + std::cos(a) * 56 * s, cy + std::sin(a) * 56 * s, 6 * s,
                      Color{255, 210, 80, 255});
        }
        dl.outlined_text(std::to_string(seconds), x, cy, 48 * s);
        dl.outlined_text("Watch to the end for your reward", x, cy + 90 * s, 24 * s);
    } else {
        dl.outlined_text("Reward granted", x, cy, 40 * s);
    }
    ui::draw_button(dl, button_x(), button_y(), k_button_w, k_button_h, s,
                    finished() ? ui::ButtonStyle::green : ui::ButtonStyle::grey,
                    finished() ? "Close" : "Skip", false);
}

}  // namespace tavrik::rewards
