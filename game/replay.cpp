// The replay of a finished game: its rows scored again by core/, shown one at a time.
#include "game/replay.h"

#include <algorithm>
#include <utility>

#include "art/peg_art.h"
#include "core/codes.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/sound.h"

namespace tavrik::game {

namespace {

// The panel in units at the dialog's scale; the rows share the room between the names and
// the status line, so the 20 rows of an 8-peg game fit as the 12 of a 4-peg one do.
constexpr float k_panel_w = 620, k_panel_h = 1100;
// All offsets here are from the panel's centre in unscaled units, negative upwards; drawing
// multiplies them by the dialog's scale.
constexpr float k_title_y = -490, k_names_y = -425;
// The rows run from -375 to at most 365, which leaves 40 units above the status line's centre at
// 405.
constexpr float k_rows_top = -375, k_rows_room = 740;
constexpr float k_max_row_h = 52;
constexpr float k_status_y = 405, k_buttons_y = 475;
constexpr float k_column = 150;  // centre of each side's column of a two-player game
// Four key pegs share a line, so each gets 14 units.
constexpr float k_keys_w = 56;   // the key pegs' 2 x 4 block

// White shadowed lettering centred on (x, y), as the other panels letter theirs.
void panel_text(engine::DrawList& dl, std::string text, float x, float y, float size, bool bold) {
    // The size goes in as given, so callers multiply it by the scale beforehand.
    engine::TextCmd c;
    c.text = std::move(text);
    c.x = x;
    c.y = y;
    c.size = size;
    c.bold = bold;
    c.shadow = true;
    c.color = engine::k_white;
    dl.add(std::move(c));
}

class ReplayButton final : public ui::DialogButton {
public:
    enum class Kind { pause, step, back };
    ReplayButton(ReplayDialog& dialog, Kind kind, float dx, const char* name)
        : DialogButton(name, dialog, dx, k_buttons_y, 170, 72), m_replay(dialog), m_kind(kind) {}

