// Tween: an animation clock that runs t from 0 to 1 in fixed steps, landing on exactly 1 so an
// animation ends exactly at its target. Delays before an animation are element timers, which
// count frames the same way whichever pass set them.
#pragma once

namespace tavrik::game {

class Tween {
public:
    void start(double step) {
        m_step = step;
        m_t = 0;
        m_running = true;
    }
    void stop() { m_running = false; }
    // One frame; returns true when t moved.
    bool step() {
        if (!m_running) return false;
        m_t += m_step;
        // Twenty steps of 0.05 do not add up to exactly 1 in binary; snap the last one.
        if (m_t >= 1 - 1e-9) {
            m_t = 1;
            m_running = false;
        }
        return true;
    }
    bool running() const { return m_running; }
    double t() const { return m_t; }

private:
    double m_t = 1;
    double m_step = 0.05;
    bool m_running = false;
};

}  // namespace tavrik::game
