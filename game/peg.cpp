// Pegs and holes: the tray, taps and drags into the current row, moves, swaps and take-outs.
#include "game/peg.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "art/peg_art.h"
#include "engine/easing.h"
#include "engine/path.h"
#include "engine/runtime.h"
#include "game/board.h"
#include "game/controller.h"
#include "game/rules.h"
#include "ui/button.h"
#include "ui/sound.h"

namespace tavrik::game {

namespace {
constexpr float k_flight_speed = 60;  // units a frame at a speed factor of 1
constexpr int k_first_check = 1;      // frames from a flight's start to its first arrival check
constexpr int k_next_check = 10;      // frames between later checks
constexpr float k_tap_move = 81;      // squared distance: a tap moves less than 9 units
constexpr int k_tap_frames = 10;      // or is held for fewer frames
constexpr int k_follow_after = 10;    // a held peg follows the finger after this many frames
constexpr float k_held_growth = 0.1f;

core::Pegs& row_cells(core::Session& s, int row) {
    return s.own.guesses[static_cast<std::size_t>(std::clamp(row, 0, core::k_max_rows - 1))];
}

bool valid_cell(const core::Session& s, int row, int i) {
    return row >= 0 && row < core::k_max_rows && row < s.maxGuess && i >= 0 && i < s.colorNum;
}
}  // namespace

// --- big_hole

BigHole::BigHole(GameController& game, int row_, int index_)
    : Element(names::hole), row(row_), index(index_), m_game(game) {
    depth = depth::hole + static_cast<float>(index) * depth::spread;
}

void BigHole::on_create() {
    const GameLayout& L = m_game.layout();
    set_hit_rect(k_hole_touch_size * L.s, k_hole_touch_size * L.s, false);
    if (row >= 0) {
        m_home_x = x + L.W;
        set_timer(0, 1);
    } else {
        m_home_x = x;
    }
}

void BigHole::on_timer(int) {
    m_slide.start(engine::k_step_slide);
}

void BigHole::on_step() {
    if (row < 0) return;
    if (m_game.board) y = m_game.board->row_y(row);
    if (!m_slide.running()) return;
    m_slide.step();
    const float W = m_game.layout().W;
    x = m_slide.running() ? m_home_x - W + W * static_cast<float>(engine::deceleration(m_slide.t()))
                          : m_home_x;
}

bool BigHole::overlaps(float px, float py, float half) const {
    const float h = k_hole_touch_size * m_game.layout().s / 2;
    return std::fabs(px - x) < half + h && std::fabs(py - y) < half + h;
}

void BigHole::on_draw(engine::DrawList& dl) {
    if (row < 0) return;  // the bottom frame draws the tray's holes
    dl.image(m_game.gs().art.hole, x, y, m_game.layout().get_peg_scale());
}

// --- peg

Peg::Peg(GameController& game, int color_, int grow_delay)
    : Element(names::peg), color(color_), index(color_), m_game(game), m_grow_wait(grow_delay) {}

void Peg::on_create() {
    m_full_scale = m_game.layout().get_peg_scale();
    originalX = x;
    originalY = y;
    oldScale = m_full_scale;
    set_hit_circle(art::k_peg_image_size * 0.43f);
    if (m_grow_wait >= 0) {
        scale = 0;
        set_timer(k_grow, std::max(m_grow_wait, 1));
    } else {
        scale = m_full_scale;
    }
    set_layer();
}

float Peg::size() const {
    return scale * static_cast<float>(art::k_peg_image_size);
}

void Peg::set_layer() {
    if (pressed)
        depth = depth::held_peg;
    else if (m_task != Task::none)
        depth = depth::flying_peg + static_cast<float>(color) * depth::spread;
    else if (in_row())
        depth = depth::row_peg + static_cast<float>(index) * depth::spread;
    else
        depth = depth::tray_peg + static_cast<float>(color) * depth::spread;
}

float Peg::row_hold_y() const {
    return m_game.board ? m_game.board->row_y(guessNum) : y;
}

void Peg::on_timer(int n) {
    if (n == k_grow) {
        m_grow_wait = -1;
        m_grow.start(engine::k_step_slide);
    } else if (n == k_arrival) {
        if (flying())
            set_timer(k_arrival, k_next_check);
        else
            finish_task();
    }
}

void Peg::on_step() {
    // The touch area is the whole of the peg's place: a hole's width in the row, the tray
    // hole's spacing and a finger's height in the tray, so neighbours never share a touch.
    const GameLayout& L = m_game.layout();
    if (in_row())
        set_hit_rect(L.pegSpace - 1, L.guessSpace - 2, false);
    else
        set_hit_rect(L.bottomPegSpace - 1, std::max(L.bottomPegSpace, ui::k_min_touch * L.s),
                     false);
    if (m_grow.running()) {
        m_grow.step();
        scale = m_full_scale * static_cast<float>(engine::deceleration(m_grow.t()));
    }
    if (pressed) {
        ++pressedTime;
        const engine::Touch& t = rt().touch();
        if (pressedTime > k_follow_after) {
            x = t.x;
            y = t.y;
        }
        if (moveBoard == 0 && t.view_y < m_game.layout().centerY) {
            moveBoard = 1;
            m_game.scroll_board_to_top();
        }
    } else if (in_row() && m_task == Task::none) {
        y = row_hold_y();  // rides on the board
    }
}

void Peg::on_press(const engine::Touch&) {
    core::Session& s = m_game.session();
    if (s.game_clickable == 0 || !m_game.playable()) return;
    // A peg on its way somewhere, or still growing into the tray, can't be taken hold of.
    if (busy() || !grown()) return;
    if (in_row() && m_game.rowLocked) return;
    ui::play_sound(rt(), engine::Sound::click);
    if (s.pressed == 1) return;  // another peg is held
    pressed = 1;
    s.pressed = 1;
    pressedTime = 0;
    oldX = x;
    oldY = y;
    oldScale = scale;
    scale = m_full_scale + k_held_growth;
    set_layer();
}

void Peg::on_global_release(const engine::Touch&) {
    if (grown()) scale = m_full_scale;
    moveBoard = 0;
    if (pressed == 0) return;
    core::Session& s = m_game.session();
    if (s.game_clickable == 0) return;  // stays held until a release with no dialog open
    if (!m_game.playable()) {
        // The game ended while the peg was held: it goes back where it was, unchanged.
        pressed = 0;
        s.pressed = 0;
        x = oldX;
        y = oldY;
        set_layer();
        return;
    }
    release_held();
}

void Peg::release_held() {
    core::Session& s = m_game.session();
    const float dx = x - oldX, dy = y - oldY;
    const bool tap = dx * dx + dy * dy < k_tap_move || pressedTime < k_tap_frames;
    pressed = 0;
    s.pressed = 0;
    set_layer();
    if (in_row() && (m_game.rowLocked || guessNum != s.own.rows)) {
        back_to_own_hole();  // a submitted row no longer changes
        return;
    }

    // The hole under the peg: the nearest one whose touch area the peg overlaps.
    const float half = size() / 2;
    BigHole* hole = nullptr;
    float best = std::numeric_limits<float>::max();
    for (BigHole* h : rt().find_all<BigHole>()) {
        if (h->row >= 0 && h->row != s.own.rows) continue;
        if (!h->overlaps(x, y, half)) continue;
        const float d = (h->x - x) * (h->x - x) + (h->y - y) * (h->y - y);
        if (d < best) {
            best = d;
            hole = h;
        }
    }
    HoleUnder under = HoleUnder::none;
    if (hole && hole->row < 0) {
        under = HoleUnder::tray;
    } else if (hole && valid_cell(s, s.own.rows, hole->index)) {
        under = row_cells(s, s.own.rows)[static_cast<std::size_t>(hole->index)] == -1
                    ? HoleUnder::row_empty
                    : HoleUnder::row_taken;
    }

    // Another peg overlapping this one, looked at only over a taken hole: the nearest row peg
    // that sits in its hole, else any tray peg.
    OtherPeg other = OtherPeg::none;
    Peg* partner = nullptr;
    if (under == HoleUnder::row_taken && in_row()) {
        float best_row = std::numeric_limits<float>::max();
        for (Peg* p : rt().find_all<Peg>()) {
            if (p == this) continue;
            const float reach = (size() + p->size()) / 2;
            if (std::fabs(p->x - x) >= reach || std::fabs(p->y - y) >= reach) continue;
            if (p->in_row() && p->guessNum == s.own.rows && !p->busy() && p->pressed == 0) {
                const float d = (p->x - x) * (p->x - x) + (p->y - y) * (p->y - y);
                if (d < best_row) {
                    best_row = d;
                    partner = p;
                }
            } else if (p->guessNum < 0 && other == OtherPeg::none) {
                other = OtherPeg::tray;
            }
        }
        if (partner) other = OtherPeg::row;
    }

    switch (decide_release(in_row() ? PegRole::row : PegRole::tray, under, other, tap)) {
        case ReleaseAction::send_to_first_empty:
            send_to_first_empty();
            break;
        case ReleaseAction::return_to_tray:
            return_to_tray();
            break;
        case ReleaseAction::take_out:
            take_out();
            break;
        case ReleaseAction::move_to_hole:
            move_to(hole->index);
            break;
        case ReleaseAction::place_in_hole:
            place_in(hole->index);
            break;
        case ReleaseAction::swap:
            swap_with(*partner);
            break;
        case ReleaseAction::back_to_own_hole:
            back_to_own_hole();
            break;
    }
}

bool Peg::place_from_key() {
    core::Session& s = m_game.session();
    if (s.game_clickable == 0 || !m_game.playable() || s.pressed == 1) return false;
    if (!in_tray() || busy() || !grown() || pressed == 1) return false;
    if (!valid_cell(s, s.own.rows, get_empty_hole_index(s, s.own.rows))) return false;
    ui::play_sound(rt(), engine::Sound::click);
    send_to_first_empty();
    return true;
}

bool Peg::take_out_from_key() {
    core::Session& s = m_game.session();
    if (s.game_clickable == 0 || !m_game.playable() || s.pressed == 1) return false;
    if (!in_row() || guessNum != s.own.rows || m_game.rowLocked || busy() || pressed == 1)
        return false;
    ui::play_sound(rt(), engine::Sound::click);
    take_out();
    return true;
}

void Peg::send_to_first_empty() {
    core::Session& s = m_game.session();
    const int i = get_empty_hole_index(s, s.own.rows);
    if (!valid_cell(s, s.own.rows, i)) {
        // The row is full: the peg stays in the tray (back in its place if the finger moved it).
        if (x != originalX || y != originalY) return_to_tray();
        return;
    }
    place_in(i);
    m_game.scroll_board_to_top();
}

void Peg::place_in(int hole_index) {
    const GameLayout& L = m_game.layout();
    targetXIndex = hole_index;
    targetX = L.hole_x(hole_index);
    targetY = m_game.row_target_y();
    jump_to_row(x, y, targetX, targetY);
    new_guess();
    start_task(Task::land_in_row);
}

void Peg::new_guess() {
    core::Session& s = m_game.session();
    row_cells(s, s.own.rows)[static_cast<std::size_t>(targetXIndex)] = -2;
    s.submitReady = 0;
    rt().create<Peg>(originalX, originalY, m_game, color, -1);
}

void Peg::move_to(int hole_index) {
    core::Session& s = m_game.session();
    const GameLayout& L = m_game.layout();
    core::Pegs& cells = row_cells(s, guessNum);
    cells[static_cast<std::size_t>(index)] = -1;
    cells[static_cast<std::size_t>(hole_index)] = color;
    s.submitReady = 0;  // a hole has emptied; the row can't be full
    targetXIndex = hole_index;
    targetX = L.hole_x(hole_index);
    targetY = m_game.row_target_y();
    jump_to_row(x, y, targetX, targetY);
    start_task(Task::arrive_in_hole);
}

void Peg::swap_with(Peg& other) {
    core::Session& s = m_game.session();
    const GameLayout& L = m_game.layout();
    core::Pegs& cells = row_cells(s, guessNum);
    const int mine = index, theirs = other.index;
    cells[static_cast<std::size_t>(theirs)] = color;
    cells[static_cast<std::size_t>(mine)] = other.color;
    targetXIndex = theirs;
    targetX = other.x;
    targetY = other.y;
    jump_to_row(x, y, other.x, other.y);
    other.targetXIndex = mine;
    other.targetX = L.hole_x(mine);
    other.targetY = other.y;
    other.swap_color(other.x, other.y, other.targetX, other.targetY);
    index = theirs;
    other.index = mine;
    start_task(Task::arrive_swap);
    other.start_task(Task::arrive_swap);
}

void Peg::take_out() {
    core::Session& s = m_game.session();
    if (in_row() && valid_cell(s, guessNum, index)) {
        row_cells(s, guessNum)[static_cast<std::size_t>(index)] = -1;
        s.submitReady = 0;  // a hole has emptied; the row can't be full
    }
    jump_to_row(x, y, originalX, originalY);
    start_task(Task::taken_out);
}

void Peg::return_to_tray() {
    jump_to_row(x, y, originalX, originalY);
    start_task(Task::back_to_tray);
}

void Peg::back_to_own_hole() {
    targetXIndex = index;
    targetX = m_game.layout().hole_x(index);
    targetY = row_hold_y();
    jump_to_row(x, y, targetX, targetY);
    start_task(Task::arrive_in_hole);
}

void Peg::jump_to_row(float x1, float y1, float x2, float y2) {
    x = x1;
    y = y1;
    fly(engine::Path::straight(x1, y1, x2, y2, 1.0f, 0.6f), k_flight_speed);
}

void Peg::swap_color(float x1, float y1, float x2, float y2) {
    const float lift = 50 * m_game.layout().s;
    x = x1;
    y = y1;
    fly(engine::Path({{x1, y1, 0.6f}, {(x1 + x2) / 2, (y1 + y2) / 2 - lift, 0.4f}, {x2, y2, 0.2f}},
                     true),
        k_flight_speed);
}

void Peg::start_task(Task task) {
    m_task = task;
    set_timer(k_arrival, k_first_check);
    set_layer();
}

void Peg::finish_task() {
    core::Session& s = m_game.session();
    const Task task = m_task;
    m_task = Task::none;
    switch (task) {
        case Task::land_in_row:
            if (!valid_cell(s, s.own.rows, targetXIndex)) {
                destroy();  // the row went away under it; nothing to land in
                return;
            }
            row_cells(s, s.own.rows)[static_cast<std::size_t>(targetXIndex)] = color;
            index = targetXIndex;
            guessNum = s.own.rows;
            y = row_hold_y();
            break;
        case Task::arrive_in_hole:
        case Task::arrive_swap:
            index = targetXIndex;
            break;
        case Task::taken_out:
            destroy();
            break;
        case Task::back_to_tray:
        case Task::none:
            break;
    }
    set_layer();
    // A swap keeps a full row full; everything else looks at the row again.
    if (task != Task::arrive_swap && !m_game.rowLocked) check_holes(s, s.own.rows);
}

void Peg::on_destroy() {
    if (pressed) m_game.session().pressed = 0;
}

void Peg::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const GameState& g = m_game.gs();
    if (pressed) {
        // Lifted off the board: a soft shadow falls below and to the right.
        const float r = size() * 0.42f;
        dl.shaded_circle(x + r * 0.25f, y + r * 0.45f, r * 1.1f, engine::Color{0, 0, 0, 90},
                         engine::Color{0, 0, 0, 0});
    }
    dl.image(g.art.peg_image(color, g.settings.colorBlind == 1), x, y, scale);
}

}  // namespace tavrik::game