    void on_draw(engine::DrawList& dl) override {
        std::string label = m_kind == Kind::step ? "Step" : "Back";
        ui::ButtonStyle style = m_kind == Kind::step ? ui::ButtonStyle::blue : ui::ButtonStyle::red;
        if (m_kind == Kind::pause) {
            const ReplayPace& p = m_replay.pace();
            // Being at the end outranks being paused: after stepping to the last row the button
            // reads "Again", not "Play".
            label = !p.paused && !p.at_end() ? "Pause" : (p.at_end() ? "Again" : "Play");
            style = ui::ButtonStyle::green;
        }
        ui::draw_button(dl, x, y, width(), height(), scale, style, label, held());
    }

protected:
    void act() override {
        if (m_kind == Kind::pause)
            m_replay.toggle_pause();
        else if (m_kind == Kind::step)
            m_replay.step_row();
        else
            m_replay.close();
    }

private:
    // Kept as ReplayDialog, since the buttons need its pace and row controls; the dialog must
    // outlive them.
    ReplayDialog& m_replay;
    Kind m_kind;
};

}  // namespace

// Works on a copy of the session, so scoring the rows again leaves the game's own boards
// untouched. Any side other than the opponent's counts as the player's own.
std::vector<ReplayRow> replay_rows(const core::Session& session, int side) {
    core::Session s = session;
    core::Side& played = side != core::k_side_opponent ? s.own : s.opponent;
    const core::ProgressRead read =
        core::read_progress(played.progress, s.colorNum, s.totalColor, s.maxGuess);
    std::vector<ReplayRow> out;
    for (std::size_t i = 0; i < read.guesses.size() && i < core::k_max_rows; ++i) {
        ReplayRow replay;
        replay.guess = read.guesses[i];
        // The guess must be on the board before check_board runs for row i, because the score is
        // read back from that side's black and white entries.
        played.guesses[i] = replay.guess;
        core::check_board(played, s.colorNum, static_cast<int>(i), false);
        replay.score = {played.black[i], played.white[i]};
        out.push_back(replay);
    }
    return out;
}

// Counts down one frame per call and shows a row when the count runs out: with wait at 3, the
// third call shows it. Nothing counts down while paused or at the end.
void ReplayPace::tick() {
    if (paused || at_end()) return;
    if (--wait > 0) return;
    ++shown;
    wait = k_frames_per_row;
}

// Stepping also pauses, so a row is not followed by another until the player resumes; a full
// interval then passes first.
void ReplayPace::step() {
    paused = true;
    if (!at_end()) ++shown;
    wait = k_frames_per_row;
}

// A running replay just pauses. From a pause it goes on with the same rows shown, and from the end
// it starts again at none, even if stepping had left it paused.
void ReplayPace::toggle() {
    if (!paused && !at_end()) {
        paused = true;
        return;
    }
    if (at_end()) shown = 0;
    paused = false;
    wait = k_frames_per_row;
}

ReplayDialog::ReplayDialog(Back back)
    : PopupDialog(names::replay, 0.8f, 0.8f), m_back(std::move(back)) {}

ui::Offset ReplayDialog::panel_corner() const {
    return {k_panel_w / 2, -k_panel_h / 2};
}

void ReplayDialog::setup() {
    engine::Runtime& r = rt();
    const core::Session& s = r.state<GameState>().session;
    ui::play_sound(r, engine::Sound::dialog);
    m_two_player = s.gameType != core::k_type_classic;
    m_length = s.colorNum;
    // The lower bound of 1 keeps the row height division in paint_side away from zero.
    m_max_rows = std::clamp(s.maxGuess, 1, core::k_max_rows);
    m_rows1 = replay_rows(s, core::k_side_own);
    if (m_two_player) m_rows2 = replay_rows(s, core::k_side_opponent);
    // The longer side sets the length: with 5 and 7 rows the replay runs to 7, and the shorter
    // side stays complete from row 5.
    m_pace.total = static_cast<int>(std::max(m_rows1.size(), m_rows2.size()));
    r.create<ReplayButton>(x, y, *this, ReplayButton::Kind::pause, -190,
                           names::replay_pause_button);
    r.create<ReplayButton>(x, y, *this, ReplayButton::Kind::step, 0, names::replay_step_button);
    r.create<ReplayButton>(x, y, *this, ReplayButton::Kind::back, 190, names::replay_back_button);
}

void ReplayDialog::animate() {
    // The rows start coming once the panel is up, so the first one is seen arriving.
    if (phase() == Phase::open) m_pace.tick();
}

void ReplayDialog::paint_side(engine::DrawList& dl, float cx, const std::vector<ReplayRow>& rows,
                              const std::string& title) const {
    const float s = scale;
    const auto& palette = art::peg_palette();
    panel_text(dl, title, cx, y + k_names_y * s, 28 * s, true);
    const float width = m_two_player ? 2 * k_column - 16 : 460;
    // With 12 rows the share would be 61.7, so the cap of 52 applies; with 20 rows each gets 37
    // and they fill the room.
    const float row_h = std::min(k_max_row_h, k_rows_room / static_cast<float>(m_max_rows));
    // Eight pegs in a two-player column leave (284 - 56 - 30) / 8 = 24.75 per peg; a single-player
    // row reaches the cap of 44.
    const float gap = std::min(44.0f, (width - k_keys_w - 30) / static_cast<float>(m_length));
    // Taking 0.4 of the smaller spacing keeps a peg's diameter at 0.8 of it, so neighbours never
    // touch across or down.
    const float peg_r = std::min(gap, row_h) * 0.4f * s, key_r = std::min(6.0f, row_h / 8) * s;
    const float row_w = gap * static_cast<float>(m_length) + k_keys_w + 24;
    // For 4 pegs at gap 44 and scale 1 the row is 256 wide, so the first peg sits at cx - 94 and
    // the key block spans cx + 68 to cx + 124.
    const float left = cx - (row_w / 2 - 12 - gap / 2) * s;  // centre of the first peg
    const float keys = left + (gap * static_cast<float>(m_length) - gap / 2 + 8) * s;
    const int shown = std::min(m_pace.shown, static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const float ry = y + (k_rows_top + row_h * (static_cast<float>(i) + 0.5f)) * s;
        // Rows still to come are drawn as fainter empty bars, so the number left is visible from
        // the start.
        const auto alpha = static_cast<std::uint8_t>(i < shown ? 200 : 70);
        dl.rect(cx - row_w / 2 * s, ry - (row_h / 2 - 3) * s, row_w * s, (row_h - 6) * s, 8 * s,
                engine::Color{60, 36, 20, alpha});
        if (i >= shown) continue;
        const ReplayRow& row = rows[static_cast<std::size_t>(i)];
        for (int p = 0; p < m_length; ++p) {
            const int c = row.guess[static_cast<std::size_t>(p)];
            // Also guards the palette lookup against a cell without a valid colour.
            if (c < 0 || c >= art::k_peg_colours) continue;
            const engine::Color col = palette[static_cast<std::size_t>(c)];
            const engine::Color edge{static_cast<std::uint8_t>(col.r / 2),
                                     static_cast<std::uint8_t>(col.g / 2),
                                     static_cast<std::uint8_t>(col.b / 2), 255};
            dl.shaded_circle(left + gap * static_cast<float>(p) * s, ry, peg_r, col, edge);
        }
        // Key pegs in two lines of four: black first, then white, the board's order.
        const float step = k_keys_w / 4;
        // With 2 black and 3 white, the upper line holds both blacks and two whites, and the third
        // white starts the lower line.
        for (int k = 0; k < row.score.black + row.score.white; ++k) {
            const float px = keys + (static_cast<float>(k % 4) + 0.5f) * step * s;
            const float py = ry + (k < 4 ? -1.0f : 1.0f) * key_r * 1.4f;
            // A black peg keeps a light rim, so it reads against the dark row.
            if (k < row.score.black) {
                dl.shaded_circle(px, py, key_r, engine::Color{60, 60, 60, 255},
                                 engine::Color{0, 0, 0, 255});
                dl.ring(px, py, key_r, 1.5f * s, engine::Color{190, 190, 190, 255});
            } else {
                dl.shaded_circle(px, py, key_r, engine::Color{255, 255, 255, 255},
                                 engine::Color{170, 170, 170, 255});
            }
        }
    }
}

void ReplayDialog::paint(engine::DrawList& dl) {
    if (scale <= 0) return;
    const GameState& gs = rt().state<GameState>();
    const float sc = scale;
    ui::draw_panel(dl, x, y, k_panel_w, k_panel_h, sc);
    panel_text(dl, "Replay", x, y + k_title_y * sc, 44 * sc, true);
    const std::string own = gs.profile.nickname.empty() ? "You" : gs.profile.nickname;
    if (m_two_player) {
        const std::string opp =
            gs.session.opponentName.empty() ? "Opponent" : gs.session.opponentName;
        paint_side(dl, x - k_column * sc, m_rows1, own);
        paint_side(dl, x + k_column * sc, m_rows2, opp);
    } else {
        paint_side(dl, x, m_rows1, own);
    }
    const std::string status = "Row " + std::to_string(m_pace.shown) + " of " +
                               std::to_string(m_pace.total) + (m_pace.paused ? " - paused" : "");
    panel_text(dl, status, x, y + k_status_y * sc, 28 * sc, false);
}

// The callback runs last, once this dialog's buttons are gone, and may be empty.
void ReplayDialog::removed() {
    set_gate(1);
    remove_own_buttons();
    if (m_back) m_back(rt());
}

// Adds the visible view's origin to the screen centre, so the dialog opens in the middle of what
// is shown even when the view is offset.
ReplayDialog* open_replay_dialog(engine::Runtime& rt, ReplayDialog::Back back) {
    const auto& v = rt.view(rt.visible_view());
    const auto& m = rt.metrics();
    return rt.create<ReplayDialog>(v.x + static_cast<float>(m.centerX),
                                   v.y + static_cast<float>(m.centerY), std::move(back));
}

}  // namespace tavrik::game
