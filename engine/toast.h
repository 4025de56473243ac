// The short system message: a dark pill near the bottom of the screen that fades away.
#pragma once

#include <string>

#include "engine/element.h"

namespace tavrik::engine {

class Toast final : public Element {
public:
    static constexpr int k_frames = 150;  // 2.5 s, the last half second fading

    explicit Toast(std::string text) : Element("toast"), m_text(std::move(text)) {}
    const std::string& text() const { return m_text; }

    void on_create() override;
    void on_step() override;
    void on_draw(DrawList& dl) override;

private:
    std::string m_text;
    int m_age = 0;
};

// Shows a short message over the current screen; a newer one replaces an older one.
Toast* show_toast(Runtime& rt, const std::string& text);

}  // namespace tavrik::engine
