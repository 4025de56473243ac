// The browser's services behind the runtime's interfaces.
#include "platform/web/web_services.h"

#include <cstdio>
#include <vector>

#include "platform/common/sound_synth.h"
#include "platform/web/browser.h"

namespace tavrik::platform {

// Passes the runtime's text measuring, sound, keyboard, link and network calls on to the page's C
// functions, and brings the page's input back the other way. Sounds are handed over when WebAudio
// is constructed and later played by the same number. pump_page_input drains the page's event
// queue, turns canvas pixels into view units through the given letterbox, and reports whether the
// next frame has to be presented.
float WebTextMeasure::width(const std::string& text, float size, bool bold) {
    if (text.empty()) return 0;
    constexpr int k_measure_px = 64;
    return static_cast<float>(tavrik_measure_text(text.c_str(), bold)) * size / k_measure_px;
}

WebAudio::WebAudio() {
    // The bound has to cover every engine::Sound value, since play() sends the enum's number and
    // the page knows only the numbers loaded here.
    for (int s = 0; s < 4; ++s) {
        const std::vector<float> samples = synthesize(static_cast<engine::Sound>(s));
        tavrik_audio_load(s, samples.data(), static_cast<int>(samples.size()), k_sample_rate);
    }
}

void WebAudio::play(engine::Sound sound) {
    tavrik_audio_play(static_cast<int>(sound));
}

void WebSystem::start_text_input() {
    tavrik_text_input(1);
}
void WebSystem::stop_text_input() {
    tavrik_text_input(0);
}

void WebSystem::open_url(const std::string& url) {
    // Only web addresses leave the game.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        std::fprintf(stderr, "SYS: refusing to open '%s': not a web address\n", url.c_str());
        return;
    }
    tavrik_open_url(url.c_str());
}

bool WebSystem::network_connected() {
    return tavrik_online() != 0;
}

void WebSystem::announce(const std::string& text) {
    tavrik_announce(text.c_str());
}

void WebSystem::opponent_moved() {
    tavrik_opponent_moved();
}

namespace {

// The page's key numbers (tavrik.js): 0 back, 1 enter, 2 backspace, 11 to 19 the digits 1
// to 9, 20 to 23 the arrows up, down, left and right.
engine::KeyEvent page_key(int key) {
    // A number outside the ranges below leaves the event as default-constructed.
    engine::KeyEvent out;
    if (key == 0)
        out.key = engine::Key::back;
    else if (key == 1)
        out.key = engine::Key::enter;
    else if (key == 2)
        out.key = engine::Key::backspace;
    else if (key >= 11 && key <= 19) {
        out.key = engine::Key::digit;
        out.digit = key - 10;
    } else if (key >= 20 && key <= 23) {
        constexpr engine::Key k_arrows[] = {engine::Key::up, engine::Key::down, engine::Key::left,
                                            engine::Key::right};
        // The table follows the page's numbering, so its order matters: key 22 takes index 2,
        // left.
        out.key = k_arrows[key - 20];
    }
    return out;
}

}  // namespace

bool pump_page_input(engine::Runtime& rt, const engine::Letterbox& box) {
    bool lost = false;
    for (;;) {
        // Fresh zeros for each event, so nothing carries over from the one before.
        float x = 0, y = 0, dx = 0, dy = 0;
        int key = 0;
        char text[64] = {};
        const int kind = tavrik_poll_event(&x, &y, &dx, &dy, &key, text, sizeof text);
        if (kind == 0) break;
        const float vx = static_cast<float>(box.to_view_x(x));
        const float vy = static_cast<float>(box.to_view_y(y));
        switch (kind) {
            case 1:
                rt.press(vx, vy);
                break;
            case 2:
                rt.move(vx, vy);
                break;
            case 3:
                rt.release(vx, vy);
                break;
            case 4: {
                engine::InputEvent in;
                in.kind = engine::InputEvent::Kind::key;
                in.key = page_key(key);
                rt.push_input(std::move(in));
                break;
            }
            case 5: {
                engine::InputEvent in;
                in.kind = engine::InputEvent::Kind::text;
                in.text = text;
                rt.push_input(std::move(in));
                break;
            }
            case 6:
                lost = true;
                break;
            case 7:
            case 8:
                // 7 pauses and 8 resumes.
                rt.set_paused(kind == 7);
                lost = true;
                break;
            case 9:
                // A turn is a distance, not a position, so only the scale applies and not the
                // offset: dx 30 at scale 2 is 15 view units.
                rt.wheel(vx, vy, static_cast<float>(dx / box.scale),
                         static_cast<float>(dy / box.scale));
                break;
            default:
                break;
        }
    }
    return lost;
}

}  // namespace tavrik::platform
