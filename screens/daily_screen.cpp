// The daily screen.
#include "screens/daily_screen.h"

#include <algorithm>
#include <cstdio>

#include "art/peg_art.h"
#include "engine/name_text.h"
#include "net/kinds.h"
#include "online/rival_news.h"
#include "screens/frame.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/button.h"

namespace tavrik::screens {

using engine::Color;

namespace {

constexpr int k_len = protocol::k_daily_length;
constexpr int k_max = protocol::k_daily_max_guesses;

// The layout in view units (x adjustedScale): the board on the left, the ranking beside it,
// the colours and the row's buttons below.
constexpr float k_board_left = 10, k_board_w = 370, k_board_top = 280;
constexpr float k_row_h = 40, k_peg_gap = 50, k_peg_r = 16, k_first_peg = 70;
constexpr float k_key_x = 325, k_key_gap = 14, k_key_r = 5.5f;
constexpr float k_rank_left = 390, k_rank_w = 240;
constexpr float k_status_y = 895;
constexpr float k_palette_y = 955, k_palette_gap = 84, k_palette_r = 32;
constexpr float k_buttons_y = 1055;

const Color k_hole{40, 24, 12, 255};
const Color k_ink{255, 240, 210, 255};

float row_y(int i, float s) {
    return (k_board_top + 40 + k_row_h * (static_cast<float>(i) + .5f)) * s;
}

// `daily_colour_{i}`: puts colour i in the row being set.
class ColourButton final : public ui::ScreenButton {
public:
    ColourButton(int colour, float base, DailyBoardView& board)
        : ScreenButton("daily_colour_" + std::to_string(colour), Options{base, -1}),
          m_colour(colour),
          m_board(board) {
        set_hit_rect(2 * k_palette_r + 10, 2 * k_palette_r + 10);
    }
    void on_draw(engine::DrawList& dl) override {
        const Color c = art::peg_palette()[static_cast<std::size_t>(m_colour)];
        dl.circle(x + 3 * scale, y + 5 * scale, k_palette_r * scale, Color{0, 0, 0, 120});
        dl.shaded_circle(
            x, y, k_palette_r * scale, c,
            Color{static_cast<std::uint8_t>(c.r * 3 / 5), static_cast<std::uint8_t>(c.g * 3 / 5),
                  static_cast<std::uint8_t>(c.b * 3 / 5), 255});
    }

protected:
    void act() override { m_board.pick(m_colour); }

private:
    int m_colour;
    DailyBoardView& m_board;
};

// `daily_guess_button` sends the row; `daily_clear_button` empties it.
class RowButton final : public ui::ScreenButton {
public:
    RowButton(bool guess, float base, DailyBoardView& board)
        : ScreenButton(guess ? "daily_guess_button" : "daily_clear_button", Options{base, -1}),
          m_guess(guess),
          m_board(board) {
        set_hit_rect(k_w, k_h);
    }
    void on_draw(engine::DrawList& dl) override {
        const bool enabled = m_guess ? m_board.can_send() : m_board.can_clear();
        ui::draw_button(dl, x, y, k_w, k_h, scale,
                        m_guess && enabled ? ui::ButtonStyle::green : ui::ButtonStyle::grey,
                        m_guess ? "GUESS" : "CLEAR", held() && enabled);
        // A button that would do nothing now is shaded over, so it does not look pressable.
        if (!enabled)
            dl.rect(x - k_w / 2 * scale, y - k_h / 2 * scale, k_w * scale, k_h * scale,
                    k_h * 0.42f * scale, k_disabled_shade);
    }
    static constexpr engine::Color k_disabled_shade{20, 12, 6, 150};

protected:
    void act() override {
        if (m_guess)
            (void)m_board.send();
        else
            m_board.clear_row();
    }

private:
    static constexpr float k_w = 240, k_h = 84;
    bool m_guess;
    DailyBoardView& m_board;
};

std::string code_text(const DailyBoardView::Code& c) {
    std::string out;
    for (int p : c) out += (out.empty() ? "" : ",") + std::to_string(p);
    return out;
}

void create_daily(engine::Runtime& rt) {
    const auto& m = rt.metrics();
    const float s = screen_scale(rt);
    const float cx = static_cast<float>(m.centerX);
    rt.create<Backdrop>(0, 0);
    add_header(rt, false);
    add_back(rt, -1);
    online::add_rival_news(rt, online::RivalNews::Watch::all);
    auto* board = rt.create<DailyBoardView>(0, 0);
    for (int c = 0; c < protocol::k_daily_colours; ++c)
        rt.create<ColourButton>(cx + (static_cast<float>(c) - 3) * k_palette_gap * s,
                                k_palette_y * s, c, s, *board);
    rt.create<RowButton>(cx - 140 * s, k_buttons_y * s, false, s, *board);
    rt.create<RowButton>(cx + 140 * s, k_buttons_y * s, true, s, *board);
}

}  // namespace

DailyBoardView::DailyBoardView() : Element("daily_board") {
    depth = -46;  // its title hangs from the header bar, in front of it
    m_current.fill(-1);
}

void DailyBoardView::on_create() {
    GameState& gs = rt().state<GameState>();
    if (!gs.cloud || gs.cloud->user_id().empty()) {
        m_status = "Sign in to play the daily code";
        return;
    }
    m_status = "Break today's code in 14 guesses";
    recall();
    m_token_req = gs.cloud->request_id_token();
    read_results();
}

std::string DailyBoardView::day_key() const {
    const GameState& gs = rt().state<GameState>();
    if (!gs.cloud || gs.cloud->user_id().empty() || !gs.clock) return "";
    return gs.cloud->user_id() + " " + online::daily_results_path(gs.clock->now_ms());
}

void DailyBoardView::remember() const {
    auto& played = rt().state<GameState>().screens.daily;
    played = {};
    played.key = day_key();
    for (const Row& r : m_rows) {
        if (!r.answer) continue;  // a guess the cloud has not answered is not the day's yet
        played.rows.push_back({std::vector<int>(r.pegs.begin(), r.pegs.end()), r.answer->black,
                               r.answer->white, r.answer->guesses, r.answer->solved});
    }
    played.finished = m_finished;
    played.status = m_status;
}

void DailyBoardView::recall() {
    const auto& played = rt().state<GameState>().screens.daily;
    const std::string key = day_key();
    if (key.empty() || played.key != key) return;
    m_rows.clear();
    for (const auto& r : played.rows) {
        Row row;
        for (std::size_t i = 0; i < row.pegs.size() && i < r.pegs.size(); ++i)
            row.pegs[i] = r.pegs[i];
        row.answer = online::DailyAnswer{r.black, r.white, r.guesses, r.solved};
        m_rows.push_back(row);
    }
    m_finished = played.finished;
    if (!played.status.empty()) m_status = played.status;
}

bool DailyBoardView::can_send() const {
    return !m_finished && m_guess_req == 0 && !m_token.empty() &&
           std::find(m_current.begin(), m_current.end(), -1) == m_current.end();
}

bool DailyBoardView::can_clear() const {
    return !m_finished && m_guess_req == 0 &&
           std::any_of(m_current.begin(), m_current.end(), [](int c) { return c >= 0; });
}

void DailyBoardView::read_results() {
    GameState& gs = rt().state<GameState>();
    if (gs.clock) m_results_req = online::read_daily_results(gs, gs.clock->now_ms());
}

void DailyBoardView::pick(int colour) {
    if (m_finished || m_guess_req != 0) return;
    auto hole = std::find(m_current.begin(), m_current.end(), -1);
    if (hole != m_current.end()) *hole = colour;
}

void DailyBoardView::clear_row() {
    if (m_guess_req == 0) m_current.fill(-1);
}

bool DailyBoardView::send() {
    GameState& gs = rt().state<GameState>();
    if (!can_send()) return false;
    m_guess_req = online::send_daily_guess(gs, m_token, code_text(m_current));
    if (m_guess_req == 0) return false;
    m_rows.push_back({m_current, std::nullopt});
    m_current.fill(-1);
    m_status = "Asking the cloud...";
    return true;
}

void DailyBoardView::on_async(const engine::AsyncResult& r) {
    if (r.request == 0) return;
    if (r.kind == net::k_id_token && r.request == m_token_req) {
        m_token_req = 0;
        if (r.ok && !r.data.empty())
            m_token = r.data;
        else
            m_status = "No sign-in token; try again later";
    } else if (r.kind == net::k_http && r.request == m_guess_req) {
        m_guess_req = 0;
        const auto answer = r.status == 200 ? online::parse_daily_answer(r.data) : std::nullopt;
        if (!answer) {
            if (!m_rows.empty()) {
                m_current = m_rows.back().pegs;
                m_rows.pop_back();
            }
            if (r.status == 409) {
                m_finished = true;
                m_current.fill(-1);
                m_status = "No more guesses today";
                remember();
                read_results();
            } else {
                m_status = "The guess was not taken; try again";
            }
            return;
        }
        m_rows.back().answer = *answer;
        if (answer->solved) {
            m_finished = true;
            m_status = "Solved in " + std::to_string(answer->guesses) + ": " + answer_text(*answer);
        } else if (answer->guesses >= k_max) {
            m_finished = true;
            m_status = "Out of guesses: " + answer_text(*answer);
        } else {
            m_status = "Guess " + std::to_string(answer->guesses) + " of " + std::to_string(k_max) +
                       ": " + answer_text(*answer);
        }
        remember();
        if (m_finished) read_results();
    } else if (r.kind == net::k_db_read && r.request == m_results_req) {
        take_results(r);
    }
}

void DailyBoardView::take_results(const engine::AsyncResult& r) {
    m_results_req = 0;
    GameState& gs = rt().state<GameState>();
    m_board = online::rank_daily(r.ok ? r.data : "null", gs.cloud ? gs.cloud->user_id() : "");
    m_ranking_read = true;
    // A player with a result today has broken the code (on this device in an earlier run,
    // or on another): the day is over for them, whatever this run remembers.
    if (!m_finished && m_board.rank > 0) {
        const auto me = std::find_if(
            m_board.best.begin(), m_board.best.end(),
            [&](const online::DailyEntry& e) { return gs.cloud && e.uid == gs.cloud->user_id(); });
        m_finished = true;
        m_current.fill(-1);
        m_status = me != m_board.best.end()
                       ? "You broke today's code in " + std::to_string(me->guesses) +
                             (me->guesses == 1 ? " guess" : " guesses")
                       : "You broke today's code";
        remember();
    }
}

void DailyBoardView::show(std::vector<Row> rows, online::DailyBoard board, bool finished) {
    m_rows = std::move(rows);
    m_board = std::move(board);
    m_ranking_read = true;
    m_finished = finished;
    if (finished && !m_rows.empty() && m_rows.back().answer)
        m_status = "Solved in " + std::to_string(m_rows.back().answer->guesses) + ": " +
                   answer_text(*m_rows.back().answer);
}

std::string DailyBoardView::answer_text(const online::DailyAnswer& a) {
    return std::to_string(a.black) + " black, " + std::to_string(a.white) + " white";
}

std::string DailyBoardView::entry_text(std::size_t place, const online::DailyEntry& e) {
    char time[48];
    std::snprintf(time, sizeof time, "%lld:%02lld", static_cast<long long>(e.time / 60),
                  static_cast<long long>(e.time % 60));
    const std::string name =
        e.nickname.empty() ? "Player" : engine::drawn_name_chars(e.nickname, 8);
    return std::to_string(place) + ". " + name + "  " + std::to_string(e.guesses) + " in " + time;
}

std::string DailyBoardView::rank_text(const online::DailyBoard& b) {
    if (b.rank == 0) return "Not ranked yet";
    return "Your place: " + std::to_string(b.rank) + " of " + std::to_string(b.players);
}

void DailyBoardView::on_draw(engine::DrawList& dl) {
    const float s = screen_scale(rt());
    const auto& palette = art::peg_palette();
    draw_screen_title(dl, "Daily code", static_cast<float>(rt().metrics().centerX), 225 * s, s);
    // The board: one row per guess the day allows.
    dl.rect(k_board_left * s, k_board_top * s, k_board_w * s, (k_row_h * k_max + 30) * s, 18 * s,
            Color{120, 72, 36, 255});
    dl.rect_outline(k_board_left * s, k_board_top * s, k_board_w * s, (k_row_h * k_max + 30) * s,
                    18 * s, 4 * s, Color{70, 40, 18, 255});
    const int current = m_finished ? -1 : static_cast<int>(m_rows.size());
    for (int i = 0; i < k_max; ++i) {
        const float y = row_y(i, s);
        if (i == current)
            dl.rect((k_board_left + 8) * s, y - k_row_h / 2 * s, (k_board_w - 16) * s, k_row_h * s,
                    10 * s, Color{255, 214, 110, 90});
        dl.text(std::to_string(i + 1), (k_board_left + 24) * s, y, 18 * s, k_ink);
        const Code* pegs = i < static_cast<int>(m_rows.size())
                               ? &m_rows[static_cast<std::size_t>(i)].pegs
                               : (i == current ? &m_current : nullptr);
        for (int p = 0; p < k_len; ++p) {
            const float px = (k_board_left + k_first_peg + k_peg_gap * static_cast<float>(p)) * s;
            const int c = pegs ? (*pegs)[static_cast<std::size_t>(p)] : -1;
            if (c < 0) {
                dl.circle(px, y, k_peg_r * 0.55f * s, k_hole);
                continue;
            }
            const Color col = palette[static_cast<std::size_t>(c)];
            dl.shaded_circle(px, y, k_peg_r * s, col,
                             Color{static_cast<std::uint8_t>(col.r * 3 / 5),
                                   static_cast<std::uint8_t>(col.g * 3 / 5),
                                   static_cast<std::uint8_t>(col.b * 3 / 5), 255});
        }
        // Key pegs: black ones first, then white, in two rows of three and two.
        const online::DailyAnswer* a =
            i < static_cast<int>(m_rows.size()) && m_rows[static_cast<std::size_t>(i)].answer
                ? &*m_rows[static_cast<std::size_t>(i)].answer
                : nullptr;
        for (int k = 0; k < k_len; ++k) {
            const float kx =
                (k_board_left + k_key_x - k_key_gap * 1.5f +
                 k_key_gap * static_cast<float>(k < 3 ? k : k - 3) + (k < 3 ? 0 : k_key_gap / 2)) *
                s;
            const float ky = y + (k < 3 ? -7 : 7) * s;
            if (a && k < a->black)
                dl.circle(kx, ky, k_key_r * s, Color{15, 15, 15, 255});
            else if (a && k < a->black + a->white)
                dl.circle(kx, ky, k_key_r * s, Color{250, 250, 250, 255});
            else
                dl.circle(kx, ky, k_key_r * 0.6f * s, k_hole);
        }
    }
    // The day's best ten and the player's place.
    const float top = k_board_top * s;
    dl.rect(k_rank_left * s, top, k_rank_w * s, (k_row_h * k_max + 30) * s, 18 * s,
            Color{0, 0, 0, 110});
    dl.outlined_text("Today's best", (k_rank_left + k_rank_w / 2) * s, top + 32 * s, 24 * s);
    if (!m_ranking_read) {
        dl.text("Reading...", (k_rank_left + k_rank_w / 2) * s, top + 90 * s, 20 * s, k_ink);
    } else if (m_board.best.empty()) {
        dl.text("Nobody yet", (k_rank_left + k_rank_w / 2) * s, top + 90 * s, 20 * s, k_ink);
    }
    for (std::size_t i = 0; i < m_board.best.size(); ++i) {
        const bool me = static_cast<int>(i) + 1 == m_board.rank;
        dl.text(entry_text(i + 1, m_board.best[i]), (k_rank_left + 14) * s,
                top + (80 + 42 * static_cast<float>(i)) * s, 18 * s,
                me ? Color{255, 214, 110, 255} : k_ink, engine::Align::left);
    }
    if (m_ranking_read)
        dl.outlined_text(rank_text(m_board), (k_rank_left + k_rank_w / 2) * s, top + 540 * s,
                         20 * s);
    engine::TextCmd status{m_status, static_cast<float>(rt().metrics().centerX), k_status_y * s,
                           22 * s, engine::k_white};
    status.shadow = true;
    status.bold = true;
    status.wrap = 600 * s;
    dl.add(status);
}

void add_daily_screen(engine::Runtime& rt) {
    rt.add_screen(k_daily, create_daily);
}

}  // namespace tavrik::screens
