// The player's picture, widgets and avatar picker.
#include "screens/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/easing.h"
#include "net/cloud_client.h"
#include "net/facebook.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "online/profile_change.h"
#include "screens/frame.h"
#include "screens/navigation.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/sound.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// The menu widget and both avatar cards multiply this by their own scale, so PictureSlot::draw
// receives a final diameter and applies no scale of its own.
constexpr float k_picture_size = 150;  // a picture's diameter at scale 1
constexpr const char* k_player_picture = "player_picture";

}  // namespace

// The result is dropped, so callers carry on the same way after a failed save: the picker still
// writes its settings and reloads the cards.
void save_and_send_profile(engine::Runtime& rt) {
    (void)online::commit_profile(rt.state<GameState>());
}

// The picker calls this whichever screen it closes on. The screen check turns the call into a
// no-op on `profile`, where there is no start-up to resume.
void continue_start_up(engine::Runtime& rt, int timer, int frames) {
    if (rt.screen() != k_loading) return;
    if (engine::Element* loading = rt.find(k_loading)) loading->set_timer(timer, frames);
}

void PictureSlot::apply(engine::Runtime& rt, const std::string& text, bool own) {
    GameState& gs = rt.state<GameState>();
    // Set before the early returns because take() reads it later, when the bytes arrive, to decide
    // whether the picture becomes the shared one.
    m_own = own;
    const PictureRef ref = picture_of(text);
    if (ref.kind != PictureRef::Kind::address) {
        m_shown = ref;
        // Forgetting the request also cancels its effect: a load that finishes later no longer
        // matches in take(), so it cannot replace this newer choice.
        m_request = 0;
        return;
    }
    // Another of the player's widgets may already have loaded this address. Its image handle is
    // reused and no request is sent; a negative handle means there is none yet.
    if (own && gs.screens.playerPicture >= 0 && gs.screens.playerPictureUrl == ref.url) {
        m_shown = ref;
        m_image = gs.screens.playerPicture;
        m_request = 0;
        return;
    }
    // Only a pending load counts as a duplicate. After a failure m_request is 0 while m_url still
    // holds the address, so applying the same text again retries it.
    if (m_request != 0 && m_url == ref.url) return;  // already on its way
    m_url = ref.url;
    // Without a cloud client the request stays 0, which means "nothing loading", and the slot goes
    // on showing what it had.
    m_request = gs.cloud ? gs.cloud->load_picture(ref.url) : 0;
}

bool PictureSlot::take(engine::Runtime& rt, const engine::AsyncResult& r) {
    // A slot remembers only its latest request id, so the result of a load that a newer address
    // replaced is turned away here.
    if (m_request == 0 || r.kind != net::k_picture || r.request != m_request) return false;
    // Cleared before the checks below, so that loading() ends and a retry is possible even when
    // the picture is refused.
    m_request = 0;
    GameState& gs = rt.state<GameState>();
    // Refusals return true because the result did belong to this slot; m_shown and m_image stay
    // untouched. The byte limit is checked before decoding, and exactly 2 MiB still passes.
    if (!r.ok || r.data.size() > k_max_picture_bytes || !gs.screens.decode_picture) return true;
    auto image = gs.screens.decode_picture(r.data);
    if (!image || image->width <= 0 || image->height <= 0 || image->width > k_max_picture_side ||
        image->height > k_max_picture_side)
        return true;  // broken or huge: the previous picture stays
    // The player's own picture goes in under one fixed name whatever its address, while other
    // pictures carry their address in the name and so stay apart from each other.
    const std::string name = m_own ? std::string(k_player_picture) : "picture:" + m_url;
    // m_image and m_shown change together. An address becomes the shown picture only once there is
    // a handle to go with it, here or in apply().
    m_image = rt.images().put(name, std::move(*image));
    m_shown = picture_of(m_url);
    if (m_own) {
        // Publishes the handle with its address, which apply() compares before reusing it. The two
        // must be set as a pair, or a widget could show the picture of another address.
        gs.screens.playerPicture = m_image;
        gs.screens.playerPictureUrl = m_url;
    }
    return true;
}

