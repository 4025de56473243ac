// The runtime's frame: async delivery, timers, input, steps, flights, screen changes.
#include "engine/runtime.h"

#include <algorithm>
#include <cstdio>

namespace tavrik::engine {

namespace {
// A controller that opens another screen, which opens another, ... is a bug; this bounds it.
constexpr int k_max_chained_screens = 16;
}  // namespace

Runtime::Runtime(ViewMetrics metrics, Services services)
    : m_metrics(metrics), m_services(services) {
    // A service left null is pointed at this runtime's own member, so the pointers last as long as
    // the runtime. A copied runtime would point into the first one, which is one reason copying is
    // deleted.
    if (!m_services.audio) m_services.audio = &m_own_audio;
    if (!m_services.text) m_services.text = &m_own_text;
    if (!m_services.system) m_services.system = &m_own_system;
}

Runtime::~Runtime() = default;

// Adding a name a second time replaces its factory.
void Runtime::add_screen(std::string name, ScreenFactory factory) {
    m_screens[std::move(name)] = std::move(factory);
}

bool Runtime::has_screen(const std::string& name) const {
    return m_screens.count(name) != 0;
}

// Records the request and applies it at once only when no pass and no closing action is running.
// Otherwise the flag waits for step_frame(), deliver_async(), the outermost destroy() or the loop
// in apply_screen_change(). A later request overwrites an earlier one that is still waiting.
void Runtime::goto_screen(const std::string& name) {
    assert(m_pass != Pass::draw &&
           "goto_screen() while drawing: change screens in a step, "
           "timer, input or async handler");
    assert(has_screen(name) && "goto_screen() to a screen that was never added: add_screen()");
    m_next_screen = name;
    m_screen_pending = true;
    if (m_pass == Pass::idle && m_destroying == 0) apply_screen_change();
}

void Runtime::apply_screen_change() {
    for (int chain = 0; m_screen_pending && chain < k_max_chained_screens; ++chain) {
        // Cleared before the factory runs, so that a goto_screen() inside the factory sets it
        // again and the loop takes another round instead of recursing.
        m_screen_pending = false;
        auto it = m_screens.find(m_next_screen);
        // An unknown name leaves the present screen and its elements as they are; the request is
        // already cleared, so it is not tried again.
        if (it == m_screens.end()) {
            std::fprintf(stderr, "ENGINE: no screen named '%s'\n", m_next_screen.c_str());
            return;
        }
        // Discard without closing actions: leaving a screen is not removing its elements.
        for (auto& e : m_elements) e->m_alive = false;
        // The old screen's elements are freed here, and pointers kept to them dangle from now on.
        m_elements.clear();
        m_dead = false;
        m_views = {};
        m_visible_view = 0;
        m_screen = m_next_screen;
        const Pass outer = m_pass;
        // Any pass but idle makes goto_screen() and destroy() inside the factory put off their
        // screen change and tidying, so the factory is not pulled out from under itself.
        m_pass = Pass::screen;
        it->second(*this);
        m_pass = outer;
    }
    // Still pending after 16 rounds: the last request is dropped and the screen opened last stays.
    if (m_screen_pending) {
        std::fprintf(stderr, "ENGINE: more than %d screens opened each other in one frame\n",
                     k_max_chained_screens);
        m_screen_pending = false;
    }
}

void Runtime::adopt(std::unique_ptr<Element> element, float x, float y) {
    assert(m_pass != Pass::draw &&
           "Runtime::create() while drawing: create elements in a "
           "step, timer, input or async handler");
    // Id and position are set, and the element is in the list, before on_create() runs. The
    // handler can therefore read its own place, be found by name, and create further elements,
    // which get higher ids and come after it. The push may reallocate the list, which is why the
    // passes walk it by index; the elements themselves stay where they are.
    Element* e = element.get();
    e->m_rt = this;
    e->m_id = m_next_id++;
    e->x = x;
    e->y = y;
    m_elements.push_back(std::move(element));
    e->on_create();
}

void Runtime::destroy(Element& element) {
    if (!element.m_alive) return;
    // Marked dead before the closing actions run, so an element that destroys itself again from
    // on_destroy() returns at the check above instead of recursing.
    element.m_alive = false;
    m_dead = true;
    // Closing actions may remove further elements or change the screen; outside a frame the
    // list is tidied only once the outermost removal has returned, so no handler that is
    // still running loses its element.
    ++m_destroying;
    element.on_destroy();
    --m_destroying;
    // If A's closing actions remove B, the counter is still 1 when B's removal ends, so nothing is
    // freed until A's ends too. Outside a frame the element is freed here, and the caller's
    // reference must not be used afterwards.
    if (m_pass == Pass::idle && m_destroying == 0) {
        compact();
        if (m_screen_pending) apply_screen_change();
    }
}

void Runtime::destroy_all(std::string_view name) {
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        Element& e = *m_elements[i];
        if (e.m_alive && e.name() == name) destroy(e);
    }
}

