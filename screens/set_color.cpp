// The code-setting screen: holes, tray, pegs, the random code and the confirmation.
#include "screens/set_color.h"

#include <algorithm>
#include <cmath>

#include "art/peg_art.h"
#include "core/game_types.h"
#include "engine/easing.h"
#include "screens/screen_frame.h"
#include "state/game_state.h"
#include "state/screen_state.h"
#include "ui/art.h"
#include "ui/badges.h"
#include "ui/button.h"
#include "ui/sound.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// SetPeg::on_draw() counts the elapsed spin back from this number, so a peg's spin must start at
// exactly this many frames for its colours to run in step.
constexpr int k_spin_frames = 90;
constexpr int k_grow_frames = 20;
// In view units, measured straight from press to release: a finger that wanders off and comes back
// within 10 units still counts as a tap.
constexpr float k_tap_slop = 10;
constexpr float k_flight_speed = 36;  // units a frame

// `set_big_hole`: code hole i, drawn in its valley.
class SetBigHole final : public engine::Element {
public:
    SetBigHole(const SetColorLayout& layout, int index)
        : Element("set_big_hole"), index(index), m_layout(layout) {
        depth = 10;
    }
    int index;
    void on_draw(engine::DrawList& dl) override {
        const GameState& gs = rt().state<GameState>();
        const float sc = m_layout.peg_scale();
        dl.circle(x, y, 0.5f * art::k_peg_image_size * (sc + 0.1f), Color{150, 100, 56, 255});
        dl.image(gs.art.hole, x, y, sc);
    }

private:
    // A reference to the controller's own layout, not a copy, so the controller must outlive its
    // holes.
    const SetColorLayout& m_layout;
};

// `set_bottom_board`: the bottom wood; it slides up and then builds the tray.
class SetBottomBoard final : public engine::Element {
public:
    explicit SetBottomBoard(SetColorController& screen)
        : Element("set_bottom_board"), m_screen(screen) {
        depth = 20;
    }
    void on_create() override { m_from = y; }
    void on_step() override {
        // Once landed the board stays put; without this return the tray would be built again on
        // every frame.
        if (m_t >= 1) return;
        m_t = std::min(1.0, m_t + 0.05);
        const float to = m_screen.layout.bottomWoodYPos;
        y = m_from + (to - m_from) * static_cast<float>(engine::overshoot(m_t, 1.5));
        if (m_t >= 1) {
            // Sets the exact resting place, since the tray pegs are created at layout.base, which
            // is worked out from it. Peg i then waits 1 + 5 * i frames, so the pegs appear from
            // left to right: the first starts on its next step, the sixth after 26.
            y = to;
            for (int i = 0; i < m_screen.layout.totalColor; ++i)
                m_screen.add_tray_peg(i, 1 + 5 * i);
        }
    }
    void on_draw(engine::DrawList& dl) override {
        const SetColorLayout& l = m_screen.layout;
        const float W = static_cast<float>(rt().metrics().width);
        const float H = static_cast<float>(rt().metrics().height);
        // The height reaches 400 * s below the view whatever y is. It stays positive even at the
        // starting place, H + 350 * s, and no gap opens under the board if the easing lifts it
        // above its resting place.
        dl.shadow(0, y - 10 * l.s, W, H - y + 400 * l.s, 0, 16 * l.s, Color{0, 0, 0, 140});
        dl.gradient_rect(0, y, W, H - y + 400 * l.s, 0, Color{176, 116, 64, 255},
                         Color{110, 66, 32, 255});
        // The same 100 * s offset that set_color_layout() uses for base, so at rest the holes lie
        // exactly under the tray pegs.
        const float tray_y = y + 100 * l.s;
        const float sc = l.peg_scale();
        const GameState& gs = rt().state<GameState>();
        for (int i = 0; i < l.totalColor; ++i) {
            dl.circle(l.tray_x(i), tray_y, 0.5f * art::k_peg_image_size * (sc + 0.1f),
                      Color{70, 40, 18, 255});
            dl.image(gs.art.hole, l.tray_x(i), tray_y, sc);
        }
    }

private:
    SetColorController& m_screen;
    float m_from = 0;
    double m_t = 0;
};

