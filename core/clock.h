// Clock: the one way game logic reads wall-clock time, with a system and a test implementation.
#pragma once

#include <chrono>
#include <cstdint>

namespace tavrik::core {

// Milliseconds since 1970-01-01 00:00:00 UTC. Game logic never reads the system time itself,
// so a test can drive expiry and timestamps with a FakeClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t now_ms() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

// A clock that moves only when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t start_ms = 0) : m_now(start_ms) {}

    std::int64_t now_ms() const override { return m_now; }
    void set_ms(std::int64_t ms) { m_now = ms; }
    void advance_ms(std::int64_t ms) { m_now += ms; }
    void advance_seconds(std::int64_t seconds) { m_now += seconds * 1000; }

private:
    std::int64_t m_now;
};

}  // namespace tavrik::core
