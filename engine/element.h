// Element: one live thing on a screen, with the handlers the runtime calls each frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/async.h"
#include "engine/draw_list.h"
#include "engine/input.h"
#include "engine/path.h"

namespace tavrik::engine {

class Runtime;

// Elements are owned by the runtime (create them with Runtime::create). Handlers do nothing
// unless overridden. The position, depth and scale are plain fields: any handler may change
// them. A larger depth lies further back; the lowest depth is drawn last, on top.
class Element {
public:
    static constexpr int k_timers = 12;

    explicit Element(std::string name) : m_name(std::move(name)) { m_timers.fill(-1); }
    virtual ~Element() = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Called once, from Runtime::create, before create returns.
    virtual void on_create() {}
    // Every frame, after timers and input.
    virtual void on_step() {}
    // Timer n has counted down to zero (or run_timer(n) was called).
    virtual void on_timer(int /*n*/) {}
    // A touch went down or up over this element's hit area.
    virtual void on_press(const Touch&) {}
    virtual void on_release(const Touch&) {}
    // Any touch anywhere on the screen went down, moved or came up.
    virtual void on_global_press(const Touch&) {}
    virtual void on_global_move(const Touch&) {}
    virtual void on_global_release(const Touch&) {}
    virtual void on_key(const KeyEvent&) {}
    virtual void on_text(const std::string&) {}
    // Every live element hears a wheel turn; those it does not lie under let it pass.
    virtual void on_wheel(const Wheel&) {}
    // An outside result arrived; act only on kinds and paths this element recognises.
    virtual void on_async(const AsyncResult&) {}
    // The flight started with fly() has reached the end of its path.
    virtual void on_path_end() {}
    virtual void on_draw(DrawList&) {}
    // Closing actions. Run when the game removes the element, never when a screen change
    // discards it.
    virtual void on_destroy() {}

    // Whether a point in world units lies in the hit area. The default uses the shape set by
    // set_hit_rect or set_hit_circle, centred on (x, y); an element with neither is never hit.
    virtual bool hit(float px, float py) const;

    float x = 0;
    float y = 0;
    float depth = 0;
    float scale = 1;
    bool visible = true;

    const std::string& name() const { return m_name; }
    std::uint64_t id() const { return m_id; }
    bool alive() const { return m_alive; }
    Runtime& rt() const;

    // Timers count frames: set_timer(n, 10) runs on_timer(n) ten frames from now. A count
    // below 1 switches the timer off.
    void set_timer(int n, int frames);
    void clear_timer(int n) { set_timer(n, 0); }
    // Frames left on timer n, or -1 when it is off.
    int timer(int n) const;
    // Runs timer n now and switches it off.
    void run_timer(int n);

    // Removes this element: its closing actions run now; it leaves after the current pass.
    void destroy();

    void set_hit_rect(float w, float h, bool scaled = true);
    void set_hit_circle(float radius, bool scaled = true);
    void clear_hit() { m_hit = Hit{}; }
    // The hit area's width and height in world units as hit() uses them now (a circle's
    // diameter for both); 0 when the element has none. For layout checks.
    float hit_width() const;
    float hit_height() const;

    // Flies along a path at `speed` units a frame (times the path's speed factors); the
    // runtime moves the element after its step handler and calls on_path_end at the end.
    void fly(Path path, float speed);
    void stop_flying() { m_path.stop(); }
    bool flying() const { return m_path.active(); }

private:
    friend class Runtime;
    struct Hit {
        enum class Shape : std::uint8_t { none, rect, circle } shape = Shape::none;
        float w = 0, h = 0;
        bool scaled = true;
    };

    std::string m_name;
    Runtime* m_rt = nullptr;
    std::uint64_t m_id = 0;
    bool m_alive = true;
    std::array<std::int64_t, k_timers> m_timers{};  // frame each timer is due, -1 when off
    Hit m_hit;
    PathFollower m_path;
};

}  // namespace tavrik::engine
