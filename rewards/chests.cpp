// The chests on the menu: checking, opening and drawing them.
#include "rewards/chests.h"

#include <cmath>

#include "core/game_types.h"
#include "engine/runtime.h"
#include "online/profile_change.h"
#include "rewards/counters.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/sound.h"

namespace tavrik::rewards {

using engine::Color;

namespace {
constexpr int k_check_every = 60;
constexpr int k_first_jump = 60;
constexpr int k_image_step = 4;
constexpr int k_jump_pause = 40;
constexpr float k_image_dx = -90, k_image_dy = -10;

float adjusted(const engine::Element& e) {
    return static_cast<float>(e.rt().metrics().adjustedScale);
}
}  // namespace

// --- chest image

ChestImage::ChestImage(std::string name) : Element(std::move(name)) {
    depth = -40;
}

void ChestImage::start_jumping(int delay) {
    // The time chest calls this at each open check, every 60 frames. Setting the timer anew each
    // time would keep putting off a first jump that is itself 60 frames away.
    if (jump == 1) return;
    jump = 1;
    set_timer(0, delay);
}

void ChestImage::stop_jumping() {
    // Only the flag changes. A timer already set still fires and the images run on to the last
    // one; back at frame 0, on_timer() finds the flag clear and sets no further timer.
    jump = 0;
}

// One play steps through images 1 to 4, then returns to 0. Timer 0 serves both the steps and the
// pause, so each call sets at most one next wait.
void ChestImage::on_timer(int) {
    if (frame < k_frames - 1) {
        ++frame;
        set_timer(0, k_image_step);
        return;
    }
    frame = 0;
    if (jump == 1) set_timer(0, k_jump_pause);
}

void ChestImage::on_draw(engine::DrawList& dl) {
    const float s = 0.8f * adjusted(*this);
    // The jump: up and back down over the frames, squashing a little on landing.
    static constexpr float k_lift[k_frames] = {0, 10, 16, 10, 0};
    // The width is multiplied by this and the height divided by it, so the area stays the same: at
    // s = 1, 1.06 gives about 127 by 79 instead of 120 by 84.
    static constexpr float k_squash[k_frames] = {1, 0.96f, 1, 1.02f, 1.06f};
    // frame is a public field, so it is clamped before it indexes the two tables.
    const auto f = static_cast<std::size_t>(std::clamp(frame, 0, k_frames - 1));
    const float cx = x, cy = y - k_lift[f] * s;
    const float w = 120 * s * k_squash[f], h = 84 * s / k_squash[f];
    // Placed from y and not from the lifted cy, so the shadow stays on the ground while the chest
    // is in the air.
    dl.shadow(cx - w / 2, y + h / 2 - 8 * s, w, 16 * s, 8 * s, 10 * s, Color{0, 0, 0, 120});
    const bool open = state == 0;
    if (open) dl.shaded_circle(cx, cy, w * 0.75f, Color{255, 220, 90, 150}, Color{255, 220, 90, 0});
    // Body, bands and lock.
    dl.gradient_rect(cx - w / 2, cy - h * 0.1f, w, h * 0.6f, 8 * s, Color{176, 98, 40, 255},
                     Color{110, 56, 20, 255});
    const float lid_y = cy - h * 0.5f - (open ? 10 * s : 0);
    dl.gradient_rect(cx - w / 2, lid_y, w, h * 0.42f, 14 * s, Color{200, 118, 52, 255},
                     Color{138, 72, 28, 255});
    for (float bx : {-0.32f, 0.32f}) {
        // An open lid sits 10 * s higher, and the bands start at the lid; the same amount is added
        // to their length so that their lower ends do not move.
        dl.rect(cx + bx * w - 6 * s, lid_y, 12 * s, h * 0.92f + (open ? 10 * s : 0), 2 * s,
                Color{232, 190, 80, 255});
    }
    dl.rect(cx - 11 * s, cy - h * 0.18f, 22 * s, 26 * s, 4 * s,
            open ? Color{255, 236, 140, 255} : Color{200, 160, 60, 255});
    if (!open) dl.circle(cx, cy - h * 0.18f + 11 * s, 4 * s, Color{60, 30, 10, 255});
}

// --- chest buttons

ChestButton::ChestButton(std::string name, std::string caption, std::string image_name)
    : Element(std::move(name)), m_caption(std::move(caption)), m_image_name(std::move(image_name)) {
    depth = -30;
    set_hit_rect(280, 150);
}

void ChestButton::on_create() {
    const float s = adjusted(*this);
    // The image is an element of its own, placed once from the button's position at this moment.
    // The button keeps the pointer to pass on state and jumping.
    m_image = rt().create<ChestImage>(x + k_image_dx * s, y + k_image_dy * s, m_image_name);
    set_timer(0, 1);
}

void ChestButton::show(const ChestView& view) {
    txt1 = view.txt1;
    canOpenChest = view.canOpenChest ? 1 : 0;
    // The image exists only after on_create(); until then just the text and the flag are updated.
    if (!m_image) return;
    m_image->state = view.image;
    if (view.canOpenChest) m_image->start_jumping(k_first_jump);
}

void ChestButton::on_timer(int n) {
    if (n == 0) check();
}

void ChestButton::on_release(const engine::Touch&) {
    GameState& gs = rt().state<GameState>();
    // canOpenChest reflects the last check, which may be up to 60 frames old for the time chest,
    // so pay() decides again from the current state.
    if (canOpenChest != 1 || gs.session.game_clickable == 0) return;
    ui::play_sound(rt(), engine::Sound::click);
    // The flag goes first: a second release in the same frame finds the chest shut.
    canOpenChest = 0;
    if (m_image) m_image->stop_jumping();
    // An empty result means nothing was paid, so no coins are counted. after_payout() runs either
    // way, which lets the peg chest refresh its text even then.
    if (const auto paid = pay()) count_coins(rt(), paid->before, paid->after);
    after_payout();
}

void ChestButton::on_draw(engine::DrawList& dl) {
    const float s = adjusted(*this);
    const float w = 280 * s, h = 150 * s;
    ui::draw_wood_panel(dl, x - w / 2, y - h / 2, w, h, s);
    dl.outlined_text(m_caption, x + 45 * s, y - 24 * s, 26 * s);
    dl.outlined_text(txt1, x + 45 * s, y + 20 * s, 24 * s);
}

// --- time chest

TimeChest::TimeChest() : ChestButton("chest_button", "Time Chest", "chest") {}

void TimeChest::check() {
    const GameState& gs = rt().state<GameState>();
    if (gs.clock)
        show(time_chest_view(core::get_epoch_time(*gs.clock, 0), gs.profile.nextRewardTime));
    // Set even when there is no clock, so the checks go on and the chest shows its state once a
    // clock is there.
    set_timer(0, k_check_every);
}

std::optional<online::CoinChange> TimeChest::pay() {
    GameState& gs = rt().state<GameState>();
    if (!gs.clock) return std::nullopt;
    // Read once and used for both the check and the opening, so the two cannot disagree about the
    // time. The wallet is given an amount of 0 because open_time_chest() adds the coins itself,
    // inside the same change.
    const std::int64_t now = core::get_epoch_time(*gs.clock, 0);
    // Checked again rather than trusted from the last view (a clock moved back since).
    if (!time_chest_view(now, gs.profile.nextRewardTime).canOpenChest) return std::nullopt;
    // One opening per period: the period's end names it.
    return online::pay_once(gs, storage::time_chest_key(gs.profile.nextRewardTime), 0,
                            [&](storage::Profile& p) { (void)open_time_chest(p, gs.config, now); });
}

// --- peg chest

PegChest::PegChest() : ChestButton("winning_chest_button", "Peg Chest", "winning_chest") {}

// Sets no timer, so pegs won later do not show by themselves; the next check comes from
// after_payout().
void PegChest::check() {
    const GameState& gs = rt().state<GameState>();
    show(peg_chest_view(gs.profile.winCounter, gs.config.pegRewardNum));
}

std::optional<online::CoinChange> PegChest::pay() {
    GameState& gs = rt().state<GameState>();
    if (!peg_chest_view(gs.profile.winCounter, gs.config.pegRewardNum).canOpenChest)
        return std::nullopt;
    // The time serves only to build the key, so this chest can be paid without a clock, using 0.
    const std::int64_t now = gs.clock ? core::get_epoch_time(*gs.clock, 0) : 0;
    // The ledger's size goes into the key beside the time, so two openings at the same time get
    // different keys when an entry was added between them.
    return online::pay_once(gs, storage::peg_chest_key(now, gs.profile.ledger.entries.size()), 0,
                            [&](storage::Profile& p) { (void)open_peg_chest(p, gs.config); });
}

void PegChest::after_payout() {
    // The next frame shows what is left: after 30 of 24 pegs it reads "6/24", and with 24 left
    // over the chest is ready again at once.
    set_timer(0, 1);
}

}  // namespace tavrik::rewards
