// The shared easing curves.
#include "engine/easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrik::engine {

namespace {
// Maps progress, clamped to 0..1 first, onto curves that run from 0 to 1 for any positive k.
double clamp01(double t) {
    return std::clamp(t, 0.0, 1.0);
}
}  // namespace

double deceleration(double t, double k) {
    t = clamp01(t);
    return 1.0 - std::pow(1.0 - t, 2.0 * k);
}

double accel_decel(double t) {
    t = clamp01(t);
    return std::cos((t + 1.0) * std::numbers::pi) / 2.0 + 0.5;
}

double anticipate_overshoot(double t, double k) {
    t = clamp01(t);
    // Dips below 0 on the way: k = 2 and t = 0.5 give 0.375 - 0.5 = -0.125.
    return (k + 1.0) * t * t * t - k * t * t;
}

double overshoot(double t, double k) {
    // Now runs from -1 to 0; k = 2 and an input of 0.5 give -0.375 + 0.5 + 1 = 1.125, past the end
    // value.
    t = clamp01(t) - 1.0;
    return (k + 1.0) * t * t * t + k * t * t + 1.0;
}

}  // namespace tavrik::engine
