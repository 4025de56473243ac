// The guided first game.
#include "game/guide.h"

#include <algorithm>
#include <cmath>

#include "core/game_types.h"
#include "engine/runtime.h"
#include "game/board.h"
#include "game/controller.h"
#include "game/guess.h"
#include "ui/art.h"
#include "ui/button.h"

namespace tavrik::game {

namespace {

constexpr float k_card_h = 240;  // at scale 1; the card spans the board, 4 x s from each side
// The wrap width of the help text at scale 1, narrower than the card.
constexpr float k_text_w = 560;
constexpr float k_text = 26;

// The first row: where the pegs come from.
constexpr const char* k_help_tray =
    "Tap a colour below: its peg goes into the next hole of the row. Fill the row.";
constexpr const char* k_help_guess = "The row is full. Tap GUESS to check it.";
// After the first row: what its answer says.
constexpr const char* k_help_keys =
    "Black key peg: a right colour in the right place. White: a right colour in the wrong "
    "place.";
constexpr const char* k_help_row =
    "Use the key pegs to narrow the code down. Drag a peg to move it; tap one to take it out.";

}  // namespace

// Reads the state without changing it; the guide marks itself as shown in on_create(). Each test
// can refuse on its own.
bool wants_guide(const GameState& gs) {
    const core::Session& s = gs.session;
    if (gs.settings.guidedGame != 0 || s.gameType != core::k_type_classic) return false;
    // An empty hole holds -1, so a peg in the first hole of the first row means the game was
    // already under way.
    if (s.own.guesses[0][0] != -1 || core::is_finished(s.own.state)) return false;
    for (int length = core::k_min_length; length <= core::k_max_length; ++length) {
        // Each game type has five slots in a row, the first for length 4, so length 6 is at offset
        // 2. One finished Classic game of whatever length is enough to refuse the guide.
        const auto c = static_cast<std::size_t>(core::k_type_classic * 5 + length - 4);
        if (gs.profile.totalCompletedArray[c] > 0) return false;
    }
    return true;
}

FirstGameGuide::FirstGameGuide(GameController& game) : Element(names::guide), m_game(game) {
    depth = depth::button - 1;  // over the board and the pegs, under the dialogs
}

void FirstGameGuide::on_create() {
    GameState& gs = m_game.gs();
    // Marked in memory as well as in storage: without storage, or if the write fails, the guide
    // still shows and this session still knows about it.
    gs.settings.guidedGame = 1;
    if (gs.storage) (void)gs.storage->settings.write_guided_game(1);
    const GameLayout& L = m_game.layout();
    // The button's callback holds a pointer to this guide, so the two must go together; skip()
    // removes both. Its centre is 72 units below the card's, within the card's half height of 120.
    rt().create<ui::LabelButton>(L.centerX + 190 * L.s, card_y() + 72 * L.s, names::guide_skip,
                                 "Skip", 150, 64, ui::ButtonStyle::grey,
                                 ui::ScreenButton::Options{L.s, 20}, [this] { skip(); });
    // Chooses the first help line and target now, before the first step.
    follow();
}

float FirstGameGuide::card_y() const {
    const GameLayout& L = m_game.layout();
    return L.topWoodYPos + 190 * L.s;
}

// Both the Skip button and the normal end in follow() come through here. Clearing the help first
// makes on_draw() show nothing from then on.
void FirstGameGuide::skip() {
    m_help.clear();
    rt().destroy_all(names::guide_skip);
    destroy();
}

// Works out the help and the target from the session each time and keeps no stage of its own, so
// it can't fall out of step with the game. The order of the tests matters.
void FirstGameGuide::follow() {
    const core::Session& s = m_game.session();
    const GameLayout& L = m_game.layout();
    if (s.own.rows >= k_guided_rows || m_game.finished()) {
        skip();
        return;
    }
    // Comes before the tests on the row count, so a full row points to the button in each guided
    // row. The target is slightly larger than the button, 170 by 72 against 150 by 56 at its
    // normal size.
    if (s.submitReady == 1 && m_game.guess) {
        m_help = k_help_guess;
        m_target = {m_game.guess->x, m_game.guess->y, 170 * L.s, 72 * L.s};
    } else if (s.own.rows == 0) {
        m_help = k_help_tray;
        m_target = {L.centerX, L.base, L.bottomPegSpace * static_cast<float>(L.totalColor),
                    L.bottomPegSpace};
    } else if (s.own.rows == 1 && m_game.board) {
        // Frames the key pegs of the row just closed, row 0. The added 0.6 of a peg space reaches
        // 0.3 beyond the centre of the first and last key holes.
        m_help = k_help_keys;
        const float row = m_game.board->row_y(0);
        const float left = L.key_x(0), right = L.key_x(L.colorNum - 1);
        m_target = {(left + right) / 2, row, right - left + 0.6f * L.bottomPegSpace,
                    0.9f * L.bottomPegSpace};
    } else {
        m_help = k_help_row;
        // own.rows is also the index of the row now being filled. Without a board the layout's
        // yOffset stands in for its height.
        const float row = m_game.board ? m_game.board->row_y(s.own.rows) : L.yOffset;
        m_target = {(L.hole_x(0) + L.hole_x(L.colorNum - 1)) / 2, row,
                    L.pegSpace * static_cast<float>(L.colorNum), 0.9f * L.guessSpace};
    }
}

void FirstGameGuide::on_step() {
    ++m_frames;
    follow();
    // A dialog (the hint's question, the quit confirmation, the end of the game) has the
    // screen; the guide waits behind it.
    visible = m_game.session().game_clickable == 1;
    // follow() may just have ended the guide and removed the button, so it is looked up and tested
    // each time.
    if (auto* button = rt().find(names::guide_skip)) button->visible = visible;
}

void FirstGameGuide::on_draw(engine::DrawList& dl) {
    if (m_help.empty()) return;
    const GameLayout& L = m_game.layout();
    const float s = L.s;
    // The brass frame round what to touch, breathing once a second.
    if (m_target.w > 0) {
        // Swings between 0 and 1; at 0.105 radians a frame one cycle takes about 60 frames.
        const float pulse = 0.5f + 0.5f * std::sin(static_cast<float>(m_frames) * 0.105f);
        const float grow = (6 + 6 * pulse) * s;
        const float h = m_target.h + 2 * grow, top = m_target.y - h / 2;
        // Inside the view, whatever it frames (the key pegs of 8 reach its right edge).
        const float left = std::max(m_target.x - m_target.w / 2 - grow, 6 * s);
        // Measured from the limited left edge to the limited right edge, so cutting one side
        // doesn't move the other. With L.W 640, s 1, a target 60 wide at 600 and grow 12, the
        // right edge 642 becomes 634 and the width is 634 - 558 = 76.
        const float w = std::min(m_target.x + m_target.w / 2 + grow, L.W - 6 * s) - left;
        // A dark outline 2 units further out goes down first, so the brass stands out on a light
        // background.
        dl.rect_outline(left - 2 * s, top - 2 * s, w + 4 * s, h + 4 * s, h / 2 + 2 * s, 3 * s,
                        engine::Color{60, 36, 10, 170});
        dl.rect_outline(left, top, w, h, h / 2, 5 * s,
                        ui::k_brass.with_alpha(0.55 + 0.45 * static_cast<double>(pulse)));
    }
    const float w = L.W - 8 * s, h = k_card_h * s, cy = card_y();
    ui::draw_wood_panel(dl, L.centerX - w / 2, cy - h / 2, w, h, s);
    // The text sits above the card's centre to leave the lower part to the Skip button.
    engine::TextCmd t{m_help, L.centerX, cy - 38 * s, k_text * s, engine::k_white};
    t.shadow = true;
    t.bold = true;
    t.wrap = k_text_w * s;
    dl.add(std::move(t));
}

}  // namespace tavrik::game
