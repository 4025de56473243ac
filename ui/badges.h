// The challenge badges: a challenge's title artwork shown on its own at 0.8 x adjustedScale.
#pragma once

#include "engine/element.h"

namespace tavrik::ui {

// Pops in along the deceleration curve (tension 1.5, t += 0.05 a frame, 20 frames) and
// stays; `index` is the challenge index 0..4 (-1 shows the game's logo).
class ChallengeBadge : public engine::Element {
public:
    static constexpr float k_size = 0.8f;
    static constexpr int k_pop_frames = 20;

    ChallengeBadge(std::string name, int index);
    int index;

    void on_create() final;
    void on_step() final;
    void on_draw(engine::DrawList& dl) final;

protected:
    // Frames of pop-out so far, or -1 while not popping out.
    int m_out_frames = -1;

private:
    int m_in_frames = 0;
};

// `challenge_title`: pops in and stays (the code-setting screen).
class ChallengeTitle final : public ChallengeBadge {
public:
    explicit ChallengeTitle(int index) : ChallengeBadge("challenge_title", index) {}
};

// `color_challenge_title`: pops in the same way and can be popped out (1 - anticipate-
// overshoot, 20 frames), after which it removes itself (matchmaking, game info dialog).
class ColorChallengeTitle final : public ChallengeBadge {
public:
    explicit ColorChallengeTitle(int index) : ChallengeBadge("color_challenge_title", index) {}
    void pop_out();
};

}  // namespace tavrik::ui
