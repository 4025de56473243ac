// The tavrik program in the browser: the same Game as the desktop's, with the web platform's
// services, stepped from the page's animation frames. The page (platform/web/page/) passes
// its query (?classic=N&seed=N&join=CODE) as the command line; opened with ?test=1 it adds
// --test-hook and reads window.tavrik.state() through tavrik_web_state(), which a player's page
// never can.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/game.h"
#include "app/options.h"
#include "engine/fixed_step.h"
#include "engine/present_gate.h"
#include "engine/script.h"
#include "game/art_cache.h"
#include "platform/web/browser.h"
#include "platform/web/web_display.h"
#include "platform/web/web_services.h"
#include "ui/dialogs.h"

namespace {

using namespace tavrik;

// The folder every file of the game goes to; the page's storage keeps it.
constexpr const char* k_data_dir = "/tavrik";

// Answers state lines the way the headless runner does, without running frames.
class StateHost final : public engine::ScriptHost {
public:
    explicit StateHost(const app::Game& game) : m_game(game) {}
    void step() override {}
    std::string shot(const std::string&) override { return "no shots in the browser"; }
    std::string state_fields() override { return app::state_fields(m_game); }

private:
    const app::Game& m_game;
};

// Everything the page runs, owned by main() for the life of the page.
struct WebApp {
    explicit WebApp(const app::Options& o) : options(o) {}

    app::Options options;
    platform::WebTextMeasure text;
    platform::WebAudio audio;
    platform::WebSystem system;
    std::unique_ptr<app::Game> game;
    std::unique_ptr<platform::WebDisplay> display;
    engine::FixedStep stepper;
    engine::PresentGate gate;
    engine::DrawList dl;
    double last_ms = -1;
    std::int64_t frames_run = 0;
    std::string state_line;
    bool test_hook = false;
    std::string screen_shown;
};

// One animation frame: the steps due since the last one (the desktop loop's fixed step and
// catch-up), the page's input first, then the frame if it looks different from the one shown.
EM_BOOL frame(double now_ms, void* user) {
    WebApp& web = *static_cast<WebApp*>(user);
    // Another tab took the game over: nothing more runs here, so nothing more is written.
    if (!tavrik_page_running()) return EM_FALSE;
    app::Game& game = *web.game;
    const engine::Letterbox box = web.display->letterbox();
    if (platform::pump_page_input(game.rt, box)) web.gate.force();
    const double elapsed_ms =
        web.last_ms < 0 ? engine::FixedStep::k_frame_ns / 1e6 : now_ms - web.last_ms;
    web.last_ms = now_ms;
    const int frames = web.stepper.advance(static_cast<std::int64_t>(elapsed_ms * 1e6));
    for (int i = 0; i < frames; ++i) game.step();
    web.frames_run += frames;
    if (frames > 0) tavrik_frames_run(static_cast<double>(web.frames_run));
    if (game.rt.screen() != web.screen_shown) {
        web.screen_shown = game.rt.screen();
        tavrik_screen_shown(web.screen_shown.c_str());
    }
    if (frames > 0 || web.gate.presented() == 0) {
        game.rt.draw(web.dl);
        if (web.gate.offer(web.dl, game.rt.images(), *web.display))
            tavrik_frame_presented(static_cast<int>(web.gate.presented()));
    }
    return EM_TRUE;
}

}  // namespace

// The state line of the headless runner's `state` command, for window.tavrik.state(). The
// text stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tavrik_web_state(void* app) {
    WebApp& web = *static_cast<WebApp*>(app);
    if (!web.test_hook) return "";
    std::ostringstream out, err;
    StateHost host(*web.game);
    engine::ScriptRunner runner(web.game->rt, host, out, err);
    web.state_line = runner.state_json();
    return web.state_line.c_str();
}

// For the web bench (pages opened with ?test=1): `frames` whole frames back to back, each
// stepped, drawn and presented with WebGL to the end of its drawing; the mean in ms.
extern "C" EMSCRIPTEN_KEEPALIVE double tavrik_web_time_frames(void* app, int frames) {
    WebApp& web = *static_cast<WebApp*>(app);
    if (!web.test_hook || frames < 1) return -1;
    const double start = emscripten_get_now();
    for (int i = 0; i < frames; ++i) {
        web.game->step();
        web.game->rt.draw(web.dl);
        web.gate.force();
        (void)web.gate.offer(web.dl, web.game->rt.images(), *web.display);
        tavrik_gl_finish();
    }
    return (emscripten_get_now() - start) / frames;
}

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool test_hook = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--test-hook")
            test_hook = true;
        else
            args.emplace_back(argv[i]);
    }
    auto options = app::parse_options(args);
    if (!options.ok()) {
        std::fprintf(stderr, "tavrik: %s\n", options.error().message.c_str());
        tavrik_fatal(("The game can't start: " + options.error().message + ".").c_str());
        return 64;
    }
    if (options->data_dir.empty()) options->data_dir = k_data_dir;
    ::mkdir(options->data_dir.c_str(), 0700);
    auto folder = files::DataFolder::open(options->data_dir);
    if (!folder) {
        std::fprintf(stderr, "tavrik: cannot use the data folder: %s\n",
                     folder.error().message.c_str());
        tavrik_fatal("The game can't keep its files in this browser.");
        return 1;
    }
    // Lives as long as the page: the animation frames use it after main() returns.
    auto* web = new WebApp(*options);
    web->test_hook = test_hook;
    // FIXME: pictures from the network need the browser's decoder, which answers later;
    // until then a downloaded picture is one that cannot be read.
    web->game = std::make_unique<app::Game>(
        web->options, std::move(folder).value(),
        engine::Services{&web->audio, &web->text, &web->system},
        [](std::string_view) { return std::optional<engine::Image>(); });
    game::load_art_cache(web->game->rt.images(), std::string("/assets/") + game::k_art_file);
    web->display = std::make_unique<platform::WebDisplay>(web->game->rt.metrics());
    if (!web->game->start(web->options.classic)) {
        tavrik_fatal(("The game can't start a Classic game: " +
                      ui::max_active_games_message(web->game->state.config.maxActiveGame))
                         .c_str());
        return 1;
    }
    if (test_hook) tavrik_set_app(web);
    emscripten_request_animation_frame_loop(frame, web);
    return 0;
}
