// The shared screen frame.
#include "screens/frame.h"

#include <algorithm>
#include <string>

#include "engine/easing.h"
#include "rewards/counters.h"
#include "screens/navigation.h"
#include "state/game_state.h"
#include "ui/button.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::screens {

using engine::Color;

namespace {}  // namespace

// Builds and draws the parts that screens have in common, and holds the check that tells whether
// input is open. Vertical position is handed along a chain: the header bar computes its own y
// while it slides, the coin counter follows the bar, and the add button copies the counter's y.
// The back button and the back key each look up a route by the name of the current screen, through
// separate lookups, so the two may lead to different places. Sizes are multiplied by the screen
// scale, which the add functions pass on to the buttons.
bool input_open(const engine::Runtime& rt) {
    return rt.state<GameState>().session.game_clickable == 1;
}

void Backdrop::on_draw(engine::DrawList& dl) {
    const auto& m = rt().metrics();
    const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
    dl.gradient_rect(0, 0, W, H, 0, Color{74, 44, 26, 255}, Color{34, 20, 12, 255});
    // Faint planks, so the wood reads as wood.
    for (float y = 90; y < H; y += 180) dl.rect(0, y, W, 2, 0, Color{0, 0, 0, 40});
}

Bar::Bar(Edge edge, bool slide)
    : Element(edge == Edge::top ? "gamelist_top_wood" : "generic_bottom_board"),
      m_edge(edge),
      m_t(slide ? 0 : 1) {
    // Smaller depths are in front: the bar covers the backdrop at 10000 and lies under the buttons
    // at -60.
    depth = -40;
}

void Bar::on_create() {
    const auto& m = rt().metrics();
    const float s = screen_scale(rt());
    const float H = static_cast<float>(m.height);
    x = static_cast<float>(m.centerX);
    // y is the bar's centre. At scale 1 in a view 1920 high, the header travels from -150 to 150
    // and the footer from 2070 to 1770.
    m_rest = m_edge == Edge::top ? k_bar_rest * s : H - k_bar_rest * s;
    m_from = m_edge == Edge::top ? -k_bar_h * s : H + k_bar_h * s;
    y = m_t >= 1 ? m_rest : m_from;
}

void Bar::on_step() {
    if (m_t >= 1) return;
    // The clamp to 1 ends the slide: from then on this method returns at once and sliding() is
    // false.
    m_t = std::min(1.0, m_t + engine::k_step_slide);
    y = m_from + static_cast<float>(engine::overshoot(m_t)) * (m_rest - m_from);
}

void Bar::on_draw(engine::DrawList& dl) {
    const float s = screen_scale(rt());
    const float W = static_cast<float>(rt().metrics().width);
    const float h = k_bar_h * s;
    // The header reaches up past the screen's top, the footer down past its bottom, so a
    // bar that overshoots never shows a gap.
    const float top = m_edge == Edge::top ? y - h / 2 - 400 : y - h / 2;
    // At scale 1 a resting header is drawn from -325 to 225, so its visible part ends 75 below its
    // centre.
    const float height = h + 400;
    dl.shadow(0, top + (m_edge == Edge::top ? 6 : -6), W, height, 0, 16 * s, Color{0, 0, 0, 140});
    dl.gradient_rect(0, top, W, height, 0, Color{150, 98, 54, 255}, Color{104, 64, 32, 255});
    const float edge_y = m_edge == Edge::top ? y + h / 2 - 6 * s : y - h / 2;
    dl.rect(0, edge_y, W, 6 * s, 0, Color{60, 34, 16, 255});
}

BackButton::BackButton(float base_scale, int pop_in_delay)
    : ScreenButton("back_button", Options{base_scale, pop_in_delay}) {
    set_hit_rect(k_back_size, k_back_size);
    depth = -60;
}

void BackButton::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const float r = 40 * scale;
    dl.circle(x + 3 * scale, y + 4 * scale, r, Color{0, 0, 0, 110});
    dl.shaded_circle(x, y, r, held() ? Color{230, 170, 60, 255} : Color{255, 205, 90, 255},
                     Color{190, 120, 30, 255});
    // A left-pointing arrow.
    const float a = 20 * scale;
    // The head reaches 2 units past x, over the start of the shaft, so the two shapes join without
    // a seam.
    dl.polygon({x - a, y, x + 2, y - a, x + 2, y + a}, Color{90, 50, 20, 255});
    dl.rect(x, y - 8 * scale, a, 16 * scale, 2 * scale, Color{90, 50, 20, 255});
}

void BackButton::act() {
    // A screen without a route leaves the press without effect.
    if (auto route = back_button_route(rt().screen())) follow(rt(), *route);
}

AddButton::AddButton(float base_scale, const engine::Element& counter)
    : ScreenButton("add_button", Options{base_scale, -1, true}), m_counter(counter) {
    set_hit_rect(ui::k_min_touch, ui::k_min_touch);
    depth = -60;
}

void AddButton::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const float r = 24 * scale;
    dl.shaded_circle(x, y, r, Color{110, 210, 90, 255}, Color{40, 130, 40, 255});
    dl.rect(x - 12 * scale, y - 3 * scale, 24 * scale, 6 * scale, 2 * scale,
            Color{255, 255, 255, 255});
    dl.rect(x - 3 * scale, y - 12 * scale, 6 * scale, 24 * scale, 2 * scale,
            Color{255, 255, 255, 255});
}

void AddButton::update() {
    // Only y is copied, since the bar slides vertically. The counter is held by reference and must
    // live as long as this button.
    y = m_counter.y;
}

void AddButton::act() {
    ui::raise_message(rt(), std::string(ui::k_msg_coming_soon), ui::INFO_MESSAGE, -1);
}

void BackKey::on_key(const engine::KeyEvent& key) {
    if (key.key != engine::Key::back || !input_open(rt())) return;
    if (auto route = back_key_route(rt().screen())) follow(rt(), *route);
}

Bar* add_header(engine::Runtime& rt, bool slide) {
    // The bar comes first because the counter is placed from its y and then follows it.
    Bar* bar = rt.create<Bar>(0, 0, Bar::Edge::top, slide);
    const float s = screen_scale(rt);
    const float W = static_cast<float>(rt.metrics().width);
    auto* counter = rt.create<rewards::CoinCounter>(W - 230 * s, bar->y - 80 * s);
    counter->follow(bar);
    rt.create<AddButton>(W - 60 * s, counter->y, s, *counter);
    return bar;
}

Bar* add_footer(engine::Runtime& rt, bool slide) {
    return rt.create<Bar>(0, 0, Bar::Edge::bottom, slide);
}

void add_back(engine::Runtime& rt, int pop_in_delay) {
    const float s = screen_scale(rt);
    // The button sits at the height where the header comes to rest and does not follow the bar
    // while it slides.
    rt.create<BackButton>(70 * s, k_bar_rest * s, s, pop_in_delay);
    rt.create<BackKey>(0, 0);
}

void draw_screen_title(engine::DrawList& dl, const std::string& text, float x, float y,
                       float scale) {
    // Only the size is scaled here; the caller passes x and y already scaled.
    engine::TextCmd t;
    t.text = text;
    t.x = x;
    t.y = y;
    t.size = 54 * scale;
    t.color = Color{255, 255, 255, 255};
    t.bold = true;
    t.shadow = true;
    dl.add(t);
}

}  // namespace tavrik::screens
