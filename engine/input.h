// Input events as the runtime receives them: touches in view units, keys and text.
#pragma once

#include <string>

namespace tavrik::engine {

enum class TouchType { press, move, release };

// A touch point. The platform reports it in view units (0..640 across the visible view); the
// runtime adds the visible view's origin before handing it to elements, so `x`, `y` are in
// world units and `view_x`, `view_y` stay in view units.
struct Touch {
    TouchType type = TouchType::press;
    float x = 0, y = 0;
    float view_x = 0, view_y = 0;
};

enum class Key { back, enter, backspace, digit, up, down, left, right, other };

struct KeyEvent {
    Key key = Key::other;
    int digit = 0;  // 1 to 9 for Key::digit
};

// A turn of the mouse wheel (or a touchpad's two-finger scroll) over a point: the point as a
// touch has it, the distance in view units (positive: down, right).
struct Wheel {
    float x = 0, y = 0;
    float view_x = 0, view_y = 0;
    float dx = 0, dy = 0;
};

// One input event as queued by the platform or a script.
struct InputEvent {
    enum class Kind { touch, key, text, wheel } kind = Kind::touch;
    Touch touch;
    KeyEvent key;
    Wheel wheel;
    std::string text;
};

}  // namespace tavrik::engine
