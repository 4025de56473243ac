// SdlWindow: the desktop window, its GPU renderer and its events as runtime input.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/result.h"
#include "engine/present_gate.h"
#include "engine/runtime.h"
#include "platform/sdl/fonts.h"
#include "platform/sdl/renderer.h"
#include "platform/sdl/sdl_handles.h"

namespace tavrik::platform {

// A resizable portrait window showing the view letterboxed, sharp on hi-DPI screens (drawing
// happens at the drawable's pixel size, not the window's point size). The mouse stands in
// for the touch screen; Escape is the back key.
class SdlWindow final : public engine::Display {
public:
    // Needs SDL_INIT_VIDEO. `height_px` is the window's starting height in points; 0 picks
    // most of the screen's height.
    static Result<std::unique_ptr<SdlWindow>> open(const std::string& title,
                                                   const engine::ViewMetrics& view, Fonts* fonts,
                                                   int height_px = 0);

    // Turns pending events into runtime input and app pause state; false once the window
    // was asked to close.
    bool pump(engine::Runtime& rt);
    void present(const engine::DrawList& list, const engine::ImageBank& images) override;
    // True once since the window's pixels were lost or its size or display changed (an
    // expose, a resize, a move to another screen): the next frame must be presented even if
    // it draws what the last one drew.
    bool take_lost_pixels() { return std::exchange(m_lost_pixels, false); }

    void start_text_input() { SDL_StartTextInput(); }
    void stop_text_input() { SDL_StopTextInput(); }

private:
    SdlWindow() = default;
    engine::Letterbox letterbox() const;
    // The window shows stale or no pixels: the next frame is presented, and drawn whole.
    void lose_pixels();
    // Window points to view units.
    void to_view(int wx, int wy, float& vx, float& vy) const;

    engine::ViewMetrics m_view;
    WindowPtr m_window;
    RendererPtr m_sdl;
    std::unique_ptr<Renderer> m_renderer;
    bool m_mouse_down = false;
    bool m_lost_pixels = false;
};

// The desktop's System: the browser through SDL, the network assumed present unless the
// game was started offline, and a quit request the main loop picks up.
class DesktopSystem final : public engine::System {
public:
    explicit DesktopSystem(bool offline) : m_offline(offline) {}
    void start_text_input() override { SDL_StartTextInput(); }
    void stop_text_input() override { SDL_StopTextInput(); }
    void open_url(const std::string& url) override;
    bool network_connected() override { return !m_offline; }
    void quit() override { m_quit = true; }
    bool quit_requested() const { return m_quit; }
    void set_offline(bool offline) { m_offline = offline; }

private:
    bool m_offline;
    bool m_quit = false;
};

}  // namespace tavrik::platform