void PictureSlot::draw(engine::Runtime& rt, engine::DrawList& dl, float x, float y,
                       float size) const {
    switch (m_shown.kind) {
        case PictureRef::Kind::default_picture:
            draw_default_picture(dl, x, y, size);
            break;
        case PictureRef::Kind::builtin:
            // A built-in avatar fills 5/6 of the widget, inside the frame.
            draw_default_picture(dl, x, y, size);
            draw_avatar(dl, m_shown.avatar, x, y, size * 5 / 6);
            break;
        case PictureRef::Kind::address:
            if (const engine::Image* img = rt.images().get(m_image)) {
                // Scaled by the longer side, so the whole picture fits without distortion: a 300 x
                // 150 image at size 150 gets a factor of 0.5 and covers 150 x 75.
                const float k = size / static_cast<float>(std::max(img->width, img->height));
                dl.image(m_image, x, y, k);
            } else {
                draw_default_picture(dl, x, y, size);
            }
            break;
    }
    // Drawn last so that the frame lies over the edge of whichever picture was chosen.
    draw_picture_frame(dl, x, y, size);
}

// ---- the player widget

// The widget's artwork is drawn this much larger than its scale says, so that at its base
// scale of 0.7 x adjustedScale the name and the picture read well.
constexpr float k_widget_art = 1.3f;

PlayerWidget::PlayerWidget(float base_scale) : ScreenButton("player", Options{base_scale, 10}) {
    // Equals the panel that on_draw paints at scale 1: 240 x 270 times 1.3 is 312 x 351.
    set_hit_rect(240 * k_widget_art, 270 * k_widget_art);
    depth = -30;
}

void PlayerWidget::setup() {
    m_picture.apply(rt(), rt().state<GameState>().profile.imageUrl, true);
}

void PlayerWidget::act() {
    rt().goto_screen(k_profile);
}

void PlayerWidget::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const GameState& gs = rt().state<GameState>();
    const float k = scale * k_widget_art;
    ui::draw_wood_panel(dl, x - 120 * k, y - 135 * k, 240 * k, 270 * k, k);
    // The shade goes between the panel and its contents, so a held widget darkens while the name,
    // picture and trophies keep their colours.
    if (held()) dl.rect(x - 120 * k, y - 135 * k, 240 * k, 270 * k, 18 * k, Color{0, 0, 0, 70});
    dl.outlined_text(gs.profile.nickname, x, y - 104 * k, 36 * k);
    m_picture.draw(rt(), dl, x, y - 5 * k, k_picture_size * k);
    draw_trophy_icon(dl, x - 50 * k, y + 104 * k, 40 * k);
    dl.outlined_text(std::to_string(gs.profile.trophy), x + 20 * k, y + 104 * k, 34 * k);
}

// ---- the avatar cards

AvatarCard::AvatarCard(std::string name) : Element(std::move(name)) {
    // The name, the framed picture and the trophies; short enough to leave the profile's tabs
    // below it their own touches.
    set_hit_rect(220, 280);
    depth = -30;
}

void AvatarCard::on_create() {
    // m_base must be known before pop_in or pop_out runs, since both animations are fractions of
    // it. Subclasses cannot override this method and do their own start-up work in setup().
    m_base = screen_scale(rt());
    scale = m_base;
    setup();
}

void AvatarCard::count_trophies(std::int64_t from, std::int64_t to) {
    oldTrophy = from;
    targetTrophy = to;
    currentTrophy = from;
    // Progress 0 is what starts the count in on_step(); 1 means idle. A call during a running
    // count replaces it and starts from the new `from`.
    m_count_t = 0;
}

void AvatarCard::pop_in(int delay) {
    m_popping_out = false;
    // A negative delay counts as none. During the wait the scale is 0, at which both cards'
    // on_draw() paints nothing.
    m_pop_wait = std::max(0, delay);
    m_pop_t = 0;
    scale = 0;
}

void AvatarCard::pop_out() {
    m_popping_out = true;
    m_pop_wait = 0;
    m_pop_t = 0;
}

