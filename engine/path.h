// Paths along which elements fly: straight or smooth, with a speed factor at each point.
#pragma once

#include <vector>

namespace tavrik::engine {

struct PathPoint {
    float x = 0, y = 0;
    float speed = 1;  // speed factor at this point: 1 is the follower's full speed
};

// A path is built once and read by arc length. A smooth path passes through every point
// (a Catmull-Rom curve); a straight one joins them with segments.
class Path {
public:
    Path() = default;
    Path(std::vector<PathPoint> points, bool smooth);

    static Path straight(float x1, float y1, float x2, float y2, float speed1 = 1,
                         float speed2 = 1);

    float length() const { return m_total; }
    bool empty() const { return m_samples.size() < 2; }
    // Position and speed factor at a distance along the path, clamped to its ends.
    void point_at(float distance, float& x, float& y) const;
    float speed_at(float distance) const;

private:
    struct Sample {
        float x, y, speed, distance;
    };
    const Sample* segment(float distance, float& frac) const;

    std::vector<Sample> m_samples;
    float m_total = 0;
};

// Moves a point along a path by `speed` units a frame times the path's speed factor.
class PathFollower {
public:
    void start(Path path, float speed);
    void stop() { m_active = false; }
    // Advances one frame; returns false once the end is reached (and from then on).
    bool step(float& x, float& y);

    bool active() const { return m_active; }
    // 0 at the start, 1 at the end.
    float position() const;
    const Path& path() const { return m_path; }

private:
    Path m_path;
    float m_speed = 0;
    float m_distance = 0;
    bool m_active = false;
};

}  // namespace tavrik::engine
