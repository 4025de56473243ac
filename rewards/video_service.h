// VideoService: the rewarded-video advertising service as the bank needs it, with a test fake.
// The desktop implementation (a sponsor card with a countdown) is in sponsor_video.h.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tavrik::rewards {

struct VideoEvent {
    enum class Kind { prepared, failed_to_prepare, opened, started, reward, closed, left_app };
    Kind kind = Kind::closed;
    std::int64_t amount = 0;  // reward: the coins the service grants
    // reward: names this one granted reward. A service that reports the same reward twice
    // reports the same id, so the bank pays it once.
    std::string reward_id;
};

// Told of every event, on the game's thread, from VideoService::pump().
class VideoListener {
public:
    virtual ~VideoListener() = default;
    virtual void on_video_event(const VideoEvent& event) = 0;
};

// Every call returns at once; events arrive later through the listener, only from pump(),
// never from inside the call that caused them. All calls belong to the game's thread.
class VideoService {
public:
    virtual ~VideoService() = default;
    virtual void initialise(const std::string& app_id) = 0;
    virtual void prepare(const std::string& unit_id) = 0;
    virtual bool is_ready() const = 0;
    // Shows the prepared video; does nothing when none is ready.
    virtual void show() = 0;
    // Delivers the events that are due; the app calls it once per frame.
    virtual void pump() = 0;
    // The listener (not owned) must outlive the service or be replaced by null first.
    void set_listener(VideoListener* listener) { m_listener = listener; }

protected:
    VideoListener* listener() const { return m_listener; }

private:
    VideoListener* m_listener = nullptr;
};

// The service of tests: every video is prepared at once unless told to fail, and a shown
// video ends as the test chose: granted (the reward, then closed), skipped (closed without a
// reward) or failed (it never opens and reports that it failed to load).
class FakeVideoService final : public VideoService {
public:
    enum class Outcome { grant, skip, fail };

    void initialise(const std::string& app_id) override { initialised.push_back(app_id); }
    void prepare(const std::string& unit_id) override;
    bool is_ready() const override { return m_ready; }
    void show() override;
    void pump() override;

    // The service reports the last granted reward again, as a flaky one might.
    void repeat_last_reward();

    Outcome outcome = Outcome::grant;
    std::int64_t amount = 100;
    bool fail_prepare = false;
    std::vector<std::string> initialised;
    std::vector<std::string> prepared;  // unit ids asked for
    int shown = 0;

private:
    bool m_ready = false;
    std::deque<VideoEvent> m_due;
    VideoEvent m_last_reward;
};

}  // namespace tavrik::rewards
