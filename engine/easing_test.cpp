// The easing curves at their defining points.
#include "engine/easing.h"

#include <gtest/gtest.h>

namespace tavrik::engine {
namespace {

// Checks the easing curves in two ways. A table of curve, input and expected value is run through
// one loop, which also covers inputs outside 0 to 1, and a fine scan of overshoot finds its
// highest point. The one-argument wrappers below let curves with a default tension fit the table's
// plain function pointer, since default arguments are not part of a function's type.
struct Case {
    const char* curve;
    double (*f)(double);
    double t, expected;
};

double dec(double t) {
    return deceleration(t);
}
double ao(double t) {
    return anticipate_overshoot(t);
}
double ov(double t) {
    return overshoot(t);
}

TEST(Easing, CurvesMatchTheirFormulas) {
    const Case cases[] = {
        {"deceleration", dec, 0, 0},
        {"deceleration", dec, 1, 1},
        {"deceleration", dec, 0.5, 0.875},  // 1 - 0.5^3
        {"accel_decel", accel_decel, 0, 0},
        {"accel_decel", accel_decel, 0.5, 0.5},
        {"accel_decel", accel_decel, 1, 1},
        {"anticipate", ao, 0, 0},
        {"anticipate", ao, 1, 1},
        {"anticipate", ao, 0.5, 2.5 * 0.125 - 1.5 * 0.25},
        {"overshoot", ov, 0, 0},
        {"overshoot", ov, 1, 1},
        {"overshoot", ov, 0.5, 2.5 * -0.125 + 1.5 * 0.25 + 1},
        {"clamped below", dec, -1, 0},
        {"clamped above", ov, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.curve) + " at t=" + std::to_string(c.t));
        EXPECT_NEAR(c.f(c.t), c.expected, 1e-12);
    }
}

TEST(Easing, PopInOvershootPeaksAboutEightPercentNearSixTenths) {
    double peak = 0, at = 0;
    // Steps of 0.001 are finer than the 0.01 tolerances below. By the formula the slope is zero at
    // t - 1 = -0.4, where the value is 2.5 * -0.064 + 1.5 * 0.16 + 1 = 1.08.
    for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0;
        if (overshoot(t) > peak) {
            peak = overshoot(t);
            at = t;
        }
    }
    EXPECT_NEAR(peak, 1.08, 0.01);
    EXPECT_NEAR(at, 0.6, 0.01);
}

}  // namespace
}  // namespace tavrik::engine