void AvatarCard::on_step() {
    if (m_pop_t < 1) {
        // Each waiting step only counts down: with a delay of 3, three steps pass and the fourth
        // makes the first move.
        if (m_pop_wait > 0) {
            --m_pop_wait;
        } else if (m_popping_out) {
            m_pop_t = std::min(1.0, m_pop_t + engine::k_step_dialog);
            // The curve leaves the 0 to 1 range at both ends, so the card first swells a little
            // past m_base and later drops below zero, where nothing is drawn.
            scale = m_base * static_cast<float>(1 - engine::anticipate_overshoot(m_pop_t));
            if (m_pop_t >= 1) {
                destroy();
                // Leaves at once so that neither the trophy count nor the subclass's update() runs
                // on a card that has just been destroyed.
                return;
            }
        } else {
            m_pop_t = std::min(1.0, m_pop_t + engine::k_step_slide);
            scale = m_base * static_cast<float>(engine::deceleration(m_pop_t));
        }
    }
    if (m_count_t < 1) {
        m_count_t = std::min(1.0, m_count_t + engine::k_step_counter);
        // Rounding goes up in both directions. A quarter of the way from 100 to 110 gives 2.5, so
        // 103 shows; from 110 to 100 it gives -2.5, so 108 shows.
        currentTrophy = oldTrophy + static_cast<std::int64_t>(
                                        std::ceil(engine::deceleration(m_count_t) *
                                                  static_cast<double>(targetTrophy - oldTrophy)));
        // Sets the exact target, so the final number does not depend on the rounding of the curve.
        if (m_count_t >= 1) currentTrophy = targetTrophy;
    }
    update();
}

PlayerAvatar::PlayerAvatar() : AvatarCard("player_avatar") {}

void PlayerAvatar::setup() {
    const GameState& gs = rt().state<GameState>();
    currentTrophy = oldTrophy = targetTrophy = gs.profile.trophy;
}

void PlayerAvatar::update() {
    // The countdown starts at 1, so the first step after creation loads the picture. Several
    // reload() calls before the next step lead to a single apply().
    if (m_reload_in > 0 && --m_reload_in == 0)
        m_picture.apply(rt(), rt().state<GameState>().profile.imageUrl, true);
}

void PlayerAvatar::on_release(const engine::Touch&) {
    if (rt().screen() != k_profile) return;
    GameState& gs = rt().state<GameState>();
    // With this setting at 1 the picker never opens from here, even when there is no Facebook
    // client to ask.
    if (gs.settings.facebookSignIn == 1) {
        if (gs.screens.facebook) gs.screens.facebook->graph_request(net::k_graph_me_request);
        return;
    }
    open_avatar_picker(rt(), gs.settings.oriAvatarIndex);
}

void PlayerAvatar::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const GameState& gs = rt().state<GameState>();
    const float k = scale;
    dl.outlined_text(gs.profile.nickname, x, y - 120 * k, 34 * k);
    m_picture.draw(rt(), dl, x, y, k_picture_size * k);
    draw_trophy_icon(dl, x - 46 * k, y + 118 * k, 40 * k);
    dl.outlined_text(std::to_string(currentTrophy), x + 20 * k, y + 118 * k, 34 * k);
}

OpponentAvatar::OpponentAvatar() : AvatarCard("opponent_avatar") {}

void OpponentAvatar::setup() {
    // Stands until a caller gives real numbers through count_trophies(). The picture is not
    // applied here, because opponentPhotoUrl is filled in by the card's creator.
    currentTrophy = oldTrophy = targetTrophy = rt().state<GameState>().config.initTrophy;
}

void OpponentAvatar::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const float k = scale;
    m_picture.draw(rt(), dl, x, y, k_picture_size * k);
    if (showTrophy == 1) {
        dl.outlined_text(opponentName, x, y - 120 * k, 34 * k);
        draw_trophy_icon(dl, x - 46 * k, y + 118 * k, 40 * k);
        dl.outlined_text(std::to_string(currentTrophy), x + 20 * k, y + 118 * k, 34 * k);
    } else {
        dl.text(opponentName, x, y + 105 * k, 30 * k, Color{20, 14, 10, 255});
    }
}

// ---- the avatar picker

namespace {

// `ok_button` of the picker. The picker holds the gate shut, so it ignores the gate.
class PickerOk final : public ui::ScreenButton {
public:
    explicit PickerOk(float base_scale, AvatarPicker& picker)
        : ScreenButton("ok_button", Options{base_scale, -1, false, true}), m_picker(picker) {
        set_hit_rect(220, 84);
        depth = -9400;
    }
    void on_draw(engine::DrawList& dl) override {
        ui::draw_button(dl, x, y, 220, 84, scale, ui::ButtonStyle::green, "OK", held());
    }

protected:
    // Saving and closing both live in AvatarPicker::on_destroy(), which also destroys this button,
    // so the button must not outlive the picker it refers to.
    void act() override { m_picker.destroy(); }

private:
    AvatarPicker& m_picker;
};

constexpr float k_card_size = 170;  // an avatar card's diameter at full size

}  // namespace

