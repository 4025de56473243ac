// Playing rewarded videos and paying their rewards.
#include "rewards/bank.h"

#include <cstdio>

#include "engine/easing.h"
#include "online/wallet.h"
#include "rewards/counters.h"
#include "ui/art.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::rewards {

using engine::Color;

AdIds default_ad_ids() {
    return AdIds{TAVRIK_AD_APP_ID, TAVRIK_AD_UNIT_ID};
}

Bank::Bank(GameState& gs, engine::Runtime& rt, VideoService& video, AdIds ids)
    : m_gs(gs), m_rt(rt), m_video(video), m_ids(std::move(ids)) {
    // Events can arrive from here on, before start() is called. The destructor takes the
    // registration back, so the service is not left pointing at a destroyed listener.
    m_video.set_listener(this);
}

Bank::~Bank() {
    m_video.set_listener(nullptr);
}

void Bank::start() {
    m_video.initialise(m_ids.app_id);
    m_video.prepare(m_ids.unit_id);
}

void Bank::show_rewarded() {
    if (m_showing) return;
    if (m_video.is_ready()) {
        // Set before show(), so that an event delivered from inside that call clears the flag and
        // is not overwritten by it.
        m_showing = true;
        m_video.show();
        return;
    }
    // Asking again here is what retries a failed preparation: on_video_event() does not ask after
    // a failure.
    m_video.prepare(m_ids.unit_id);
    ui::raise_message(m_rt, std::string(ui::k_msg_bank_closed), ui::INFO_MESSAGE, -1);
}

void Bank::on_video_event(const VideoEvent& event) {
    switch (event.kind) {
        case VideoEvent::Kind::reward: {
            // Zero and negative grants stop before the wallet, so their reward id is not handed to
            // it.
            if (event.amount <= 0) break;
            // The key comes from the service's reward id, so a repeated report maps to the same
            // payout and comes back empty. The callback leaves the profile as it is and serves
            // only the hook. m_showing stays set until the close is reported.
            const auto paid = online::pay_once(m_gs, storage::video_key(event.reward_id),
                                               event.amount, [this](storage::Profile&) {
                                                   if (between_payout_and_save)
                                                       between_payout_and_save();
                                               });
            if (paid)
                count_coins(m_rt, paid->before, paid->after);
            else
                std::fprintf(stderr, "REWARDS: reward %s reported again; it was paid once\n",
                             event.reward_id.c_str());
            break;
        }
        case VideoEvent::Kind::failed_to_prepare:
            m_showing = false;  // a video that failed to load will not close
            break;
        case VideoEvent::Kind::closed:
            m_showing = false;
            m_video.prepare(m_ids.unit_id);
            break;
        default:
            break;
    }
}

// --- rewarded

namespace {
constexpr float k_start_x = -128;
constexpr float k_w = 200, k_h = 110;
}  // namespace

BankButton::BankButton(Bank& bank) : Element("rewarded"), m_bank(bank) {
    depth = -30;
    // Twice k_w, because the panel is drawn k_w to each side of x; at rest x is 0 and the left
    // half lies off the screen.
    set_hit_rect(k_w * 2, k_h);
}

void BankButton::on_create() {
    x = k_start_x;
    m_frame = 0;
}

void BankButton::on_step() {
    if (m_frame >= 20) return;
    ++m_frame;
    // The eased fraction scales the distance still to cover: at 0.5, x is -128 + 0.5 * 128 = -64,
    // and at 1 it is 0.
    x = k_start_x +
        static_cast<float>(engine::deceleration(m_frame * engine::k_step_slide)) * (0 - k_start_x);
}

void BankButton::on_press(const engine::Touch&) {
    ui::play_sound(rt(), engine::Sound::click);
    m_bank.show_rewarded();
}

void BankButton::on_draw(engine::DrawList& dl) {
    const float s = static_cast<float>(rt().metrics().adjustedScale);
    // A tab against the left edge: its left half is off the screen.
    dl.shadow(x - k_w * s, y - k_h / 2 * s + 6 * s, 2 * k_w * s, k_h * s, 30 * s, 12 * s,
              Color{0, 0, 0, 140});
    ui::draw_wood_panel(dl, x - k_w * s, y - k_h / 2 * s, 2 * k_w * s, k_h * s, s);
    draw_coin(dl, x + 50 * s, y - 8 * s, 56 * s);
    dl.outlined_text("Bank", x + 135 * s, y - 14 * s, 28 * s);
    dl.outlined_text("Free coins", x + 135 * s, y + 24 * s, 23 * s);
}

}  // namespace tavrik::rewards