// The colour and the pressed look follow submitReady, but act() passes the press on regardless;
// confirm() makes the check that counts.
class SetColorButton final : public ui::ScreenButton {
public:
    SetColorButton(float scale, SetColorController& screen)
        : ScreenButton("set_color_button", Options{scale, k_grow_frames, true, true}),
          m_screen(screen) {
        set_hit_rect(230, 90);
    }
    void on_draw(engine::DrawList& dl) override {
        const bool ready = rt().state<GameState>().session.submitReady == 1;
        ui::draw_button(dl, x, y, 230, 90, scale,
                        ready ? ui::ButtonStyle::green : ui::ButtonStyle::grey, "Confirm",
                        held() && ready);
    }

protected:
    void act() override { m_screen.confirm(); }

private:
    SetColorController& m_screen;
};

}  // namespace

// --- layout

SetColorLayout set_color_layout(const engine::ViewMetrics& view, int colorNum, int totalColor) {
    SetColorLayout l;
    l.s = static_cast<float>(view.adjustedScale);
    const float W = static_cast<float>(view.width), H = static_cast<float>(view.height);
    l.colorNum = colorNum;
    l.totalColor = totalColor;
    l.bottomWoodYPos = H - 300 * l.s;
    l.base = l.bottomWoodYPos + 100 * l.s;
    l.setPegYPos = static_cast<float>(view.centerY) + 100 * l.s;
    // The space is held between an eleventh and a ninth of the width. On a 640 wide view with s =
    // 1, 6 colours would give 80 but are cut to 71.1, 8 give 64, and 9 give 58.2. The code row
    // uses the same space as the tray.
    l.bottomPegSpace = std::clamp(W / static_cast<float>(totalColor + 2), W / 11, W / 9) * l.s;
    l.cx = static_cast<float>(view.centerX);
    return l;
}

// Place i of `count` places `space` apart, centred on cx.
static float centred(float cx, int count, float space, int i) {
    // With cx 320, 4 places and a space of 64, the first is at 320 - 96 = 224 and the last at 416;
    // an even count leaves cx midway between the two middle places.
    return cx - static_cast<float>(count - 1) * space / 2 + static_cast<float>(i) * space;
}
float SetColorLayout::code_x(int i) const {
    return centred(cx, colorNum, bottomPegSpace, i);
}
float SetColorLayout::tray_x(int i) const {
    return centred(cx, totalColor, bottomPegSpace, i);
}
float SetColorLayout::peg_scale() const {
    return 0.8f * bottomPegSpace / static_cast<float>(art::k_peg_image_size);
}

// --- pegs

SetPeg::SetPeg(SetColorController& screen, int color, int index, int guessNum)
    : Element("set_peg"), color(color), index(index), guessNum(guessNum), m_screen(screen) {
    depth = -10;
    scale = screen.layout.peg_scale();
    // The whole of its place in the row or the tray, so a finger finds it on wide displays.
    // As tall as a finger needs on the smallest phone; as wide as the place, so neighbours
    // never share a touch.
    set_hit_rect(screen.layout.bottomPegSpace - 1,
                 std::max(screen.layout.bottomPegSpace, ui::k_min_touch * screen.layout.s), false);
}

// Only starts the countdown. The peg already has its final colour, and on_step() reports to
// check_holes() when the count reaches 0.
void SetPeg::spin(int frames) {
    m_spin = frames;
}

// The delay must be at least 1: on_step() starts the growth only when a count above 0 runs out,
// and until then the peg stays at scale 0.
void SetPeg::grow(int delay) {
    m_grow_wait = delay;
    scale = 0;
}

void SetPeg::fly_to(float tx, float ty) {
    m_fly_x0 = x;
    m_fly_y0 = y;
    m_fly_x1 = tx;
    m_fly_y1 = ty;
    const float d = std::hypot(tx - x, ty - y);
    // The length of the flight follows the distance: 300 units take ceil(300 / 36) = 9 frames. At
    // least one frame is kept so that a flight to the peg's own place still ends in arrived(), and
    // so that on_step() never divides by 0.
    m_fly_total = std::max(1, static_cast<int>(std::ceil(d / k_flight_speed)));
    m_fly_frames = m_fly_total;
}