Element* Runtime::find(std::string_view name) const {
    for (const auto& e : m_elements)
        if (e->m_alive && e->name() == name) return e.get();
    return nullptr;
}

int Runtime::count(std::string_view name) const {
    int n = 0;
    for (const auto& e : m_elements)
        if (e->m_alive && e->name() == name) ++n;
    return n;
}

// A snapshot of raw pointers: elements created later are not in it, and one destroyed while the
// caller walks it must be skipped by checking that it is alive, as dispatch_touch() does.
std::vector<Element*> Runtime::live_elements() const {
    std::vector<Element*> out;
    out.reserve(m_elements.size());
    for (const auto& e : m_elements)
        if (e->m_alive) out.push_back(e.get());
    return out;
}

// The frame number goes up first, so run_timers() compares due times with the frame now running.
// The passes leave dead elements in the list, which keeps their indexes valid; tidying and a
// pending screen change come after the last pass.
void Runtime::step_frame() {
    assert(m_pass == Pass::idle &&
           "step_frame() from inside a handler: frames are stepped "
           "by the app's loop only");
    ++m_frame;
    deliver_async();
    run_timers();
    dispatch_input();
    run_steps();
    move_flights();
    m_pass = Pass::idle;
    compact();
    if (m_screen_pending) apply_screen_change();
}

void Runtime::deliver_async() {
    std::deque<AsyncResult> batch;
    {
        // The lock covers only the swap, so handlers can call post() without deadlock. What they
        // post waits for the next frame.
        std::lock_guard lock(m_async_mutex);
        batch.swap(m_async);
    }
    m_pass = Pass::async;
    for (const AsyncResult& result : batch) {
        // Every element alive when the result is handed out gets it, in creation order;
        // elements created by a handler wait for the next result.
        const std::size_t n = m_elements.size();
        for (std::size_t i = 0; i < n && !m_screen_pending; ++i) {
            Element& e = *m_elements[i];
            if (e.m_alive) e.on_async(result);
        }
        // Here a screen change takes effect in the middle of a frame: if the second of three
        // results asks for it, the third goes to the new screen, and so do this frame's timers,
        // input, steps and flights.
        if (m_screen_pending) {
            // The screen that these results were meant for is going away; the rest go to
            // the next screen's elements.
            m_pass = Pass::idle;
            compact();
            apply_screen_change();
            m_pass = Pass::async;
        }
    }
}

void Runtime::run_timers() {
    m_pass = Pass::timers;
    const auto now = static_cast<std::int64_t>(m_frame);
    const std::size_t n = m_elements.size();
    for (std::size_t i = 0; i < n; ++i) {
        Element& e = *m_elements[i];
        // Checked again for every slot, because a handler may destroy its own element.
        for (int t = 0; t < Element::k_timers && e.m_alive; ++t) {
            auto& due = e.m_timers[static_cast<std::size_t>(t)];
            if (due >= 0 && due <= now) {
                // A negative due frame means the timer is off. It is switched off before the
                // handler runs, so the handler can set the same timer again without losing it.
                due = -1;
                e.on_timer(t);
            }
        }
    }
}

