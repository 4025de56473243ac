// The `profile` screen: the profile panel with the player's card and the pencil, the three
// statistics tabs and the statistics list.
#pragma once

#include <string>

#include "engine/element.h"
#include "engine/runtime.h"
#include "storage/profile_store.h"

namespace tavrik::screens {

// One row of the statistics list: left and right texts ("" right for a section header).
struct StatsRow {
    std::string left, right;
    bool header = false;
    bool operator==(const StatsRow&) const = default;
};
inline constexpr int listSetNum = 20;
// Row r (0..19) of the list for game type `type`, from the profile's four arrays.
StatsRow stats_row(const storage::Profile& profile, int type, int r);

// `profile_controller`: holds the selected game type.
class ProfileController final : public engine::Element {
public:
    ProfileController() : Element("profile_controller") {}
    int type = 0;
};

// `classic_tab`, `common_tab`, `xchange_tab`.
class StatsTab final : public engine::Element {
public:
    StatsTab(ProfileController& controller, int type);
    int pressed = 0;
    int type() const { return m_type; }
    void select();
    void on_create() override;
    void on_timer(int n) override;
    void on_press(const engine::Touch&) override;
    void on_draw(engine::DrawList& dl) override;

private:
    ProfileController& m_controller;
    int m_type;
};

// `stats_list`: the 20 rows, dragged and flicked vertically.
class StatsList final : public engine::Element {
public:
    StatsList(ProfileController& controller, float top);
    float rowHeight = 56;
    float visibleView = 0;
    float originalY = 0, oldY = 0;
    double t = 1;
    int boardPressed = 0, boardPressedTime = 0;
    float oldMouseY = 0, moveDistance = 0;
    void on_create() override;
    void on_press(const engine::Touch& touch) override;
    void on_step() override;
    void on_global_release(const engine::Touch& touch) override;
    void on_draw(engine::DrawList& dl) override;
    bool hit(float px, float py) const override;

private:
    void ease_to(float target);
    float lowest_top() const;
    ProfileController& m_controller;
    float m_from = 0, m_to = 0;
};

void add_profile_screen(engine::Runtime& rt);

}  // namespace tavrik::screens