void SetPeg::on_step() {
    const float full = m_screen.layout.peg_scale();
    if (m_grow_wait > 0 && --m_grow_wait == 0) m_grow = 0;
    if (m_grow >= 0) {
        ++m_grow;
        scale = full * static_cast<float>(
                           engine::deceleration(static_cast<double>(m_grow) / k_grow_frames, 1.5));
        if (m_grow >= k_grow_frames) {
            m_grow = -1;
            scale = full;
        }
    }
    // The count is already 0 when check_holes() runs, so this peg no longer counts as spinning; of
    // pegs that stop on the same frame, the last one to step finds the code whole.
    if (m_spin > 0 && --m_spin == 0) {
        // Stopped on its own colour: the code is whole once every spinning peg has stopped.
        m_screen.check_holes();
    }
    if (m_fly_frames > 0) {
        --m_fly_frames;
        // Runs from 1 / m_fly_total on the first step to exactly 1 on the last, which puts the peg
        // on its target. flying() is false by the time arrived() is called.
        const double t = 1.0 - static_cast<double>(m_fly_frames) / m_fly_total;
        const float e = static_cast<float>(engine::deceleration(t, 1.0));
        x = m_fly_x0 + (m_fly_x1 - m_fly_x0) * e;
        y = m_fly_y0 + (m_fly_y1 - m_fly_y0) * e;
        if (m_fly_frames == 0) arrived();
    }
}

void SetPeg::arrived() {
    if (m_leaving) {
        destroy();
        return;
    }
    // Here a tray peg becomes a row peg, and the cell changes from reserved (-2) to the colour.
    // The target is cleared before check_holes() below. A peg that merely flew home has no target
    // and leaves the cells alone.
    if (targetXIndex >= 0) {
        index = targetXIndex;
        guessNum = 0;
        m_screen.set_cell(index, color);
        targetXIndex = -1;
    }
    m_screen.check_holes();
}

void SetPeg::on_press(const engine::Touch& t) {
    // Pegs on their way, growing or spinning are not to be picked up.
    if (spinning() || flying() || m_grow >= 0 || m_grow_wait > 0 || m_leaving) return;
    pressed = 1;
    m_press_x = t.x;
    m_press_y = t.y;
    m_from_x = x;
    m_from_y = y;
    // Lower than the -10 of resting pegs, so the held peg is drawn over them.
    depth = -30;
    ui::play_sound(rt(), engine::Sound::click);
}

void SetPeg::on_global_move(const engine::Touch& t) {
    if (!pressed) return;
    // Moves by the finger's travel since the press, so the peg keeps its offset from the finger
    // and does not jump to centre itself under it.
    x = m_from_x + (t.x - m_press_x);
    y = m_from_y + (t.y - m_press_y);
}

void SetPeg::on_global_release(const engine::Touch& t) {
    if (!pressed) return;
    pressed = 0;
    depth = -10;
    const SetColorLayout& l = m_screen.layout;
    const bool tap = std::hypot(t.x - m_press_x, t.y - m_press_y) < k_tap_slop;
    const float home_x = guessNum == 0 ? l.code_x(index) : l.tray_x(color);
    const float home_y = guessNum == 0 ? l.setPegYPos : l.base;
    int target = -1;
    if (tap) {
        if (guessNum == 0) {
            // Taken out: back to the tray hole of its colour, where it goes.
            m_screen.set_cell(index, -1);
            // The cell is already -1, so the confirmation is withdrawn at once, not when the peg
            // reaches the tray.
            m_screen.check_holes();
            // The tray got a new peg of this colour when this one left it, so on arrival this one
            // is destroyed and does not stay there as a second.
            m_leaving = true;
            fly_to(l.tray_x(color), l.base);
            return;
        }
        // Holes reserved with -2 are passed over, so quick taps fill successive holes even while
        // the earlier pegs are still in the air.
        target = m_screen.get_empty_hole_index();
    } else {
        // Judged by the centre of the peg, not by the finger, which may hold it near its edge.
        target = m_screen.hole_at(x, y);
    }
    if (target < 0 || (guessNum == 0 && target == index)) {
        if (guessNum == 0 && !tap && target < 0) {
            // Dragged off the row: taken out.
            m_screen.set_cell(index, -1);
            m_screen.check_holes();
            m_leaving = true;
            fly_to(l.tray_x(color), l.base);
            return;
        }
        fly_to(home_x, home_y);  // the row is full, or dropped nowhere: back where it was
        return;
    }
    SetPeg* other = m_screen.peg_in(target);
    if (guessNum == 0) {
        // A placed peg moved to another hole; a peg there takes its place.
        m_screen.set_cell(index, -1);
        if (other) {
            // Both holes are reserved while the two pegs cross. With 1 in hole 0 and 4 in hole 2,
            // dragging the 4 onto the 1 turns 1,-1,4,-1 into -2,-1,-2,-1 and, after both land,
            // 4,-1,1,-1. With no peg to swap, the hole left behind stays -1.
            m_screen.set_cell(target, -2);
            m_screen.set_cell(index, -2);
            other->targetXIndex = index;
            other->fly_to(l.code_x(index), l.setPegYPos);
        }
    } else {
        // `set_color_code`: a new tray peg of this colour takes the tray hole it leaves.
        m_screen.add_tray_peg(color, -1);
        if (other) {
            other->m_leaving = true;
            // No longer a row peg, so random_code() lets it finish its flight to the tray.
            other->guessNum = -1;
            other->fly_to(l.tray_x(other->color), l.base);
        }
    }
    // Reserved until arrived() writes the colour; being negative, it makes the check_holes() below
    // set submitReady to 0.
    m_screen.set_cell(target, -2);
    targetXIndex = target;
    m_screen.check_holes();
    fly_to(l.code_x(target), l.setPegYPos);
}

