// Path building by arc length and the per-frame follower.
#include "engine/path.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavrik::engine {

namespace {
// Turns a list of points into samples that each carry their running distance from the start, then
// reads position and speed by interpolating between the two samples around a distance. The
// follower keeps only a distance: each frame it reads the speed factor there, moves on and asks
// the path for the new position.
constexpr int k_samples_per_span = 24;

// The curve runs from p1 at t = 0 to p2 at t = 1; p0 and p3 only bend it, which is why a smooth
// path meets its points exactly.
float catmull_rom(float p0, float p1, float p2, float p3, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 +
                   (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
}
}  // namespace

Path::Path(std::vector<PathPoint> points, bool smooth) {
    if (points.empty()) return;
    // A lone point is doubled so that the path does not count as empty: a flight on it starts and
    // ends on its first step.
    if (points.size() == 1) points.push_back(points.front());
    const std::size_t n = points.size();
    auto add = [&](float x, float y, float speed) {
        float d = 0;
        if (!m_samples.empty()) {
            const Sample& prev = m_samples.back();
            d = prev.distance + std::hypot(x - prev.x, y - prev.y);
        }
        m_samples.push_back(Sample{x, y, speed, d});
    };
    add(points[0].x, points[0].y, points[0].speed);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const PathPoint& a = points[i];
        const PathPoint& b = points[i + 1];
        if (!smooth || n < 3) {
            add(b.x, b.y, b.speed);
            continue;
        }
        // The end spans lack an outer neighbour, so the end point stands in for it. With three
        // points, the second span uses points[2] as both b and p3.
        const PathPoint& p0 = points[i == 0 ? 0 : i - 1];
        const PathPoint& p3 = points[std::min(i + 2, n - 1)];
        // Starts at 1 because the previous span already added the sample at t = 0. Three points
        // give 1 + 2 * 24 = 49 samples.
        for (int s = 1; s <= k_samples_per_span; ++s) {
            const float t = static_cast<float>(s) / k_samples_per_span;
            add(catmull_rom(p0.x, a.x, b.x, p3.x, t), catmull_rom(p0.y, a.y, b.y, p3.y, t),
                a.speed + (b.speed - a.speed) * t);
        }
    }
    m_total = m_samples.back().distance;
}

Path Path::straight(float x1, float y1, float x2, float y2, float speed1, float speed2) {
    return Path({{x1, y1, speed1}, {x2, y2, speed2}}, false);
}

const Path::Sample* Path::segment(float distance, float& frac) const {
    // First sample whose distance is beyond the wanted one; the segment ends there.
    auto it = std::upper_bound(m_samples.begin(), m_samples.end(), distance,
                               [](float d, const Sample& s) { return d < s.distance; });
    // Both corrections keep a and b inside the list, which must hold at least two samples; the
    // callers check that first. With samples at 0 and 600, distance 60 gives the first one and a
    // frac of 0.1.
    if (it == m_samples.begin()) it = m_samples.begin() + 1;
    if (it == m_samples.end()) it = m_samples.end() - 1;
    const Sample& a = *(it - 1);
    const Sample& b = *it;
    const float span = b.distance - a.distance;
    frac = span > 0 ? std::clamp((distance - a.distance) / span, 0.0f, 1.0f) : 1.0f;
    return &a;
}

void Path::point_at(float distance, float& x, float& y) const {
    if (m_samples.empty()) return;
    // Returns the last sample itself, so a finished flight rests exactly on its end point.
    if (m_samples.size() == 1 || distance >= m_total) {
        x = m_samples.back().x;
        y = m_samples.back().y;
        return;
    }
    float frac = 0;
    const Sample* a = segment(std::max(distance, 0.0f), frac);
    const Sample* b = a + 1;
    x = a->x + (b->x - a->x) * frac;
    y = a->y + (b->y - a->y) * frac;
}

float Path::speed_at(float distance) const {
    if (m_samples.empty()) return 1;
    if (m_samples.size() == 1 || distance >= m_total) return m_samples.back().speed;
    float frac = 0;
    const Sample* a = segment(std::max(distance, 0.0f), frac);
    return a->speed + ((a + 1)->speed - a->speed) * frac;
}

void PathFollower::start(Path path, float speed) {
    m_path = std::move(path);
    m_speed = speed;
    m_distance = 0;
    // An empty path never becomes active, so the runtime skips it and no path end is reported.
    m_active = !m_path.empty();
}

bool PathFollower::step(float& x, float& y) {
    if (!m_active) return false;
    // A path whose factors fall to zero would never end; a floor keeps every flight finite.
    const float factor = std::max(m_path.speed_at(m_distance), 0.05f);
    // The factor is taken where the step begins, and the cap stops the last step from running past
    // the end.
    m_distance = std::min(m_distance + m_speed * factor, m_path.length());
    m_path.point_at(m_distance, x, y);
    if (m_distance >= m_path.length()) {
        m_active = false;
        return false;
    }
    return true;
}

float PathFollower::position() const {
    if (m_path.length() <= 0) return 1;
    return m_distance / m_path.length();
}

}  // namespace tavrik::engine
