// The information screens: `info`, `credit`, `settings` and `tutorial`.
#pragma once

#include <string>

#include "engine/runtime.h"
#include "ui/button.h"

namespace tavrik::screens {

// `info_button` of the info screen; index 2 how to play, 3 credits, 4 privacy, 5 more apps.
class InfoButton final : public ui::ScreenButton {
public:
    InfoButton(int index, float base);
    int index;
    std::string label() const;
    void on_draw(engine::DrawList& dl) override;

protected:
    void act() override;
};

// `settings_icon`: a row of the settings screen with a name and an On/Off value; index 0 the
// sound, 1 the colour-blind marks.
class SettingsIcon final : public ui::ScreenButton {
public:
    SettingsIcon(int index, float base);
    int index;
    bool on() const;
    void on_draw(engine::DrawList& dl) override;

protected:
    void act() override;
};

// The tutorial's paragraphs, page by page (two sections on pages 0 and 1, one on page 2).
struct TutorialSection {
    std::string heading;
    std::string paragraph;
};
struct TutorialPageText {
    TutorialSection first;
    TutorialSection second;  // empty heading: none
    int second_after_lines;  // lines below the first heading
};
const TutorialPageText& tutorial_text(int page);

void add_info_screens(engine::Runtime& rt);

}  // namespace tavrik::screens