void Runtime::push_input(InputEvent event) {
    m_input.push_back(std::move(event));
}

// The zeros are the world position, which dispatch_touch() fills in from the view visible at
// dispatch, not at the time of the call.
void Runtime::press(float view_x, float view_y) {
    InputEvent ev;
    ev.touch = Touch{TouchType::press, 0, 0, view_x, view_y};
    push_input(std::move(ev));
}

void Runtime::move(float view_x, float view_y) {
    InputEvent ev;
    ev.touch = Touch{TouchType::move, 0, 0, view_x, view_y};
    push_input(std::move(ev));
}

void Runtime::release(float view_x, float view_y) {
    InputEvent ev;
    ev.touch = Touch{TouchType::release, 0, 0, view_x, view_y};
    push_input(std::move(ev));
}

void Runtime::wheel(float view_x, float view_y, float dx, float dy) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::wheel;
    ev.wheel = Wheel{0, 0, view_x, view_y, dx, dy};
    push_input(std::move(ev));
}

void Runtime::dispatch_input() {
    m_pass = Pass::input;
    std::deque<InputEvent> events;
    // Input pushed by a handler lands in the emptied queue and waits for the next frame. Events
    // left in the local queue when a screen change breaks the loop are dropped, unlike async
    // results.
    events.swap(m_input);
    for (InputEvent& ev : events) {
        if (m_screen_pending) break;  // the rest belongs to a screen that is going away
        // Taken anew for each event: an element created by one event's handler gets the next event
        // but not the rest of this one.
        const std::size_t n = m_elements.size();
        switch (ev.kind) {
            case InputEvent::Kind::touch:
                dispatch_touch(ev.touch);
                break;
            case InputEvent::Kind::key:
                for (std::size_t i = 0; i < n; ++i)
                    if (m_elements[i]->m_alive) m_elements[i]->on_key(ev.key);
                break;
            case InputEvent::Kind::text:
                for (std::size_t i = 0; i < n; ++i)
                    if (m_elements[i]->m_alive) m_elements[i]->on_text(ev.text);
                break;
            case InputEvent::Kind::wheel: {
                const View& v = m_views[static_cast<std::size_t>(m_visible_view)];
                ev.wheel.x = ev.wheel.view_x + v.x;
                ev.wheel.y = ev.wheel.view_y + v.y;
                for (std::size_t i = 0; i < n; ++i)
                    if (m_elements[i]->m_alive) m_elements[i]->on_wheel(ev.wheel);
                break;
            }
        }
    }
}

void Runtime::dispatch_touch(Touch touch) {
    // View units plus the view's corner give world units: with the view at (100, 0), a touch at
    // (20, 30) is at (120, 30) in the world.
    const View& v = m_views[static_cast<std::size_t>(m_visible_view)];
    touch.x = touch.view_x + v.x;
    touch.y = touch.view_y + v.y;
    // Stored before any handler runs, so touch() and touch_down() already agree with the event
    // being handled.
    m_touch = touch;
    if (touch.type == TouchType::press) m_touch_down = true;
    if (touch.type == TouchType::release) m_touch_down = false;

    // Elements under the point first, front to back, then everyone's global handler.
    if (touch.type != TouchType::move) {
        // Every live element under the point gets the event, not just the front one. The alive
        // check matters because a handler may destroy an element further back in this snapshot.
        for (Element* e : by_depth(true)) {
            if (!e->m_alive || !e->hit(touch.x, touch.y)) continue;
            if (touch.type == TouchType::press)
                e->on_press(touch);
            else
                e->on_release(touch);
        }
    }
    // Counted after the hit handlers, so an element created by on_press() still gets
    // on_global_press() for the same touch.
    const std::size_t n = m_elements.size();
    for (std::size_t i = 0; i < n; ++i) {
        Element& e = *m_elements[i];
        if (!e.m_alive) continue;
        switch (touch.type) {
            case TouchType::press:
                e.on_global_press(touch);
                break;
            case TouchType::move:
                e.on_global_move(touch);
                break;
            case TouchType::release:
                e.on_global_release(touch);
                break;
        }
    }
}

