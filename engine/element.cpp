// Element timers, hit shapes and flights.
#include "engine/element.h"

#include <cassert>
#include <cmath>

#include "engine/runtime.h"

namespace tavrik::engine {

// Keeps an element's timers, hit area and flight. Timers are stored as the frame number at which
// they fall due, so setting and reading one both go through the runtime's frame counter, and an
// element can set one only once the runtime has attached itself. The hit test and the size queries
// read the same shape and the current scale, so they agree at all times. Starting a flight only
// loads the path follower; the runtime moves the element later in the frame.
Runtime& Element::rt() const {
    assert(m_rt &&
           "Element used before Runtime::create attached it: create elements with "
           "Runtime::create, not new");
    return *m_rt;
}

void Element::set_timer(int n, int frames) {
    assert(n >= 0 && n < k_timers && "timer number out of range: elements have timers 0..11");
    if (n < 0 || n >= k_timers) return;
    // A timer set to 10 at frame 100 is stored as 110, and timer() then reports 10.
    m_timers[static_cast<std::size_t>(n)] =
        frames >= 1 ? static_cast<std::int64_t>(rt().frame()) + frames : -1;
}

int Element::timer(int n) const {
    if (n < 0 || n >= k_timers) return -1;
    const std::int64_t due = m_timers[static_cast<std::size_t>(n)];
    if (due < 0) return -1;
    return static_cast<int>(due - static_cast<std::int64_t>(rt().frame()));
}

void Element::run_timer(int n) {
    if (n < 0 || n >= k_timers) return;
    // Switched off before the handler runs, so a handler that sets the same timer again keeps its
    // new value.
    m_timers[static_cast<std::size_t>(n)] = -1;
    if (m_alive) on_timer(n);
}

void Element::destroy() {
    rt().destroy(*this);
}

void Element::set_hit_rect(float w, float h, bool scaled) {
    m_hit = Hit{Hit::Shape::rect, w, h, scaled};
}

void Element::set_hit_circle(float radius, bool scaled) {
    // The radius sits in the width field: radius 10 at scale 1.5 gives a hit width of 30.
    m_hit = Hit{Hit::Shape::circle, radius, radius, scaled};
}

float Element::hit_width() const {
    // The absolute value keeps the size positive when an element is mirrored with a negative
    // scale.
    const float s = m_hit.scaled ? std::fabs(scale) : 1.0f;
    switch (m_hit.shape) {
        case Hit::Shape::none:
            return 0;
        case Hit::Shape::rect:
            return m_hit.w * s;
        case Hit::Shape::circle:
            return 2 * m_hit.w * s;
    }
    return 0;
}

float Element::hit_height() const {
    const float s = m_hit.scaled ? std::fabs(scale) : 1.0f;
    return m_hit.shape == Hit::Shape::rect ? m_hit.h * s : hit_width();
}

bool Element::hit(float px, float py) const {
    const float s = m_hit.scaled ? std::fabs(scale) : 1.0f;
    switch (m_hit.shape) {
        case Hit::Shape::none:
            return false;
        case Hit::Shape::rect: {
            const float hw = m_hit.w * s / 2, hh = m_hit.h * s / 2;
            // An area of no size is never hit, not even at its exact centre.
            return hw > 0 && hh > 0 && std::fabs(px - x) <= hw && std::fabs(py - y) <= hh;
        }
        case Hit::Shape::circle: {
            const float r = m_hit.w * s;
            return r > 0 && (px - x) * (px - x) + (py - y) * (py - y) <= r * r;
        }
    }
    return false;
}

void Element::fly(Path path, float speed) {
    m_path.start(std::move(path), speed);
}

}  // namespace tavrik::engine