void SetPeg::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const GameState& gs = rt().state<GameState>();
    // A spinning peg moves on one colour every 20 frames, wrapping at totalColor. With colour 5 of
    // 6 and 50 frames left, (5 + 40 / 20) % 6 shows colour 1. At 0 it shows its own colour.
    const int shown =
        m_spin > 0 ? (color + (k_spin_frames - m_spin) / 20) % m_screen.layout.totalColor : color;
    dl.image(gs.art.peg_image(shown, gs.settings.colorBlind == 1), x, y, scale);
}

// --- the screen

void SetColorController::on_create() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    core::Session& s = gs.session;
    gs.art = art::make_peg_art(r.images());
    // The order matters: the layout needs totalColor, and the elements created below read the
    // layout in their constructors or keep a reference to it.
    s.totalColor = core::get_total_color(s.colorNum);
    layout = set_color_layout(r.metrics(), s.colorNum, s.totalColor);
    // Clears the row to its full possible length, so no cell of an earlier, longer code is left
    // behind.
    for (int i = 0; i < core::k_max_length; ++i) s.own.guesses[0][static_cast<std::size_t>(i)] = -1;
    s.submitReady = 0;
    add_screen_frame(r, ScreenFrame{});
    const float W = static_cast<float>(r.metrics().width);
    const float H = static_cast<float>(r.metrics().height);
    for (int i = 0; i < s.colorNum; ++i)
        r.create<SetBigHole>(layout.code_x(i), layout.setPegYPos, layout, i);
    // Starts below the view. The tray pegs are not created here; the board adds them when it has
    // landed.
    r.create<SetBottomBoard>(W / 2, H + 350 * layout.s, *this);
    r.create<ui::LabelButton>(
        W / 2 - 140, H - 80 * layout.s, "random_button", "Random", 230, 90, ui::ButtonStyle::blue,
        ui::ScreenButton::Options{layout.s, k_grow_frames, true, true}, [this] { random_code(); });
    r.create<SetColorButton>(W / 2 + 140, H - 80 * layout.s, layout.s, *this);
    r.create<ui::ChallengeTitle>(W / 2, 300 * layout.s, s.colorNum - core::k_min_length);
}

void SetColorController::on_draw(engine::DrawList& dl) {
    const float cy = static_cast<float>(rt().metrics().centerY);
    dl.outlined_text(std::string(k_set_code_text), layout.cx, cy - 100 * layout.s, 40 * layout.s);
}

// A cell holds a colour from 0 up, -1 when empty, or -2 when a peg is on its way to it. Unlike
// set_cell(), this does not check the index, so i must be a valid hole.
int SetColorController::cell(int i) const {
    return rt().state<GameState>().session.own.guesses[0][static_cast<std::size_t>(i)];
}

void SetColorController::set_cell(int i, int value) {
    if (i < 0 || i >= layout.colorNum) return;
    rt().state<GameState>().session.own.guesses[0][static_cast<std::size_t>(i)] = value;
}

