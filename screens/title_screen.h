// The title screen: the game's name, the nine peg colours and a line of text; a tap on a peg
// clicks and pops it.
#pragma once

#include "engine/element.h"

namespace tavrik::screens {

// One peg of the colour sampler. Pops (shrinks and springs back) when tapped.
class SamplePeg final : public engine::Element {
public:
    explicit SamplePeg(int colour) : Element("sample_peg"), m_colour(colour) {}
    int colour() const { return m_colour; }
    bool popping() const { return m_t < 1; }

    void on_create() override;
    void on_press(const engine::Touch&) override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;

private:
    int m_colour;
    double m_t = 1;  // pop clock, 1 when at rest
    float m_base = 1;
};

void add_title_screen(engine::Runtime& rt);

}  // namespace tavrik::screens
