// The scrolling both boards share: drags, flicks, the wheel and bringing the latest row into view.
#include "game/board_scroll.h"

#include <algorithm>
#include <cmath>

#include "engine/easing.h"
#include "engine/runtime.h"
#include "game/controller.h"

namespace tavrik::game {

namespace {
// A drag counts once the finger has moved this far, after this many frames.
constexpr float k_drag_threshold = 3;
constexpr int k_drag_frames = 2;
// A hold of at most this many frames is a flick; a flick moves the board when the finger
// travelled more than k_flick_distance.
constexpr int k_flick_frames = 20;
constexpr float k_flick_distance = 30;
constexpr float k_pull = 10;  // how far the board can be pulled above its rest
// The room above the latest row while its side plays, and once it has finished.
constexpr double k_room_playing = 1.5;
constexpr double k_room_finished = 0.5;
}  // namespace

ScrollingBoard::ScrollingBoard(const char* name, GameController& game, float left)
    : Element(name), m_game(game), m_left(left) {}

void ScrollingBoard::rest_here() {
    originalY = y;
    oldY = y;
    targetY = y;
    visibleView = m_game.layout().visibleView();
}

float ScrollingBoard::top_end(double o) const {
    const double rows_and_room = rows() + o;
    return originalY + static_cast<float>(rows_and_room) * m_game.layout().guessSpace - visibleView;
}

float ScrollingBoard::rows_height(double o) const {
    return static_cast<float>((rows() + o) * m_game.layout().guessSpace);
}

int ScrollingBoard::scroll_to_top(double o) {
    const float target = top_end(o);
    // y below the target is the same point as y < topWoodYPos + the rows' height.
    if (rows_height(o) > visibleView && y < target) {
        stop_drag_state();
        start_move(target);
        return 1;
    }
    return 0;
}

void ScrollingBoard::start_move(float target) {
    oldY = y;
    targetY = target;
    m_move.start(engine::k_step_slide);
}

void ScrollingBoard::stop_drag_state() {
    boardPressed = 0;
    boardPressedTime = 0;
    moveDistance = 0;
}

bool ScrollingBoard::in_touch_area(const engine::Touch& t) const {
    const GameLayout& L = m_game.layout();
    if (t.x < m_left || t.x > m_left + L.W) return false;
    if (t.y < L.topWoodYPos + L.guessSpace || t.y > L.bottomWoodYPos) return false;
    return t.y <= y && t.y >= y - static_cast<float>(m_touch_rows) * L.guessSpace;
}

void ScrollingBoard::drag() {
    const core::Session& s = m_game.session();
    if (!rt().touch_down() || s.pressed == 1 || s.game_clickable == 0) return;
    const engine::Touch& t = rt().touch();
    if (!in_touch_area(t)) return;
    if (boardPressed == 0) {
        boardPressed = 1;
        boardPressedTime = 0;
        oldMouseY = t.y;
        moveDistance = 0;
        if (m_move.running()) {
            m_move.stop();
            oldY = y;
        }
        return;
    }
    moveDistance = t.y - oldMouseY;
    ++boardPressedTime;
    if (std::fabs(moveDistance) <= k_drag_threshold || boardPressedTime <= k_drag_frames) return;
    if (rows_height(k_room_playing) < visibleView) {
        // Everything fits: the board gives a little when pulled up and stays at rest while
        // the finger is below where it went down.
        y = moveDistance < 0 ? std::clamp(oldY + moveDistance, originalY - k_pull, originalY)
                             : originalY;
    } else {
        y = std::clamp(oldY + moveDistance, originalY - k_pull, top_end(k_room_playing));
    }
}

void ScrollingBoard::on_step() {
    drag();
    if (!m_move.running()) return;
    m_move.step();
    y = oldY + static_cast<float>(engine::deceleration(m_move.t())) * (targetY - oldY);
    if (!m_move.running()) {
        y = targetY;
        oldY = y;
    }
}

void ScrollingBoard::on_global_release(const engine::Touch& t) {
    // A release while the board moves by itself leaves that movement alone: taking y as its
    // new start would make it jump ahead.
    if (!m_move.running()) oldY = y;
    if (boardPressed == 0) return;
    const int held = boardPressedTime;
    stop_drag_state();
    if (y < originalY) {
        start_move(originalY);
        return;
    }
    if (held > k_flick_frames) return;  // a slow drag leaves the board where it is
    if (rows_height(k_room_playing) <= visibleView) return;
    if (t.y > oldMouseY + k_flick_distance)
        start_move(top_end(side_finished() ? k_room_finished : k_room_playing));
    else if (t.y < oldMouseY - k_flick_distance)
        start_move(originalY);
}

void ScrollingBoard::on_wheel(const engine::Wheel& wheel) {
    const core::Session& s = m_game.session();
    const GameLayout& L = m_game.layout();
    if (s.pressed == 1 || s.game_clickable == 0 || boardPressed == 1) return;
    if (wheel.x < m_left || wheel.x > m_left + L.W || wheel.y < L.topWoodYPos ||
        wheel.y > L.bottomWoodYPos)
        return;
    if (rows_height(k_room_playing) <= visibleView) return;
    m_move.stop();
    // Scrolling down shows what lies below, the older rows, as a finger drawn up does.
    y = std::clamp(y - wheel.dy, originalY, top_end(k_room_playing));
    oldY = y;
}

}  // namespace tavrik::game
