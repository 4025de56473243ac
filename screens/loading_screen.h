// Start-up: the `init` and `loading` screens, the progress bar, and the busy indicator
// `loading_bar` that matchmaking shows while it waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/element.h"
#include "engine/runtime.h"

namespace tavrik::screens {

// `progress_bar`: "Loading... N%" over a bar filled to N %; each move runs 50 frames along
// the deceleration curve from the previous target.
class ProgressBar final : public engine::Element {
public:
    ProgressBar();
    int target = 0, oldTarget = 0, current = 0;
    double t = 1;
    void move_to(int value);
    void on_create() override;
    void on_step() override;
    void on_draw(engine::DrawList& dl) override;

private:
    void animate();
};

// `loading_bar`: a spinner with a caption 80 units below it.
class LoadingBar final : public engine::Element {
public:
    explicit LoadingBar(std::string caption = {});
    std::string text;
    void on_create() override;
    void on_step() override { m_frame += 1.5; }
    void on_draw(engine::DrawList& dl) override;

private:
    double m_frame = 0;
};

// `load_next_step(progress)`: 2 at 0, -1 at 10, 0 otherwise.
int load_next_step(int progress);

// Loads the stored profile of the settings' uid into the session's profile.
void load_stored_profile(engine::Runtime& rt);

// How long start-up waits for the cloud, from the configuration step: the remote
// configuration's fetch, then a returning player's sign-in and profile sync. Past these the
// saved configuration and the stored profile are used, so a cloud that never answers keeps no
// returning player from the menu; a first start goes on waiting (UserAuth tries again).
inline constexpr std::int64_t k_config_wait_ms = 3000;
inline constexpr std::int64_t k_start_up_wait_ms = 6000;

// The `loading` controller: the chain of start-up timers (0 finish, 1 sign in, 2 the
// configuration, 3 the menu, 4 move the bar, 5 the name, 6 the avatar) and the resume rule.
class LoadingController final : public engine::Element {
public:
    LoadingController() : Element("loading") {}
    int progress = 0;
    int osIsPaused = 0;
    // Sets a milestone and moves the bar to it (timer 4).
    void reach(int value);
    // The message of a start that can't go on without the cloud, shown once while it waits.
    void first_start_message_once();

    void on_create() override;
    void on_step() override;
    void on_timer(int n) override;
    void on_async(const engine::AsyncResult& r) override;

private:
    void configuration_step();
    // The configuration from the fetch's value, or the saved text when there is none.
    void take_configuration(std::optional<std::string> remote);
    // The cloud did not finish the sign-in in time: a returning player goes on with its
    // stored profile.
    void go_on_without_cloud();
    void first_start_message();
    bool connected() const;
    std::int64_t now_ms() const;
    std::string m_saved_config;
    bool m_config_done = false;
    bool m_finished = false;  // timer 0 has run
    bool m_told = false;
    std::int64_t m_config_deadline = 0, m_cloud_deadline = 0;
};

void add_start_up_screens(engine::Runtime& rt);

}  // namespace tavrik::screens
