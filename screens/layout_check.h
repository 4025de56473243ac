// The layout check of the screen tests: no text runs out of the view, no two touch targets
// overlap, and every touch target is at least 44 x 44 units.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/text_layout.h"
#include "screens/screens_test_fixture.h"

namespace tavrik::screens::testing {

struct Box {
    float l, t, r, b;
};

inline bool overlaps(const Box& a, const Box& b) {
    return a.l < b.r - 0.5f && b.l < a.r - 0.5f && a.t < b.b - 0.5f && b.t < a.b - 0.5f;
}

// Touch targets that lie over other ones by design: a strip over its cards, a list over its
// rows, the backdrop.
inline bool by_design(const std::string& name) {
    return name == "avatar_pager" || name == "tutorial_pager" || name == "type_pager" ||
           name == "game_pager" || name == "stats_list" || name == "game_list" ||
           name == "backdrop";
}

inline void check_layout(Device& d, const std::string& where) {
    SCOPED_TRACE(where);
    const auto& m = d.rt.metrics();
    const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
    std::vector<std::pair<std::string, Box>> buttons;
    for (engine::Element* e : d.rt.live_elements()) {
        const float w = e->hit_width(), h = e->hit_height();
        if (w <= 0 || by_design(e->name()) || !e->visible) continue;
        EXPECT_GE(w, 44) << e->name();
        EXPECT_GE(h, 44) << e->name();
        buttons.push_back({e->name(), Box{e->x - w / 2, e->y - h / 2, e->x + w / 2, e->y + h / 2}});
    }
    for (std::size_t i = 0; i < buttons.size(); ++i)
        for (std::size_t j = i + 1; j < buttons.size(); ++j)
            EXPECT_FALSE(overlaps(buttons[i].second, buttons[j].second))
                << buttons[i].first << " overlaps " << buttons[j].first;
    engine::DrawList dl;
    d.rt.draw(dl);
    for (const engine::DrawCmd& cmd : dl.commands()) {
        const auto* t = std::get_if<engine::TextCmd>(&cmd);
        if (!t || t->text.empty()) continue;
        // Text anchored beyond the view's sides belongs to a card that a strip has carried
        // past its edge, inside its own card; it comes back whole with its card.
        if (t->x < 0 || t->x > W) continue;
        const auto lines = engine::layout_text(t->text, t->size, t->bold, t->wrap, d.text);
        float widest = 0;
        for (const std::string& line : lines)
            widest = std::max(widest, d.text.width(line, t->size, t->bold));
        float l = t->x - widest / 2, r = t->x + widest / 2;
        if (t->align == engine::Align::left) l = t->x, r = t->x + widest;
        if (t->align == engine::Align::right) l = t->x - widest, r = t->x;
        const float half = engine::line_height(t->size) * static_cast<float>(lines.size()) / 2;
        EXPECT_GE(l, -1) << "'" << t->text << "' runs out on the left";
        EXPECT_LE(r, W + 1) << "'" << t->text << "' runs out on the right";
        EXPECT_GE(t->y - half, -1) << "'" << t->text << "' runs out at the top";
        EXPECT_LE(t->y + half, H + 1) << "'" << t->text << "' runs out at the bottom";
    }
}

}  // namespace tavrik::screens::testing
