// The desktop window and its event pump.
#include "platform/sdl/window.h"

#include <algorithm>
#include <cstdio>

namespace tavrik::platform {

namespace {
// Window events after which the window shows stale or no pixels until the next present.
bool repaints(std::uint8_t window_event) {
    // Minimising, hiding and focus changes fall to the default: they leave no visible area that
    // needs fresh pixels.
    switch (window_event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            return true;
        default:
            return false;
    }
}

// SDL_GetHint gives null for a hint nobody set, so the pointer is tested before the compare.
// Letter case is ignored, so "Software" matches too.
bool is_software(const char* render_driver) {
    return render_driver && SDL_strcasecmp(render_driver, "software") == 0;
}
}  // namespace

Result<std::unique_ptr<SdlWindow>> SdlWindow::open(const std::string& title,
                                                   const engine::ViewMetrics& view, Fonts* fonts,
                                                   int height_px) {
    std::unique_ptr<SdlWindow> w(new SdlWindow());
    w->m_view = view;
    if (height_px <= 0) {
        SDL_Rect usable{0, 0, 800, 1000};
        SDL_GetDisplayUsableBounds(0, &usable);
        height_px = std::max(480, usable.h * 9 / 10);
    }
    const int width_px = std::max(270, height_px * view.width / view.height);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // SDL's software renderer unless SDL_RENDER_DRIVER asks for another. A GL renderer maps a
    // GL driver and its threads (on Mesa's llvmpipe 124-133 MB resident and 33 threads against
    // 34-40 MB and 2 threads), and the game's frames are flat 2D that the software renderer
    // draws within the frame budget; a still screen is not drawn again at all (PresentGate).
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_DEFAULT);
    // The software renderer draws into the window's framebuffer; SDL would otherwise probe
    // OpenGL to present that framebuffer, which maps a GL driver and its threads (Mesa's
    // llvmpipe: some 90 MB resident, 31 threads) that nothing else uses. An
    // SDL_FRAMEBUFFER_ACCELERATION in the environment still wins.
    if (is_software(SDL_GetHint(SDL_HINT_RENDER_DRIVER)))
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    w->m_window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, width_px, height_px,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!w->m_window)
        return make_error(ErrorKind::io, std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(w->m_window.get(), 180, 320);
    w->m_sdl.reset(SDL_CreateRenderer(w->m_window.get(), -1,
                                      SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    if (!w->m_sdl) w->m_sdl.reset(SDL_CreateRenderer(w->m_window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!w->m_sdl)
        return make_error(ErrorKind::io, std::string("cannot make a renderer: ") + SDL_GetError());
    w->m_renderer = std::make_unique<Renderer>(w->m_sdl.get(), fonts);
    // SDL's software renderer draws into the window's framebuffer, which keeps the last frame
    // until the window loses its pixels (pump forgets it then).
    w->m_renderer->set_keeps_pixels(true);
    return w;
}

// Computed afresh on each call, so drawing and mouse mapping both follow a resize without any
// cached state to update.
engine::Letterbox SdlWindow::letterbox() const {
    int pw = 0, ph = 0;
    SDL_GetRendererOutputSize(m_sdl.get(), &pw, &ph);
    return engine::fit_letterbox(m_view, pw, ph);
}

void SdlWindow::to_view(int wx, int wy, float& vx, float& vy) const {
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(m_window.get(), &ww, &wh);
    SDL_GetRendererOutputSize(m_sdl.get(), &pw, &ph);
    const engine::Letterbox box = letterbox();
    // Mouse positions come in window points while the letterbox is in output pixels. On a hi-DPI
    // screen with 400 points across 800 pixels, sx is 2 and a click at 100 becomes pixel 200
    // before the box maps it. A zero window size falls back to a factor of 1 instead of dividing
    // by zero.
    const double sx = ww > 0 ? static_cast<double>(pw) / ww : 1;
    const double sy = wh > 0 ? static_cast<double>(ph) / wh : 1;
    vx = static_cast<float>(box.to_view_x(wx * sx));
    vy = static_cast<float>(box.to_view_y(wy * sy));
}

bool SdlWindow::pump(engine::Runtime& rt) {
    SDL_Event ev;
    bool running = true;
    while (SDL_PollEvent(&ev)) {
        float vx = 0, vy = 0;
        switch (ev.type) {
            case SDL_QUIT:
                running = false;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (ev.button.button != SDL_BUTTON_LEFT) break;
                to_view(ev.button.x, ev.button.y, vx, vy);
                m_mouse_down = true;
                rt.press(vx, vy);
                break;
            case SDL_MOUSEMOTION:
                if (!m_mouse_down) break;
                to_view(ev.motion.x, ev.motion.y, vx, vy);
                rt.move(vx, vy);
                break;
            case SDL_MOUSEBUTTONUP:
                if (ev.button.button != SDL_BUTTON_LEFT || !m_mouse_down) break;
                to_view(ev.button.x, ev.button.y, vx, vy);
                m_mouse_down = false;
                rt.release(vx, vy);
                break;
            case SDL_KEYDOWN: {
                engine::InputEvent in;
                in.kind = engine::InputEvent::Kind::key;
                switch (ev.key.keysym.sym) {
                    case SDLK_ESCAPE:
                    case SDLK_AC_BACK:
                        in.key.key = engine::Key::back;
                        break;
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER:
                        in.key.key = engine::Key::enter;
                        break;
                    case SDLK_BACKSPACE:
                        in.key.key = engine::Key::backspace;
                        break;
                    case SDLK_UP:
                        in.key.key = engine::Key::up;
                        break;
                    case SDLK_DOWN:
                        in.key.key = engine::Key::down;
                        break;
                    case SDLK_LEFT:
                        in.key.key = engine::Key::left;
                        break;
                    case SDLK_RIGHT:
                        in.key.key = engine::Key::right;
                        break;
                    default:
                        // Digits place colours, except while a name is typed: then they are
                        // letters of it and arrive as text.
                        if (ev.key.keysym.sym < SDLK_1 || ev.key.keysym.sym > SDLK_9 ||
                            SDL_IsTextInputActive())
                            continue;
                        in.key.key = engine::Key::digit;
                        in.key.digit = ev.key.keysym.sym - SDLK_0;
                        break;
                }
                rt.push_input(std::move(in));
                break;
            }
            case SDL_MOUSEWHEEL: {
                // A notch is 40 view units; positive y turns away from the player, up.
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                to_view(mx, my, vx, vy);
                const float flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                rt.wheel(vx, vy, flip * 40.0f * static_cast<float>(ev.wheel.x),
                         flip * -40.0f * static_cast<float>(ev.wheel.y));
                break;
            }
            case SDL_TEXTINPUT: {
                engine::InputEvent in;
                in.kind = engine::InputEvent::Kind::text;
                in.text = ev.text.text;
                rt.push_input(std::move(in));
                break;
            }
            case SDL_APP_WILLENTERBACKGROUND:
            case SDL_APP_DIDENTERBACKGROUND:
                rt.set_paused(true);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                rt.set_paused(false);
                break;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED) rt.set_paused(true);
                if (ev.window.event == SDL_WINDOWEVENT_RESTORED) rt.set_paused(false);
                if (repaints(ev.window.event)) lose_pixels();
                break;
            case SDL_DISPLAYEVENT:
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                lose_pixels();
                break;
            default:
                break;
        }
    }
    return running;
}

void SdlWindow::lose_pixels() {
    m_lost_pixels = true;
    m_renderer->forget_last_frame();
}

void SdlWindow::present(const engine::DrawList& list, const engine::ImageBank& images) {
    m_renderer->render(list, images, letterbox(), m_view);
    SDL_RenderPresent(m_sdl.get());
}

void DesktopSystem::open_url(const std::string& url) {
    // Only web addresses leave the game; anything else could start a local program.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        std::fprintf(stderr, "SYS: refusing to open '%s': not a web address\n", url.c_str());
        return;
    }
    if (SDL_OpenURL(url.c_str()) != 0)
        std::fprintf(stderr, "SYS: cannot open %s: %s\n", url.c_str(), SDL_GetError());
}

}  // namespace tavrik::platform
