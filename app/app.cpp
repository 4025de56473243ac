// Running the game: the headless runner and the windowed main loop.
#include "app/app.h"
#include "app/game.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "engine/fixed_step.h"
#include "engine/present_gate.h"
#include "engine/runtime.h"
#include "engine/script.h"
#include "game/art_cache.h"
#include "platform/files/data_folder.h"
#include "platform/files/debug_log.h"
#include "platform/sdl/audio.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/headless.h"
#include "platform/sdl/picture.h"
#include "platform/sdl/window.h"
#include "screens/player.h"
#include "state/game_state.h"

namespace tavrik::app {

namespace {

// The per-user data folder: --data-dir, else SDL's folder for this user.
std::string data_folder_path(const Options& o) {
    if (!o.data_dir.empty()) return o.data_dir;
    if (char* pref = SDL_GetPrefPath("tavrik", "tavrik")) {
        std::string path = pref;
        SDL_free(pref);
        return path;
    }
    return ".";
}

// Pictures decoded with SDL_image.
PictureDecoder desktop_pictures() {
    return [](std::string_view bytes) {
        return platform::decode_picture(bytes, screens::k_max_picture_side);
    };
}

// Opens the data folder, or says why it cannot.
std::optional<files::DataFolder> open_data_folder(const Options& o) {
    auto folder = files::DataFolder::open(data_folder_path(o));
    if (!folder) {
        std::fprintf(stderr, "tavrik: cannot use the data folder: %s\n",
                     folder.error().message.c_str());
        return std::nullopt;
    }
    return std::move(folder).value();
}

class HeadlessHost final : public engine::ScriptHost {
public:
    HeadlessHost(Game& game, platform::HeadlessCanvas& canvas) : m_game(game), m_canvas(canvas) {}
    void step() override { m_game.step(); }
    std::string shot(const std::string& path) override {
        engine::DrawList dl;
        m_game.rt.draw(dl);
        m_canvas.render(dl, m_game.rt.images());
        const Status saved = m_canvas.save_png(path);
        return saved.ok() ? std::string() : saved.error().message;
    }
    std::string state_fields() override { return app::state_fields(m_game); }
    void begin_real_time() override {
        m_paced_from = std::chrono::steady_clock::now();
        m_paced_frames = 0;
    }
    // Frame n of a paced run is due n / 60 s after it began; a frame that ran late is not
    // made up for by running the next ones faster than their turn.
    void wait_next_frame() override {
        const auto due = m_paced_from + std::chrono::nanoseconds(1'000'000'000LL * m_paced_frames /
                                                                 engine::k_frames_per_second);
        ++m_paced_frames;
        std::this_thread::sleep_until(due);
    }

private:
    std::chrono::steady_clock::time_point m_paced_from{};
    std::int64_t m_paced_frames = 0;
    Game& m_game;
    platform::HeadlessCanvas& m_canvas;
};

int run_headless(const Options& o) {
    platform::TtfSession ttf;
    const std::string assets = platform::find_asset_dir();
    auto fonts = platform::Fonts::open(assets);
    if (!ttf.ok() || !fonts.ok()) {
        std::fprintf(stderr, "tavrik: no fonts: %s\n",
                     fonts.ok() ? TTF_GetError() : fonts.error().message.c_str());
        return 1;
    }
    engine::NullAudio audio;
    engine::RecordingSystem system;
    system.connected = !o.offline;
    auto folder = open_data_folder(o);
    if (!folder) return 1;
    Game game(o, std::move(*folder), engine::Services{&audio, &fonts.value(), &system},
              desktop_pictures());
    game::load_art_cache(game.rt.images(), assets + "/" + game::k_art_file);
    auto canvas =
        platform::HeadlessCanvas::create(game.rt.metrics(), &fonts.value(), o.pixel_scale);
    if (!canvas.ok()) {
        std::fprintf(stderr, "tavrik: %s\n", canvas.error().message.c_str());
        return 1;
    }
    HeadlessHost host(game, *canvas.value());
    if (!game.start(o.classic)) return 1;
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

// Wall-clock milliseconds, so that a benchmark can set them against the moment it started
// the process.
long long unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What --timings reports on stderr, for benchmarks and for scripts that drive the window from
// outside: the first presented frame, each screen change, the first time an element of each
// name is live on a screen (a dialog opening, say), and at the end how many frames reached
// the window.
class Timings {
public:
    explicit Timings(bool on) : m_on(on) {}
    void presented(std::uint64_t count) {
        if (m_on && count == 1) std::fprintf(stderr, "timing: first frame %lld\n", unix_ms());
    }
    void after_steps(const engine::Runtime& rt) {
        if (!m_on) return;
        if (rt.screen() != m_screen) {
            m_screen = rt.screen();
            m_shown.clear();
            std::fprintf(stderr, "timing: screen %s %lld\n", m_screen.c_str(), unix_ms());
        }
        for (const engine::Element* e : rt.live_elements())
            if (m_shown.insert(e->name()).second)
                std::fprintf(stderr, "timing: shown %s %lld\n", e->name().c_str(), unix_ms());
    }
    void end(std::uint64_t presented, std::uint64_t frames) const {
        if (m_on)
            std::fprintf(stderr, "timing: presented %llu of %llu frames\n",
                         static_cast<unsigned long long>(presented),
                         static_cast<unsigned long long>(frames));
    }

private:
    bool m_on;
    std::string m_screen;
    std::set<std::string> m_shown;
};

// What --state-file keeps: the state line of the latest frame, rewritten when it changes.
// The line goes to a temporary file renamed over the old one, so a reader never sees half
// of it; it is a view for scripts, not data to keep, so it is not flushed to the disk.
class StateFile {
public:
    explicit StateFile(std::string path) : m_path(std::move(path)) {}
    void after_steps(const Game& game) {
        if (m_path.empty()) return;
        std::string line = engine::state_line(game.rt, app::state_fields(game));
        if (line == m_last) return;
        const std::string temporary = m_path + ".new";
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << line << "\n";
            if (!out) return;
        }
        if (std::rename(temporary.c_str(), m_path.c_str()) == 0) m_last = std::move(line);
    }

private:
    std::string m_path;
    std::string m_last;
};

// The window's loop: the game steps 60 times a second; a frame is drawn after each batch of
// steps but reaches the window only when it looks different from the one showing, or the
// window lost its pixels. Between batches the loop sleeps until the next step is due, so a
// still screen costs one draw-list build and compare a step.
void run_frames(Game& game, platform::SdlWindow& window, const platform::DesktopSystem& system,
                Timings timings, StateFile state_file) {
    engine::FixedStep stepper;
    engine::PresentGate gate;
    engine::DrawList dl;
    std::uint64_t frames_run = 0;
    auto last = std::chrono::steady_clock::now();
    while (window.pump(game.rt) && !system.quit_requested()) {
        const auto now = std::chrono::steady_clock::now();
        const int frames = stepper.advance(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count());
        last = now;
        for (int i = 0; i < frames; ++i) game.step();
        frames_run += static_cast<std::uint64_t>(frames);
        const bool lost = window.take_lost_pixels();
        if (lost) gate.force();
        if (frames > 0 || lost) {
            game.rt.draw(dl);
            if (gate.offer(dl, game.rt.images(), window)) timings.presented(gate.presented());
        }
        timings.after_steps(game.rt);
        if (frames > 0) state_file.after_steps(game);
        // Presenting may have waited for the display; the next step is due a fixed step after
        // `last` either way.
        std::this_thread::sleep_until(last + std::chrono::nanoseconds(stepper.until_next()));
    }
    timings.end(gate.presented(), frames_run);
}

int run_window(const Options& o) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "tavrik: cannot start SDL: %s\n", SDL_GetError());
        return 1;
    }
    int code = 0;
    {
        platform::TtfSession ttf;
        const std::string assets = platform::find_asset_dir();
        auto fonts = platform::Fonts::open(assets);
        if (!ttf.ok() || !fonts.ok()) {
            std::fprintf(stderr, "tavrik: no fonts: %s\n",
                         fonts.ok() ? TTF_GetError() : fonts.error().message.c_str());
            SDL_Quit();
            return 1;
        }
        platform::SdlAudio audio;
        platform::DesktopSystem system(o.offline);
        auto folder = open_data_folder(o);
        if (!folder) {
            SDL_Quit();
            return 1;
        }
        Game game(o, std::move(*folder), engine::Services{&audio, &fonts.value(), &system},
                  desktop_pictures());
        game::load_art_cache(game.rt.images(), assets + "/" + game::k_art_file);
        auto window =
            platform::SdlWindow::open("Tavrik", game.rt.metrics(), &fonts.value(), o.window_height);
        if (!window.ok()) {
            std::fprintf(stderr, "tavrik: %s\n", window.error().message.c_str());
            code = 1;
        } else if (!game.start(o.classic)) {
            code = 1;
        } else {
            run_frames(game, *window.value(), system, Timings(o.timings), StateFile(o.state_file));
        }
    }
    SDL_Quit();
    return code;
}

}  // namespace

int run(const Options& o) {
    return o.headless ? run_headless(o) : run_window(o);
}

}  // namespace tavrik::app
