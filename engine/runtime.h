// Runtime: the frame-stepped world of screens and elements, one thread, 60 frames a second.
#pragma once

#include <cassert>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/async.h"
#include "engine/draw_list.h"
#include "engine/element.h"
#include "engine/image_bank.h"
#include "engine/input.h"
#include "engine/services.h"
#include "engine/view.h"

namespace tavrik::engine {

inline constexpr int k_frames_per_second = 60;

// A frame runs, in this order: queued async results go to every element alive at that
// moment, due timers run, queued input is dispatched, every element steps, flights move.
// Elements created during a pass join the next pass; removed ones leave after it. A screen
// change asked for during a frame happens at its end.
class Runtime final : public AsyncSink {
public:
    // A screen's controller: creates the screen's elements.
    using ScreenFactory = std::function<void(Runtime&)>;

    // A view shows the part of the world whose top-left corner is (x, y); only one view is
    // visible at a time. Screens start with view 0 at (0, 0) and view 1 at (0, 0).
    struct View {
        float x = 0, y = 0;
    };
    static constexpr int k_views = 2;

    Runtime(ViewMetrics metrics, Services services);
    ~Runtime() override;
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // --- screens
    void add_screen(std::string name, ScreenFactory factory);
    bool has_screen(const std::string& name) const;
    // Outside a frame the change happens at once; inside one, at the frame's end. Leaving a
    // screen discards its elements without their closing actions.
    void goto_screen(const std::string& name);
    const std::string& screen() const { return m_screen; }

    // --- elements
    // Creates an element at (x, y), runs its on_create at once and returns it. Not allowed
    // while drawing.
    template <class T, class... Args>
    T* create(float x, float y, Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        adopt(std::move(owned), x, y);
        return raw;
    }
    // Runs the element's closing actions now; it stops receiving events at once and leaves
    // the element list after the current pass. Removing a removed element does nothing.
    void destroy(Element& element);
    // Removes every live element with this name, running their closing actions.
    void destroy_all(std::string_view name);

    // The first live element with this name (creation order), or nullptr.
    Element* find(std::string_view name) const;
    int count(std::string_view name) const;
    template <class T>
    T* find_first() const {
        for (const auto& e : m_elements)
            if (e->alive())
                if (auto* t = dynamic_cast<T*>(e.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> find_all() const {
        std::vector<T*> out;
        for (const auto& e : m_elements)
            if (e->alive())
                if (auto* t = dynamic_cast<T*>(e.get())) out.push_back(t);
        return out;
    }
    // Live elements in creation order.
    std::vector<Element*> live_elements() const;

    // --- frames
    void step_frame();
    // Builds the visible view's draw list: elements sorted by depth, deepest first.
    void draw(DrawList& out);
    // The same list, with who drew what: after each element's commands, the element and the
    // list's size then (for the layout checks, which judge each text against its own plate).
    void draw(DrawList& out, std::vector<std::pair<const Element*, std::size_t>>& ends);
    // Number of the frame in progress, or of the last one finished; 0 before the first.
    std::uint64_t frame() const { return m_frame; }

    // --- input (view units; dispatched at the next frame)
    void push_input(InputEvent event);
    void press(float view_x, float view_y);
    void move(float view_x, float view_y);
    void release(float view_x, float view_y);
    // A wheel turn over a point of the view, dx and dy in view units.
    void wheel(float view_x, float view_y, float dx, float dy);
    // Where the touch is now, in world units, and whether it is down.
    const Touch& touch() const { return m_touch; }
    bool touch_down() const { return m_touch_down; }

    // --- async results: safe from any thread
    void post(AsyncResult result) override;
    std::size_t pending_results() const;

    // --- views and metrics
    View& view(int index);
    const View& view(int index) const;
    void show_view(int index);
    int visible_view() const { return m_visible_view; }
    const ViewMetrics& metrics() const { return m_metrics; }
    void set_metrics(ViewMetrics metrics) { m_metrics = metrics; }

    // --- the app and the device
    void set_paused(bool paused) { m_paused = paused; }
    bool paused() const { return m_paused; }
    Services& services() { return m_services; }
    ImageBank& images() { return m_images; }
    const ImageBank& images() const { return m_images; }

    // The game's shared state, owned by the app; elements reach it through here.
    template <class T>
    void set_state(T* state) {
        m_state = state;
        m_state_type = &typeid(T);
    }
    template <class T>
    T& state() const {
        assert(m_state && m_state_type && *m_state_type == typeid(T) &&
               "Runtime::state<T>() with no state of that type: call set_state<T>() first");
        return *static_cast<T*>(m_state);
    }

private:
    enum class Pass { idle, async, timers, input, step, draw, screen };

    void adopt(std::unique_ptr<Element> element, float x, float y);
    void deliver_async();
    void run_timers();
    void dispatch_input();
    void dispatch_touch(Touch touch);
    void run_steps();
    void move_flights();
    void compact();
    void apply_screen_change();
    std::vector<Element*> by_depth(bool front_first) const;
    void draw_into(DrawList& out, std::vector<std::pair<const Element*, std::size_t>>* ends);

    ViewMetrics m_metrics;
    // Stand-ins for the services the owner did not give, one set per runtime, so that no
    // runtime sees what another asked of its device.
    NullAudio m_own_audio;
    ApproxTextMeasure m_own_text;
    RecordingSystem m_own_system;
    Services m_services;
    ImageBank m_images;
    std::vector<std::unique_ptr<Element>> m_elements;
    std::unordered_map<std::string, ScreenFactory> m_screens;
    std::string m_screen;
    std::string m_next_screen;
    bool m_screen_pending = false;
    std::uint64_t m_frame = 0;
    std::uint64_t m_next_id = 1;
    Pass m_pass = Pass::idle;
    bool m_dead = false;   // some element was removed since the last compaction
    int m_destroying = 0;  // closing actions running right now (they may nest)

    std::deque<InputEvent> m_input;
    Touch m_touch;
    bool m_touch_down = false;

    mutable std::mutex m_async_mutex;
    std::deque<AsyncResult> m_async;

    std::array<View, k_views> m_views{};
    int m_visible_view = 0;
    bool m_paused = false;

    void* m_state = nullptr;
    const std::type_info* m_state_type = nullptr;
};

}  // namespace tavrik::engine
