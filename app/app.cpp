// Running the game: the headless runner and the windowed main loop.
#include "app/app.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "core/clock.h"
#include "core/session.h"
#include "engine/fixed_step.h"
#include "engine/runtime.h"
#include "engine/script.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/headless.h"
#include "platform/sdl/window.h"
#include "screens/screens.h"
#include "state/game_state.h"

namespace tavrik::app {

namespace {

// Everything both ways of running share: state, runtime, screens.
struct Game {
    Game(const Options& o, engine::Services services)
        : rt(engine::fit_view(o.display_w, o.display_h), services) {
        state.clock = &clock;
        // Without a seed the run differs each time, as a player expects.
        state.random.reseed(o.seed ? *o.seed : static_cast<std::uint64_t>(clock.now_ms()));
        state.data_dir = o.data_dir;
        state.cloud_url = o.cloud_url;
        rt.set_state(&state);
        screens::add_screens(rt);
    }
    // `classic` > 0 opens a Classic game of that code length straight away.
    void start(int classic) {
        if (classic > 0) {
            core::start_classic_session(state.session, "local", classic, clock, state.random);
            rt.goto_screen("game");
            return;
        }
        rt.goto_screen("init");
    }

    core::SystemClock clock;
    GameState state;
    engine::Runtime rt;
};

class HeadlessHost final : public engine::ScriptHost {
public:
    HeadlessHost(Game& game, platform::HeadlessCanvas& canvas) : m_game(game), m_canvas(canvas) {}
    void step() override { m_game.rt.step_frame(); }
    std::string shot(const std::string& path) override {
        engine::DrawList dl;
        m_game.rt.draw(dl);
        m_canvas.render(dl, m_game.rt.images());
        const Status saved = m_canvas.save_png(path);
        return saved.ok() ? std::string() : saved.error().message;
    }
    std::string state_fields() override { return session_json_members(m_game.state.session); }

private:
    Game& m_game;
    platform::HeadlessCanvas& m_canvas;
};

int run_headless(const Options& o) {
    platform::TtfSession ttf;
    auto fonts = platform::Fonts::open(platform::find_asset_dir());
    if (!ttf.ok() || !fonts.ok()) {
        std::fprintf(stderr, "tavrik: no fonts: %s\n", fonts.ok() ? TTF_GetError() : fonts.error().message.c_str());
        return 1;
    }
    engine::NullAudio audio;
    engine::RecordingSystem system;
    system.connected = !o.offline;
    Game game(o, engine::Services{&audio, &fonts.value(), &system});
    auto canvas = platform::HeadlessCanvas::create(game.rt.metrics(), &fonts.value(), o.pixel_scale);
    if (!canvas.ok()) {
        std::fprintf(stderr, "tavrik: %s\n", canvas.error().message.c_str());
        return 1;
    }
    HeadlessHost host(game, *canvas.value());
    game.start(o.classic);
    int errors = 0;
    if (!o.script.empty()) {
        engine::ScriptRunner runner(game.rt, host, std::cout, std::cerr);
        if (o.script == "-") {
            errors = runner.run(std::cin);
        } else {
            std::ifstream in(o.script);
            if (!in) {
                std::fprintf(stderr, "tavrik: cannot read the script %s\n", o.script.c_str());
                return 1;
            }
            errors = runner.run(in);
        }
    }
    for (int i = 0; i < o.frames; ++i) host.step();
    if (!o.screenshot.empty()) {
        const std::string problem = host.shot(o.screenshot);
        if (!problem.empty()) {
            std::fprintf(stderr, "tavrik: %s\n", problem.c_str());
            return 1;
        }
    }
    return errors == 0 ? 0 : 2;
}

int run_window(const Options& o) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "tavrik: cannot start SDL: %s\n", SDL_GetError());
        return 1;
    }
    int code = 0;
    {
        platform::TtfSession ttf;
        auto fonts = platform::Fonts::open(platform::find_asset_dir());
        if (!ttf.ok() || !fonts.ok()) {
            std::fprintf(stderr, "tavrik: no fonts: %s\n", fonts.ok() ? TTF_GetError() : fonts.error().message.c_str());
            SDL_Quit();
            return 1;
        }
        platform::SdlAudio audio;
        platform::DesktopSystem system(o.offline);
        Game game(o, engine::Services{&audio, &fonts.value(), &system});
        auto window = platform::SdlWindow::open("Tavrik", game.rt.metrics(), &fonts.value(), o.window_height);
        if (!window.ok()) {
            std::fprintf(stderr, "tavrik: %s\n", window.error().message.c_str());
            code = 1;
        } else {
            game.start(o.classic);
            engine::FixedStep stepper;
            engine::DrawList dl;
            auto last = std::chrono::steady_clock::now();
            while (window.value()->pump(game.rt) && !system.quit_requested()) {
                const auto now = std::chrono::steady_clock::now();
                const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
                last = now;
                const int frames = stepper.advance(elapsed);
                for (int i = 0; i < frames; ++i) game.rt.step_frame();
                if (frames > 0) {
                    game.rt.draw(dl);
                    window.value()->present(dl, game.rt.images());
                }
                // With vsync the present above already waited; without it, sleep until due.
                const auto wait = std::chrono::nanoseconds(stepper.until_next());
                if (wait > std::chrono::milliseconds(1)) std::this_thread::sleep_for(wait - std::chrono::milliseconds(1));
            }
        }
    }
    SDL_Quit();
    return code;
}

}  // namespace

int run(const Options& o) { return o.headless ? run_headless(o) : run_window(o); }

}  // namespace tavrik::app
