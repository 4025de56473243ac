// The main menu and the rating prompt it opens now and then.
#pragma once

#include "engine/element.h"
#include "engine/runtime.h"
#include "ui/button.h"
#include "ui/popup_dialog.h"

namespace tavrik::screens {

// The game's title artwork (`title`); with slide it comes down from above the screen to
// 250 x adjustedScale (overshoot, tension 1.5, 20 frames).
class TitleArt final : public engine::Element {
public:
    // In front of the header bar, which it hangs from.
    explicit TitleArt(bool slide) : Element("title"), m_t(slide ? 0 : 1) { depth = -45; }
    void on_create() override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;

private:
    double m_t;
    float m_rest = 0, m_from = 0;
};

// `rate_dialog`: "Enjoying this game?" with the accept button (`sure_button`), the
// `later_button` and the close button. Opening it resets "rate_counter"; once it has closed
// after an accept, "rate" = 1 is written and the store page opens.
class RateDialog final : public ui::PopupDialog {
public:
    RateDialog();
    bool accepted = false;
    ui::Offset panel_corner() const override { return {k_w / 2 - 14, -k_h / 2 + 14}; }
    static constexpr float k_w = 520, k_h = 500;

protected:
    void setup() override;
    void paint(engine::DrawList& dl) override;
    void removed() override;
};

// The store page of the game opened by an accepted rating prompt, and the other addresses
// of the information screen. Build settings in a hosted build; these are the local ones.
inline constexpr const char* k_store_page_url = "https://tavrik.example/store";
inline constexpr const char* k_privacy_url = "https://tavrik.example/privacy";
inline constexpr const char* k_more_apps_url = "https://tavrik.example/apps";

void add_menu_screen(engine::Runtime& rt);

}  // namespace tavrik::screens
