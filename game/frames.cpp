// The top and bottom frames, the code cover and the game clock.
#include "game/frames.h"

#include "core/game_types.h"
#include "engine/easing.h"
#include "engine/runtime.h"
#include "game/controller.h"
#include "game/peg.h"
#include "game/time_text.h"

namespace tavrik::game {

using engine::Color;

namespace {
constexpr float k_top_reach = 260;     // the top frame reaches this far above its y (x s)
constexpr float k_bottom_reach = 300;  // the bottom frame reaches this far below its y (x s)
constexpr float k_cover_speed = 2;     // units a frame of the cover's slide-away
constexpr float k_cover_gone = -50;    // the cover is off the screen at this y
}  // namespace

// --- top_board

TopBoard::TopBoard(GameController& game) : Element(names::top), m_game(game) {
    depth = depth::frame;
}

// Half a row's height: on_draw ends the wood and centres the shadow at this distance below y, so
// the edge moves with the frame during the slide.
float TopBoard::lower_edge() const {
    return 0.5f * m_game.layout().guessSpace;
}

// Registers the frame with the controller, since the cover and the clock read its y each step to
// follow it. The cover is made only for an unfinished game, so a finished one shows its code at
// once.
void TopBoard::on_create() {
    m_game.top = this;
    m_start = y;
    set_timer(0, 1);
    if (!m_game.finished()) {
        const GameLayout& L = m_game.layout();
        m_game.cover = rt().create<PegCover>(L.centerX, L.code_y(y), m_game);
    }
}

void TopBoard::on_timer(int) {
    m_slide.start(engine::k_step_slide);
}

// Blends from the creation y towards the rest position: with a start of -100, a rest of 100 and an
// eased value of 0.5, y is 0. When the slide ends, y takes the rest value itself, so no rounding
// is left over.
void TopBoard::on_step() {
    if (!m_slide.running()) return;
    m_slide.step();
    const float rest = m_game.layout().topWoodYPos;
    y = m_slide.running()
            ? m_start + static_cast<float>(engine::overshoot(m_slide.t())) * (rest - m_start)
            : rest;
}

void TopBoard::on_draw(engine::DrawList& dl) {
    const GameLayout& L = m_game.layout();
    const core::Session& s = m_game.session();
    const ArtContext art = m_game.art();
    const float bottom = y + lower_edge();
    // The frame's shadow falls on the rows below it.
    dl.shadow(0, bottom - 14 * L.s, L.W, 28 * L.s, 0, 22 * L.s, Color{0, 0, 0, 160});
    draw_frame_wood(dl, art.board, L.W, y - k_top_reach * L.s, bottom);
    // The code row: valleys and the code's pegs (the cover hides them while playing). A broken
    // code glows once it is shown.
    const float cy = L.code_y(y);
    if (s.showPuzzle == 1 && s.own.state == core::SideState::broken) {
        const float x0 = L.code_x(0) - L.bottomPegSpace * 0.7f,
                    x1 = L.code_x(L.colorNum - 1) + L.bottomPegSpace * 0.7f;
        dl.shadow(x0, cy - L.bottomPegSpace * 0.55f, x1 - x0, L.bottomPegSpace * 1.1f,
                  L.bottomPegSpace * 0.55f, 24 * L.s, Color{255, 214, 90, 170});
    }
    draw_valley(dl, art, L.code_x(0), L.bottomPegSpace, L.colorNum, cy);
    for (int i = 0; i < L.colorNum; ++i)
        dl.image(art.pegs.hole, L.code_x(i), cy, L.get_peg_scale());
    for (int i = 0; i < L.colorNum; ++i) {
        const int c = s.own.code_pegs[static_cast<std::size_t>(i)];
        if (c < 0 || c >= art::k_peg_colours) continue;
        dl.image(art.pegs.peg_image(c, art.colour_blind), L.code_x(i), cy, L.get_peg_scale());
    }
}

// --- bottom_board

BottomBoard::BottomBoard(GameController& game) : Element(names::bottom), m_game(game) {
    depth = depth::frame;
}

void BottomBoard::on_create() {
    m_game.bottom = this;
    m_start = y;
    set_timer(0, 1);
}

// Timer 0 starts the slide. Timer 1 is set by on_step when the slide ends, and builds the tray.
void BottomBoard::on_timer(int n) {
    if (n == 0)
        m_slide.start(engine::k_step_slide);
    else
        build_tray();
}

void BottomBoard::on_step() {
    if (!m_slide.running()) return;
    m_slide.step();
    const float rest = m_game.layout().bottomWoodYPos;
    if (m_slide.running()) {
        y = m_start + static_cast<float>(engine::deceleration(m_slide.t())) * (rest - m_start);
    } else {
        y = rest;
        set_timer(1, 1);  // the tray is built on the next frame
    }
}

// Holes and pegs are placed at the base position of a frame at rest, so this must wait until the
// slide is over. The flag keeps a second call from doubling the pegs.
void BottomBoard::build_tray() {
    if (m_tray_built) return;
    m_tray_built = true;
    const GameLayout& L = m_game.layout();
    engine::Runtime& r = rt();
    for (int i = 0; i < L.totalColor; ++i) {
        r.create<BigHole>(L.tray_x(i), L.base, m_game, -1, i);
        r.create<Peg>(L.tray_x(i), L.base, m_game, i, 1 + 5 * i);
    }
}

void BottomBoard::on_draw(engine::DrawList& dl) {
    const GameLayout& L = m_game.layout();
    const ArtContext art = m_game.art();
    dl.shadow(0, y - 14 * L.s, L.W, 28 * L.s, 0, 22 * L.s, Color{0, 0, 0, 160});
    draw_frame_wood(dl, art.board, L.W, y, y + k_bottom_reach * L.s);
    // The tray row travels with the frame. At rest y equals bottomWoodYPos, so ty equals L.base,
    // exactly where build_tray puts the pegs.
    const float ty = y + L.base - L.bottomWoodYPos;
    draw_valley(dl, art, L.tray_x(0), L.bottomPegSpace, L.totalColor, ty);
    for (int i = 0; i < L.totalColor; ++i)
        dl.image(art.pegs.hole, L.tray_x(i), ty, L.get_peg_scale());
}

// --- peg_cover

PegCover::PegCover(GameController& game) : Element(names::cover), m_game(game) {
    depth = depth::cover;
}

void PegCover::on_create() {}

// Only arms the timer: on_step moves the cover once the timer has fired and showPuzzle is no
// longer 0. A delay of 0 or less counts as 1.
void PegCover::slide_away(int delay) {
    set_timer(0, std::max(delay, 1));
}

void PegCover::on_timer(int) {
    m_sliding = true;
}

void PegCover::on_step() {
    const core::Session& s = m_game.session();
    if (s.showPuzzle == 0) {
        if (m_game.top) y = m_game.layout().code_y(m_game.top->y);
        return;
    }
    // From y = 100 the cover needs 75 steps of 2 units to reach -50, where it destroys itself.
    if (m_sliding) y -= k_cover_speed;
    if (y <= k_cover_gone) destroy();
}

void PegCover::on_destroy() {
    // Clears the pointer only if it still names this cover, so a newer cover registered in the
    // meantime is kept.
    if (m_game.cover == this) m_game.cover = nullptr;
}

void PegCover::on_draw(engine::DrawList& dl) {
    const ArtContext art = m_game.art();
    const float s = art.layout.s;
    dl.shadow(art.layout.code_x(0) - 30 * s, y - 20 * s,
              art.layout.code_x(art.layout.colorNum - 1) - art.layout.code_x(0) + 60 * s, 50 * s,
              25 * s, 10 * s, Color{0, 0, 0, 120});
    draw_cover(dl, art, y);
}

// --- timer

GameClock::GameClock(GameController& game) : Element(names::clock), m_game(game) {
    depth = depth::plate;
}

void GameClock::on_create() {
    set_timer(k_tick, k_tick_frames);
}

void GameClock::restart_game_clock(int frames) {
    set_timer(k_tick, frames);
}

void GameClock::on_timer(int) {
    core::Session& s = m_game.session();
    const GameState& g = m_game.gs();
    // A quit game never counts again, like a won or lost one.
    const bool over = core::is_finished(s.own.state);
    const bool expired =
        g.clock && core::has_expired(s.gameExpiry, core::get_epoch_time(*g.clock, 0));
    if (over || s.game_clickable == 0 || expired) return;  // stopped until restarted
    ++s.own.time;
    set_timer(k_tick, k_tick_frames);
}

void GameClock::on_step() {
    // Rides with the top frame: when that rests at topWoodYPos = 100, the clock sits at 25.
    if (m_game.top) y = m_game.top->y - 0.75f * m_game.layout().topWoodYPos;
}

void GameClock::on_draw(engine::DrawList& dl) {
    const float s = m_game.layout().s;
    // The plate's left end stays clear of the hint button at 150 x s: 205 x s from the left.
    draw_plate(dl, x - 15 * s, y, 200 * s, 50 * s);
    draw_clock_icon(dl, x - 93 * s, y, 17 * s);
    draw_plate_text(dl, clock_text(m_game.session().own.time), x, y, 30 * s);
}

}  // namespace tavrik::game
