// The test fake of the rewarded-video service.
#include "rewards/video_service.h"

namespace tavrik::rewards {

// Queues the events a video service would report, as chosen by fail_prepare and outcome, and
// leaves their delivery to pump(). A successful prepare() is used up by one show(), so each
// further video needs another prepare().
void FakeVideoService::prepare(const std::string& unit_id) {
    prepared.push_back(unit_id);
    if (fail_prepare) {
        m_ready = false;
        m_due.push_back({VideoEvent::Kind::failed_to_prepare});
        return;
    }
    m_ready = true;
    m_due.push_back({VideoEvent::Kind::prepared});
}

void FakeVideoService::show() {
    if (!m_ready) return;
    m_ready = false;
    // Counted for a failing video too. The number also makes the reward id, so a grant on the
    // first show is "fake-1".
    ++shown;
    if (outcome == Outcome::fail) {
        m_due.push_back({VideoEvent::Kind::failed_to_prepare});
        return;
    }
    m_due.push_back({VideoEvent::Kind::opened});
    m_due.push_back({VideoEvent::Kind::started});
    if (outcome == Outcome::grant) {
        m_last_reward =
            VideoEvent{VideoEvent::Kind::reward, amount, "fake-" + std::to_string(shown)};
        m_due.push_back(m_last_reward);
    }
    m_due.push_back({VideoEvent::Kind::closed});
}

void FakeVideoService::repeat_last_reward() {
    m_due.push_back(m_last_reward);
}

void FakeVideoService::pump() {
    std::deque<VideoEvent> due;
    // Events the listener causes during delivery wait for the next pump.
    due.swap(m_due);
    for (const VideoEvent& e : due)
        if (listener()) listener()->on_video_event(e);
}

}  // namespace tavrik::rewards
