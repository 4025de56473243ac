// The player's board: scored rows, scrolling, opening rows and replaying stored guesses.
#include "game/board.h"

#include <algorithm>
#include <cstdio>

#include "core/codes.h"
#include "core/scoring.h"
#include "engine/easing.h"
#include "engine/runtime.h"
#include "game/controller.h"
#include "game/frames.h"
#include "game/peg.h"

namespace tavrik::game {

namespace {
// Frames a replay row waits per row before sliding, and after the last one starts sliding
// until the next row opens.
constexpr int k_replay_stagger = 3;
constexpr int k_replay_open_after = 10;
float slide_x(const Tween& t, float width) {
    return -width + width * static_cast<float>(engine::deceleration(t.t()));
}
}  // namespace

Board::Board(GameController& game) : ScrollingBoard(names::board, game, 0) {
    depth = depth::board;
}

float Board::row_y(int r) const {
    return m_game.layout().row_y(y, r);
}

int Board::rows() const {
    return m_game.session().own.rows;
}

bool Board::side_finished() const {
    return m_game.finished();
}

void Board::on_create() {
    m_game.board = this;
    rest_here();
    const core::Session& s = m_game.session();
    if (s.own.guesses[0][0] != -1 && core::count_guesses(s.own.progress) > 0)
        fill_rows();
    else
        new_row();
}

void Board::new_row() {
    core::Session& s = m_game.session();
    const GameLayout& L = m_game.layout();
    s.submitReady = 0;
    const int r = s.own.rows;
    if (r < 0 || r >= s.maxGuess || r >= core::k_max_rows) {
        // Only a finished game can be here with no row left; it gets no new row.
        std::fprintf(stderr, "GAME: no row %d to open in a game of %d rows\n", r, s.maxGuess);
        return;
    }
    engine::Runtime& rtm = rt();
    core::Pegs& cells = s.own.guesses[static_cast<std::size_t>(r)];
    for (int i = 0; i < s.colorNum; ++i) {
        cells[static_cast<std::size_t>(i)] = -1;
        rtm.create<BigHole>(L.hole_x(i) - L.W, row_y(r), m_game, r, i);
    }
    rtm.create<BoardRow>(-L.W, L.yOffset - static_cast<float>(r) * L.guessSpace, m_game, r);
    set_touch_rows(r + 1);
    if (!m_game.playable()) {
        m_game.uncover_code(1);
        s.own.rows = core::count_guesses(s.own.progress);
        if (s.justLoaded == 1) {
            s.justLoaded = 0;
            if (m_game.hooks().open_game_info) m_game.hooks().open_game_info(rtm);
        }
    }
}

void Board::fill_rows() {
    core::Session& s = m_game.session();
    const GameLayout& L = m_game.layout();
    engine::Runtime& rtm = rt();
    const int n =
        std::clamp(core::count_guesses(s.own.progress), 0, std::min(s.maxGuess, core::k_max_rows));
    for (int i = 0; i < n; ++i) {
        rtm.create<FillBoardRow>(-L.W, L.yOffset - static_cast<float>(i) * L.guessSpace, m_game, i,
                                 1 + k_replay_stagger * i);
        core::check_board(s.own, s.colorNum, i, false);
    }
    m_replayed = n;
    m_game.replayShowing = n > 0;
    // Every attempt used without breaking the code is a lost game, whatever the stored state
    // says; there is no row left to open.
    if (!core::is_finished(s.own.state) && n >= s.maxGuess)
        s.own.state = core::SideState::out_of_attempts;
    const int last_start = 1 + k_replay_stagger * (n - 1);
    if (m_game.playable()) {
        set_timer(k_open_after_replay, last_start + k_replay_open_after);
    } else {
        s.showPuzzle = 1;
        s.own.rows = n;
        set_touch_rows(n + 1);
        m_game.scroll_board_to_top();
        // Once the last replay row has slid in, the board draws the rows itself, as it does
        // for a game that was played to its end here.
        set_timer(k_end_replay, last_start + FillBoardRow::k_slide_frames);
    }
    if (s.justLoaded == 1) {
        s.justLoaded = 0;
        if (m_game.hooks().open_game_info) m_game.hooks().open_game_info(rtm);
    }
}

void Board::on_timer(int n) {
    if (n == k_open_after_replay) {
        core::Session& s = m_game.session();
        s.own.rows = m_replayed;
        new_row();
        s.submitReady = 0;
        m_game.scroll_board_to_top();
    } else if (n == k_end_replay) {
        rt().destroy_all(names::replay_row);
        m_game.replayShowing = false;
    }
}

int Board::scroll_board_to_top() {
    return scroll_to_top(m_game.finished() ? 0.5 : 1.5);
}

void Board::on_draw(engine::DrawList& dl) {
    const core::Session& s = m_game.session();
    const GameLayout& L = m_game.layout();
    const ArtContext art = m_game.art();
    // Rows hidden behind the frames are left out: the frames are opaque.
    const float upper = m_game.top ? m_game.top->y + m_game.top->lower_edge() : 0;
    const float lower = m_game.bottom ? m_game.bottom->y : L.H;
    const int first = m_game.replayShowing ? m_replayed : 0;
    const int rows = std::min(s.own.rows, core::k_max_rows);
    auto hidden = [&](float cy) {
        return cy + L.guessSpace / 2 <= std::max(upper, 0.0f) ||
               cy - L.guessSpace / 2 >= std::min(lower, L.H);
    };
    // The rows still to play, as empty slots above the current one.
    const int played =
        std::max(rows + (m_game.finished() ? 0 : 1), m_game.replayShowing ? m_replayed + 1 : 0);
    for (int j = played; j < std::min(s.maxGuess, core::k_max_rows); ++j) {
        const float cy = row_y(j);
        if (cy + L.guessSpace / 2 <= std::max(upper, 0.0f)) break;  // the rest lie higher still
        if (!hidden(cy)) draw_empty_slot(dl, art, cy, j);
    }
    for (int j = first; j < rows; ++j) {
        const float cy = row_y(j);
        if (hidden(cy)) continue;
        const auto row = static_cast<std::size_t>(j);
        draw_row_base(dl, art, 0, cy, j);
        draw_row_pegs(dl, art, 0, cy, s.own.guesses[row]);
        draw_key_pegs(dl, art, 0, cy, s.own.black[row], s.own.white[row]);
    }
}

// --- board_row

BoardRow::BoardRow(GameController& game, int row) : Element(names::row), m_game(game), m_row(row) {
    depth = depth::row;
}

void BoardRow::on_create() {
    set_timer(0, 1);
}

void BoardRow::on_timer(int) {
    m_slide.start(engine::k_step_slide);
}

void BoardRow::on_step() {
    if (m_game.board) y = m_game.board->row_y(m_row);
    if (!m_slide.running()) return;
    m_slide.step();
    x = slide_x(m_slide, m_game.layout().W);
    if (!m_slide.running()) {
        x = 0;
        rt().destroy_all(names::replay_row);
        m_game.replayShowing = false;
        if (!m_game.finished()) m_game.session().own.state = core::SideState::playing;
    }
}

void BoardRow::on_draw(engine::DrawList& dl) {
    draw_row_base(dl, m_game.art(), x, y, m_row);
}

// --- fill_board_row

FillBoardRow::FillBoardRow(GameController& game, int row, int delay)
    : Element(names::replay_row), m_game(game), m_row(row), m_delay(delay) {
    depth = depth::row + static_cast<float>(row) * depth::spread;
}

void FillBoardRow::on_create() {
    set_timer(0, m_delay);
}

void FillBoardRow::on_timer(int) {
    m_slide.start(engine::k_step_slide);
}

void FillBoardRow::on_step() {
    if (m_game.board) y = m_game.board->row_y(m_row);
    if (!m_slide.running()) return;
    m_slide.step();
    x = m_slide.running() ? slide_x(m_slide, m_game.layout().W) : 0;
}

void FillBoardRow::on_draw(engine::DrawList& dl) {
    const core::Session& s = m_game.session();
    const ArtContext art = m_game.art();
    const auto row = static_cast<std::size_t>(m_row);
    draw_row_base(dl, art, x, y, m_row);
    draw_row_pegs(dl, art, x, y, s.own.guesses[row]);
    draw_key_pegs(dl, art, x, y, s.own.black[row], s.own.white[row]);
}

}  // namespace tavrik::game
