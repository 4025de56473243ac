// The player's picture and profile as the screens show and change them: the picture slot
// behind every avatar widget, the player widget of the menu, the player's avatar card, the
// avatar picker, and saving a changed profile.
#pragma once

#include <cstdint>
#include <string>

#include "engine/element.h"
#include "engine/runtime.h"
#include "screens/avatar_art.h"
#include "ui/button.h"
#include "ui/pager.h"

namespace tavrik::screens {

// Saves the profile to its file and writes its cloud copy (`update_user`); a failed save is
// logged.
void save_and_send_profile(engine::Runtime& rt);

// Tells the loading screen, if it is the current screen, to run its timer n in `frames`
// frames (the name dialog and the avatar picker continue start-up this way).
void continue_start_up(engine::Runtime& rt, int timer, int frames);

// What one avatar widget shows. A built-in avatar or the default picture shows at once; an
// address starts a load through the cloud client, and only that very load's success, with
// bytes the decoder takes, installs the picture. Until then, and after a failed or broken
// load, the widget keeps what it showed before. The player's own loaded picture is shared by
// all of the player's widgets.
class PictureSlot {
public:
    // own: the text is the player's own picture (shared, kept in ScreenState).
    void apply(engine::Runtime& rt, const std::string& text, bool own);
    // Hand every async result here; returns true when it was this slot's load.
    bool take(engine::Runtime& rt, const engine::AsyncResult& result);
    void draw(engine::Runtime& rt, engine::DrawList& dl, float x, float y, float size) const;
    bool loading() const { return m_request != 0; }
    const PictureRef& shown() const { return m_shown; }

private:
    PictureRef m_shown;
    int m_image = -1;  // the loaded picture shown, when m_shown is an address
    std::uint64_t m_request = 0;
    std::string m_url;
    bool m_own = false;
};

// Pictures larger than this, or of more bytes, are refused as "huge".
inline constexpr int k_max_picture_side = 1024;
inline constexpr std::size_t k_max_picture_bytes = 2 * 1024 * 1024;

// `player`: the menu's player widget (name, picture, trophies); released, opens `profile`.
class PlayerWidget final : public ui::ScreenButton {
public:
    explicit PlayerWidget(float base_scale);
    void on_async(const engine::AsyncResult& result) override { m_picture.take(rt(), result); }
    void on_draw(engine::DrawList& dl) override;
    const PictureSlot& picture() const { return m_picture; }

protected:
    void setup() override;
    void act() override;

private:
    PictureSlot m_picture;
};

// What the player's and the opponent's avatar cards share: the picture, the animated trophy
// count, and the pop-in (deceleration, 0.05 a frame, after a delay) and pop-out
// (anticipate-overshoot, 0.03 a frame, then the card is removed) that matchmaking and the
// game info dialog use.
class AvatarCard : public engine::Element {
public:
    explicit AvatarCard(std::string name);
    std::int64_t currentTrophy = 0, oldTrophy = 0, targetTrophy = 0;
    void count_trophies(std::int64_t from, std::int64_t to);
    void pop_in(int delay);
    void pop_out();
    const PictureSlot& picture() const { return m_picture; }

    void on_create() final;
    void on_step() final;
    void on_async(const engine::AsyncResult& result) final { m_picture.take(rt(), result); }

protected:
    virtual void setup() {}
    virtual void update() {}
    PictureSlot m_picture;
    float m_base = 1;  // the full scale

private:
    double m_count_t = 1;
    int m_pop_wait = 0;
    double m_pop_t = 1;
    bool m_popping_out = false;
};

// `player_avatar`: the player's card on `profile` (and later the game info dialog and
// matchmaking): name, picture, trophy icon and the animated trophy count. Released over on
// `profile` it asks Facebook for the name and picture, or opens the avatar picker.
class PlayerAvatar final : public AvatarCard {
public:
    PlayerAvatar();
    // Applies the picture rule to `imageUrl` again on the next frame.
    void reload() { m_reload_in = 1; }
    void on_release(const engine::Touch&) override;
    void on_draw(engine::DrawList& dl) override;

protected:
    void setup() override;
    void update() override;

private:
    int m_reload_in = 1;
};

// `opponent_avatar`: the opponent's card (the game info dialog, matchmaking, the rows of the
// game list). With showTrophy 1: the name above, the picture, the trophy icon and count
// below; with 0: the picture and the name below it in black, no trophies.
class OpponentAvatar final : public AvatarCard {
public:
    OpponentAvatar();
    std::string opponentName;
    std::string opponentPhotoUrl;
    int showTrophy = 1;
    int index = -1;  // its game list row
    // Applies the picture rule to `opponentPhotoUrl` (its creator asks for it).
    void load_picture() { m_picture.apply(rt(), opponentPhotoUrl, false); }
    void on_draw(engine::DrawList& dl) override;

protected:
    void setup() override;
};

// `avatar_options`: one built-in avatar on the picker's strip.
class AvatarOption final : public ui::PagerCard {
public:
    AvatarOption(ui::Pager& pager, int index)
        : PagerCard("avatar_options", pager, index, 0.75, 1, false) {
        depth = -9300;
    }
    bool selected = false;
    void on_draw(engine::DrawList& dl) override;
};

// `dark_layer`: the avatar picker. It closes the input gate, dims the screen, and owns the
// strip (`avatar_pager`), its 16 cards and the OK button; the card drawn above 0.97 of its
// full size becomes the selection. OK removes the picker: the gate opens, `imageUrl` becomes
// the selection, the profile is saved and sent, "ori_avatar" is written, every avatar card
// reloads, and the loading screen goes on to the menu.
class AvatarPicker final : public engine::Element {
public:
    // start: the avatar placed in the centre.
    explicit AvatarPicker(int start);
    int selectedIndex = 0;
    void on_create() override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;
    void on_destroy() override;

private:
    int m_start;
    ui::Pager* m_pager = nullptr;
    std::vector<AvatarOption*> m_cards;
    engine::Element* m_ok = nullptr;
};

// Opens the avatar picker unless one is open; start: the avatar in the centre.
AvatarPicker* open_avatar_picker(engine::Runtime& rt, int start);

}  // namespace tavrik::screens
