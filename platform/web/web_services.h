// The runtime's services in the browser: text measured by the page's canvas, the effects
// through WebAudio, and the device (keyboard, links, network, input events).
#pragma once

#include <string>

#include "engine/runtime.h"
#include "engine/services.h"
#include "engine/view.h"

namespace tavrik::platform {

// Widths with the same DejaVu faces the page draws with, measured at 64 pixels and scaled,
// as the desktop measures.
class WebTextMeasure final : public engine::TextMeasure {
public:
    float width(const std::string& text, float size, bool bold) override;
};

// The four synthesized effects, handed to the page once; WebAudio mixes overlapping ones.
class WebAudio final : public engine::Audio {
public:
    WebAudio();
    void play(engine::Sound sound) override;
};

// The on-screen keyboard is the page's hidden text field; links open in a new tab (web
// addresses only); the network is the browser's idea of being online; a page cannot quit.
// Announcements go to the page's live region, an opponent's move to the tab's title.
class WebSystem final : public engine::System {
public:
    void start_text_input() override;
    void stop_text_input() override;
    void open_url(const std::string& url) override;
    bool network_connected() override;
    void quit() override {}
    void announce(const std::string& text) override;
    void opponent_moved() override;
};

// Hands the page's input since the last call to the runtime: pointer events (mouse and touch)
// as touches in view units through `box`, keys and typed text; a hidden page pauses the
// runtime as a minimised window does. True when the canvas lost its pixels (a resize, the page
// shown again) and the next frame must be presented.
bool pump_page_input(engine::Runtime& rt, const engine::Letterbox& box);

}  // namespace tavrik::platform
