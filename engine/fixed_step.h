// FixedStep: turns wall-clock time into a whole number of 1/60 s frames, with bounded catch-up.
#pragma once

#include <cstdint>

namespace tavrik::engine {

class FixedStep {
public:
    // After a stall (a breakpoint, a suspended laptop), at most this many frames run at once;
    // the rest of the lost time is dropped instead of fast-forwarding the game.
    static constexpr int k_max_catch_up = 5;
    static constexpr std::int64_t k_frame_ns = 1'000'000'000 / 60;

    // Adds elapsed nanoseconds and returns how many frames to run now.
    int advance(std::int64_t elapsed_ns) {
        if (elapsed_ns < 0) elapsed_ns = 0;
        m_pending += elapsed_ns;
        int frames = static_cast<int>(m_pending / k_frame_ns);
        if (frames > k_max_catch_up) {
            frames = k_max_catch_up;
            m_pending = 0;
        } else {
            m_pending -= frames * k_frame_ns;
        }
        return frames;
    }
    // Nanoseconds until the next frame is due.
    std::int64_t until_next() const { return k_frame_ns - m_pending; }

private:
    std::int64_t m_pending = 0;
};

}  // namespace tavrik::engine