void Runtime::run_steps() {
    m_pass = Pass::step;
    // An element created during this pass first steps in the next frame, yet move_flights() below
    // already sees it in this one.
    const std::size_t n = m_elements.size();
    for (std::size_t i = 0; i < n; ++i) {
        Element& e = *m_elements[i];
        if (e.m_alive) e.on_step();
    }
}

void Runtime::move_flights() {
    const std::size_t n = m_elements.size();
    for (std::size_t i = 0; i < n; ++i) {
        Element& e = *m_elements[i];
        if (!e.m_alive || !e.m_path.active()) continue;
        if (!e.m_path.step(e.x, e.y)) e.on_path_end();
    }
}

// Erasing frees elements and shifts the ones behind them, so the pass loops must not call it
// midway. The flag saves the scan when nothing was removed.
void Runtime::compact() {
    if (!m_dead) return;
    std::erase_if(m_elements, [](const std::unique_ptr<Element>& e) { return !e->m_alive; });
    m_dead = false;
}

// A smaller depth is nearer the front. With ids 1, 2, 3 at depths 5, 0, 0, drawing goes 1, 2, 3
// and hit testing 3, 2, 1.
std::vector<Element*> Runtime::by_depth(bool front_first) const {
    std::vector<Element*> order = live_elements();
    // Ties keep creation order when drawing (later on top) and the reverse when hit testing,
    // so the element drawn on top is also the first one touched.
    if (front_first) {
        std::stable_sort(order.begin(), order.end(), [](const Element* a, const Element* b) {
            if (a->depth != b->depth) return a->depth < b->depth;
            return a->id() > b->id();
        });
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [](const Element* a, const Element* b) { return a->depth > b->depth; });
    }
    return order;
}

void Runtime::draw(DrawList& out) {
    draw_into(out, nullptr);
}

void Runtime::draw(DrawList& out, std::vector<std::pair<const Element*, std::size_t>>& ends) {
    ends.clear();
    draw_into(out, &ends);
}

void Runtime::draw_into(DrawList& out, std::vector<std::pair<const Element*, std::size_t>>* ends) {
    const Pass outer = m_pass;
    // Lets the asserts in adopt() and goto_screen() catch an on_draw() that changes the world.
    m_pass = Pass::draw;
    const View& v = m_views[static_cast<std::size_t>(m_visible_view)];
    out.clear();
    out.set_origin(v.x, v.y);
    for (Element* e : by_depth(false)) {
        if (!e->visible) continue;
        e->on_draw(out);
        // An element's own commands run from the previous entry's size up to this one: sizes 3, 3,
        // 7 mean the second drew nothing and the third drew commands 3 to 6. Hidden elements get
        // no entry.
        if (ends) ends->emplace_back(e, out.size());
    }
    out.set_origin(0, 0);
    m_pass = outer;
}

void Runtime::post(AsyncResult result) {
    std::lock_guard lock(m_async_mutex);
    m_async.push_back(std::move(result));
}

std::size_t Runtime::pending_results() const {
    std::lock_guard lock(m_async_mutex);
    return m_async.size();
}

Runtime::View& Runtime::view(int index) {
    assert(index >= 0 && index < k_views && "view index out of range: screens have views 0, 1");
    // The clamp covers builds where asserts are compiled out: index 5 then gives view 1 instead of
    // reading past the array.
    return m_views[static_cast<std::size_t>(std::clamp(index, 0, k_views - 1))];
}

const Runtime::View& Runtime::view(int index) const {
    assert(index >= 0 && index < k_views && "view index out of range: screens have views 0, 1");
    return m_views[static_cast<std::size_t>(std::clamp(index, 0, k_views - 1))];
}

void Runtime::show_view(int index) {
    m_visible_view = std::clamp(index, 0, k_views - 1);
}

}  // namespace tavrik::engine