// Works the answer out afresh from the cells and the pegs. The cells alone are not enough, as
// random_code() fills them while its pegs still spin. Pegs flying back to the tray or to their own
// place have no target and do not hold up the confirmation.
void SetColorController::check_holes() {
    core::Session& s = rt().state<GameState>().session;
    int ready = 1;
    for (int i = 0; i < layout.colorNum; ++i)
        if (cell(i) < 0) ready = 0;
    for (SetPeg* p : rt().find_all<SetPeg>())
        if (p->spinning() || (p->flying() && p->targetXIndex >= 0)) ready = 0;
    s.submitReady = ready;
}

int SetColorController::get_empty_hole_index() const {
    for (int i = 0; i < layout.colorNum; ++i)
        if (cell(i) == -1) return i;
    return -1;
}

int SetColorController::hole_at(float px, float py) const {
    // With a space of 64, a hole reaches 38.4 up or down and 32 to either side. Neighbouring holes
    // meet without a gap, and a point on the shared edge goes to the left one.
    if (std::abs(py - layout.setPegYPos) > layout.bottomPegSpace * 0.6f) return -1;
    for (int i = 0; i < layout.colorNum; ++i)
        if (std::abs(px - layout.code_x(i)) <= layout.bottomPegSpace / 2) return i;
    return -1;
}

// A placed peg keeps its old index until it lands, so flying pegs are skipped; otherwise one could
// be found in a hole it has already left.
SetPeg* SetColorController::peg_in(int i) const {
    for (SetPeg* p : rt().find_all<SetPeg>())
        if (p->guessNum == 0 && p->index == i && !p->flying()) return p;
    return nullptr;
}

// A tray peg carries its colour as its index too, and guessNum -1. A negative grow_delay shows it
// at full size at once, as when it replaces a peg just taken from the tray.
void SetColorController::add_tray_peg(int color, int grow_delay) {
    auto* p = rt().create<SetPeg>(layout.tray_x(color), layout.base, *this, color, color, -1);
    if (grow_delay >= 0) p->grow(grow_delay);
}

void SetColorController::random_code() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // Needed at once, because the cells below get their final colours straight away; submitReady
    // comes back through check_holes() when the pegs stop.
    gs.session.submitReady = 0;
    // Every peg in the code row goes, landed or on its way there.
    for (SetPeg* p : r.find_all<SetPeg>())
        if (p->guessNum == 0 || p->targetXIndex >= 0) p->destroy();
    for (int i = 0; i < layout.colorNum; ++i) set_cell(i, -1);
    for (int i = 0; i < layout.colorNum; ++i) {
        // Drawn for each hole separately, so a colour may repeat.
        const int c = static_cast<int>(gs.random.range(0, layout.totalColor - 1));
        set_cell(i, c);
        auto* p = r.create<SetPeg>(layout.code_x(i), layout.setPegYPos, *this, c, i, 0);
        p->originalX = layout.tray_x(c);
        p->originalY = layout.base;
        p->spin(k_spin_frames);
    }
}

void SetColorController::confirm() {
    engine::Runtime& r = rt();
    core::Session& s = r.state<GameState>().session;
    if (s.submitReady != 1) return;
    std::string code;
    for (int i = 0; i < layout.colorNum; ++i) {
        // A comma before every number but the first gives "3,0,5,5", without spaces or a trailing
        // comma.
        if (i) code += ',';
        code += std::to_string(cell(i));
    }
    s.own.code.clear();
    // The code set here is the one the opponent has to guess, so it is kept on the opponent's side
    // and the player's own is left empty.
    s.opponent.code = code;
    // A friend challenge goes on with the code: the host makes it, the friend joins it.
    switch (r.state<GameState>().screens.friendChallenge.mode) {
        case FriendChallenge::Mode::make:
            r.goto_screen("challenge_friend");
            return;
        case FriendChallenge::Mode::join:
            r.goto_screen("friends");
            return;
        case FriendChallenge::Mode::none:
            r.goto_screen("game_matching");
            return;
    }
}

void add_set_color_screen(engine::Runtime& rt) {
    // Only the controller is created here; its on_create() builds the rest of the screen.
    rt.add_screen("set_color", [](engine::Runtime& r) { r.create<SetColorController>(0, 0); });
}

}  // namespace tavrik::screens
