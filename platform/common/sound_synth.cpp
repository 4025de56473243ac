// Sound synthesis: a few decaying partials per effect, shaped by short attack ramps.
#include "platform/common/sound_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrik::platform {

namespace {

struct Partial {
    double start;   // seconds
    double freq;    // Hz
    double amp;     // 0..1
    double decay;   // seconds to fall by e
    double length;  // seconds
};

std::vector<float> render(const std::vector<Partial>& partials, double total) {
    const auto n = static_cast<std::size_t>(total * k_sample_rate);
    std::vector<float> out(n, 0.0f);
    constexpr double attack = 0.004;
    for (const Partial& p : partials) {
        const auto first = static_cast<std::size_t>(p.start * k_sample_rate);
        const auto count = static_cast<std::size_t>(p.length * k_sample_rate);
        for (std::size_t i = 0; i < count && first + i < n; ++i) {
            const double t = static_cast<double>(i) / k_sample_rate;
            const double env = std::min(1.0, t / attack) * std::exp(-t / p.decay) *
                               std::min(1.0, (p.length - t) / 0.01);  // fade the tail to zero
            out[first + i] +=
                static_cast<float>(p.amp * env * std::sin(2 * std::numbers::pi * p.freq * t));
        }
    }
    float peak = 0;
    for (float s : out) peak = std::max(peak, std::fabs(s));
    if (peak > 0.9f)
        for (float& s : out) s *= 0.9f / peak;
    return out;
}

}  // namespace

std::vector<float> synthesize(engine::Sound sound) {
    switch (sound) {
        case engine::Sound::click:
            // A short wooden tick.
            return render({{0, 1800, 0.5, 0.012, 0.05}, {0, 900, 0.3, 0.02, 0.05}}, 0.06);
        case engine::Sound::dialog:
            // A soft rising two-note pop.
            return render({{0, 520, 0.35, 0.08, 0.18}, {0.06, 780, 0.3, 0.1, 0.2}}, 0.28);
        case engine::Sound::result:
            // A bright arpeggio: C, E, G, C.
            return render({{0.00, 523.25, 0.35, 0.25, 0.6},
                           {0.12, 659.25, 0.35, 0.25, 0.6},
                           {0.24, 783.99, 0.35, 0.3, 0.7},
                           {0.36, 1046.5, 0.35, 0.4, 0.8}},
                          1.2);
        case engine::Sound::coin:
            // A quick metallic ping.
            return render({{0, 1976, 0.35, 0.04, 0.09}, {0, 2637, 0.25, 0.03, 0.09}}, 0.1);
    }
    return {};
}

}  // namespace tavrik::platform
