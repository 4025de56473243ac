// Paths: lengths, speed factors, smooth curves through their points.
#include "engine/path.h"

#include <gtest/gtest.h>

namespace tavrik::engine {
namespace {

// Drives paths through the follower and by direct distance lookups. The cases cover a straight
// flight that slows down, a smooth arc, and paths with no length or no points.
TEST(Path, StraightFlightWithFallingSpeedTakesTheExpectedFrames) {
    // 600 units at 60 a frame, the factor falling from 1 to 0.6: between 10 and 17 frames.
    PathFollower f;
    f.start(Path::straight(0, 0, 600, 0, 1.0f, 0.6f), 60);
    float x = 0, y = 0;
    int frames = 0;
    while (f.step(x, y)) ++frames;
    // The loop does not count the step that arrives, since that one returns false. Each step here
    // takes d to 0.96 d + 60, which reaches 600 on frame 13.
    ++frames;
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 17);
    EXPECT_FLOAT_EQ(x, 600);
    EXPECT_FLOAT_EQ(f.position(), 1);
}

TEST(Path, SmoothArcPassesThroughItsRaisedMidpoint) {
    const Path arc({{0, 100, 0.6f}, {50, 50, 0.4f}, {100, 100, 0.2f}}, true);
    bool near_mid = false;
    // Half a unit of arc length between probes is fine enough to land within one unit of the
    // midpoint.
    for (float d = 0; d <= arc.length(); d += 0.5f) {
        float x, y;
        arc.point_at(d, x, y);
        if (std::abs(x - 50) < 1 && std::abs(y - 50) < 1) near_mid = true;
        EXPECT_LE(y, 100.5f);
    }
    EXPECT_TRUE(near_mid);
    EXPECT_NEAR(arc.speed_at(0), 0.6f, 1e-5);
    EXPECT_NEAR(arc.speed_at(arc.length()), 0.2f, 1e-5);
}

TEST(Path, ZeroLengthAndEmptyPathsEndAtOnce) {
    PathFollower f;
    // Two equal points still make an active flight, whose first step writes the position and ends.
    f.start(Path::straight(5, 5, 5, 5), 10);
    float x = 0, y = 0;
    EXPECT_FALSE(f.step(x, y));
    EXPECT_FLOAT_EQ(x, 5);
    PathFollower empty;
    empty.start(Path(), 10);
    EXPECT_FALSE(empty.active());
}

}  // namespace
}  // namespace tavrik::engine
