// The challenge badges' pop-in and pop-out.
#include "ui/badges.h"

#include <algorithm>

#include "engine/easing.h"
#include "engine/runtime.h"
#include "ui/art.h"

namespace tavrik::ui {

// Animates a badge by frame counters: on_step turns a count into a curve position and then a
// scale, which on_draw hands to the artwork, and the pop-out ends in destroy().
ChallengeBadge::ChallengeBadge(std::string name, int index_)
    : Element(std::move(name)), index(index_) {}

void ChallengeBadge::on_create() {
    scale = 0;
}

void ChallengeBadge::on_step() {
    const float full = k_size * static_cast<float>(rt().metrics().adjustedScale);
    // Tested first, so a pop-out takes over from an unfinished pop-in and runs from the full size.
    if (m_out_frames >= 0) {
        ++m_out_frames;
        const double t = std::min(1.0, m_out_frames * engine::k_step_slide);
        scale = full * static_cast<float>(1 - engine::anticipate_overshoot(t));
        if (t >= 1) destroy();
        return;
    }
    if (m_in_frames < k_pop_frames) {
        ++m_in_frames;
        const double t = std::min(1.0, m_in_frames * engine::k_step_slide);
        scale = full * static_cast<float>(engine::deceleration(t));
    }
}

void ChallengeBadge::on_draw(engine::DrawList& dl) {
    draw_title_art(dl, index, x, y, scale);
}

void ColorChallengeTitle::pop_out() {
    // A repeat call must not restart the count.
    if (m_out_frames < 0) m_out_frames = 0;
}

}  // namespace tavrik::ui