void AvatarOption::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const float d = k_card_size * scale;
    dl.circle(x + 4, y + 6, d / 2, Color{0, 0, 0, 120});
    draw_avatar(dl, index(), x, y, d);
    if (selected) {
        // The outline stands 10 outside the circle: at full size the diameter is 170, half is 95
        // and the square is 190 wide.
        const float half = d / 2 + 10;
        dl.rect_outline(x - half, y - half, 2 * half, 2 * half, 12, 6, Color{255, 220, 40, 255});
    }
}

AvatarPicker::AvatarPicker(int start) : Element("dark_layer"), m_start(start) {
    depth = -9200;
}

void AvatarPicker::on_create() {
    GameState& gs = rt().state<GameState>();
    gs.session.game_clickable = 0;
    const auto& m = rt().metrics();
    const float cy = static_cast<float>(m.centerY);
    // The index comes from stored settings, so it is forced into range: -1 becomes 0, and one past
    // the end becomes the last avatar.
    const int start = std::clamp(m_start, 0, totalAvatar - 1);
    // The last argument shifts the strip left by 200 for each avatar before the chosen one; start
    // 3 gives -600.
    m_pager = rt().create<ui::Pager>(0, cy, ui::avatar_pager_kind(), cy, 260.f,
                                     -static_cast<float>(start) * 200.f);
    m_pager->depth = -9250;
    for (int i = 0; i < totalAvatar; ++i)
        m_cards.push_back(rt().create<AvatarOption>(0, cy, *m_pager, i));
    m_ok = rt().create<PickerOk>(static_cast<float>(m.centerX), cy + 220 * screen_scale(rt()),
                                 screen_scale(rt()), *this);
    // Pressing OK before any card passes the size test therefore keeps the starting avatar.
    selectedIndex = start;
}

void AvatarPicker::on_step() {
    // The strip decides the cards' sizes, so the selection reads it directly.
    for (AvatarOption* card : m_cards) {
        // Between two cards none may pass 0.97; the previous selection then stands, so there is
        // always a valid one for on_destroy() to save.
        if (m_pager->strip().card_factor(card->index(), 0.75) > 0.97) selectedIndex = card->index();
    }
    for (AvatarOption* card : m_cards) card->selected = card->index() == selectedIndex;
}

void AvatarPicker::on_draw(engine::DrawList& dl) {
    const auto& m = rt().metrics();
    dl.rect(0, 0, static_cast<float>(m.width), static_cast<float>(m.height), 0,
            Color{0, 0, 0, 204});
    const std::string& screen = rt().screen();
    if (screen == k_loading || screen == k_profile)
        dl.outlined_text("Select your avatar", static_cast<float>(m.centerX),
                         static_cast<float>(m.centerY) - 200 * screen_scale(rt()),
                         44 * screen_scale(rt()));
}

void AvatarPicker::on_destroy() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // Reopens the gate that on_create() shut; without this, input that checks the gate would stay
    // blocked after the picker is gone.
    gs.session.game_clickable = 1;
    if (m_ok) r.destroy(*m_ok);
    for (AvatarOption* card : m_cards) r.destroy(*card);
    if (m_pager) r.destroy(*m_pager);
    // Must come before the save and the card reloads below, as both read imageUrl from the
    // profile.
    gs.profile.imageUrl = std::to_string(selectedIndex);
    save_and_send_profile(r);
    gs.settings.oriAvatarIndex = selectedIndex;
    if (gs.storage) (void)gs.storage->settings.write_ori_avatar(selectedIndex);
    for (PlayerAvatar* card : r.find_all<PlayerAvatar>()) card->reload();
    continue_start_up(r, 3, 1);
}

AvatarPicker* open_avatar_picker(engine::Runtime& rt, int start) {
    // When a picker is already open, `start` is ignored and its current selection stays.
    if (auto* open = rt.find_first<AvatarPicker>()) return open;
    return rt.create<AvatarPicker>(0, 0, start);
}

}  // namespace tavrik::screens
