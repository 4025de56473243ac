// Start-up: the `init` and `loading` screens, the progress bar, and the busy indicator
// `loading_bar` that matchmaking shows while it waits.
#pragma once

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

// The `loading` controller: the chain of start-up timers (0 finish, 1 sign in, 2 the
// configuration, 3 the menu, 4 move the bar, 5 the name, 6 the avatar) and the resume rule.
class LoadingController final : public engine::Element {
public:
    LoadingController() : Element("loading") {}
    int progress = 0;
    int osIsPaused = 0;
    // Sets a milestone and moves the bar to it (timer 4).
    void reach(int value);

    void on_create() override;
    void on_step() override;
    void on_timer(int n) override;
    void on_async(const engine::AsyncResult& r) override;

private:
    void configuration_step();
    void first_start_message();
    bool connected() const;
    std::string m_saved_config;
};

void add_start_up_screens(engine::Runtime& rt);

}  // namespace tavrik::screens
