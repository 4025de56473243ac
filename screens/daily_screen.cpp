// The daily screen.
#include "screens/daily_screen.h"

#include <algorithm>
#include <cstdio>

#include "art/peg_art.h"
#include "net/kinds.h"
#include "screens/frame.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/button.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// Plays a daily code-breaking puzzle against the cloud and shows a ranking beside the board. The
// screen's creator builds one DailyBoardView and hands it to the colour, clear and guess buttons,
// which only call into it. The view holds the rows sent, the row being set and the ids of its open
// requests. A guess needs an identity token first, so sending is refused until that has arrived.
// Answers come back through on_async, which matches them by kind and request id, updates the rows
// and status, and reads the ranking again once the day's play is over. Drawing works from that
// state alone.
constexpr int k_len = protocol::k_daily_length;
constexpr int k_max = protocol::k_daily_max_guesses;

// The layout in view units (x adjustedScale, on a board 640 x s wide in the middle of the
// view): the board on the left, the ranking beside it, the colours and the row's buttons below.
constexpr float k_board_left = 14, k_board_w = 318, k_board_top = 280;
// Peg centres lie at board left + first peg + n gaps: 14 + 76 = 90 for the first, then 131, 172
// and so on.
constexpr float k_row_h = 40, k_peg_gap = 41, k_peg_size = 34, k_first_peg = 76;
constexpr float k_number_x = 36, k_key_x = 284, k_key_gap = 13, k_key_size = 12;
constexpr float k_rank_left = 342, k_rank_w = 284;
// The extra 30 is a margin of 15 above and below the rows; row_y adds the same 15, so the two must
// change together. With 14 rows the board is 590 high and ends at 870, above the status line at
// 895.
constexpr float k_board_h = k_row_h * protocol::k_daily_max_guesses + 30;
constexpr float k_text = 23;  // the smallest text: 12 pixels on a 360-pixel-wide phone
constexpr float k_status_y = 895;
constexpr float k_palette_y = 955, k_palette_gap = 84, k_palette_r = 32;
constexpr float k_buttons_y = 1055;

const Color k_ink{255, 240, 210, 255};

// x of the left edge of the 640 x s board, which stands in the middle of the view.
float left_edge(const engine::Runtime& rt) {
    // In a view 640 wide with s = 0.8 this gives 64, and the 512-wide board leaves another 64 on
    // its right.
    return static_cast<float>(rt.metrics().width) * (1 - screen_scale(rt)) / 2;
}

float row_y(int i, float s) {
    // The half row makes this the centre of row i, not its top: at s = 1, row 0 is at 280 + 15 +
    // 20 = 315 and row 1 at 355.
    return (k_board_top + 15 + k_row_h * (static_cast<float>(i) + .5f)) * s;
}

// The longest start of `text` that is at most `width` wide at `size`, cut at a character
// boundary, with "..." when it was cut.
std::string fit_width(const std::string& text, float width, float size, engine::TextMeasure* m) {
    // Without a text measure there is nothing to compare against, so the text comes back whole.
    if (!m || m->width(text, size, false) <= width) return text;
    std::string cut = text;
    while (!cut.empty()) {
        cut.pop_back();
        // In UTF-8 the bytes after the first of a character have the form 10xxxxxx, which this
        // mask picks out. Removing them together with their lead byte keeps half a character from
        // reaching the renderer.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80)
            cut.pop_back();
        if (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0x80) != 0) {
            cut.pop_back();  // the lead byte of the character just cut
        }
        if (m->width(cut + "...", size, false) <= width) return cut + "...";
    }
    // The dots are returned even when they are wider than the space, so a caller can't rely on the
    // width here.
    return "...";
}

// `daily_colour_{i}`: puts colour i in the row being set.
class ColourButton final : public ui::ScreenButton {
public:
    // The button keeps a reference to the board, so the board must be created first and outlive
    // it.
    ColourButton(int colour, float base, DailyBoardView& board)
        : ScreenButton("daily_colour_" + std::to_string(colour), Options{base, -1}),
          m_colour(colour),
          m_board(board) {
        // The touch area is set on its own, independent of the drawn peg's radius of 32.
        set_hit_rect(ui::k_min_touch, ui::k_min_touch);
    }
    void on_draw(engine::DrawList& dl) override {
        // The game's own glossy peg, with its colour mark when the player has them on.
        const art::PegArt pegs = art::make_peg_art(rt().images());
        // Read at each draw, so a change of the setting shows without building the screen again.
        const bool marks = rt().state<GameState>().settings.colorBlind == 1;
        // The shadow goes in before the peg, which then covers all but its offset edge.
        dl.circle(x + 3 * scale, y + 5 * scale, k_palette_r * scale, Color{0, 0, 0, 90});
        dl.image(pegs.peg_image(m_colour, marks), x, y,
                 2 * k_palette_r * scale / static_cast<float>(art::k_peg_image_size));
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
        // Hit area and drawn button share k_w and k_h, so what is seen is what can be pressed.
        set_hit_rect(k_w, k_h);
    }
    void on_draw(engine::DrawList& dl) override {
        ui::draw_button(dl, x, y, k_w, k_h, scale,
                        m_guess ? ui::ButtonStyle::green : ui::ButtonStyle::grey,
                        m_guess ? "GUESS" : "CLEAR", held());
    }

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

// Joins the pegs with commas: 0, 3, 2 becomes "0,3,2". An empty hole would come out as -1, so send
// checks for a full row first.
std::string code_text(const DailyBoardView::Code& c) {
    std::string out;
    for (int p : c) out += (out.empty() ? "" : ",") + std::to_string(p);
    return out;
}

void create_daily(engine::Runtime& rt) {
    const auto& m = rt.metrics();
    const float s = screen_scale(rt);
    const float cx = static_cast<float>(m.centerX);
    (void)art::make_peg_art(rt.images());
    rt.create<Backdrop>(0, 0);
    add_header(rt, false);
    add_back(rt, -1);
    auto* board = rt.create<DailyBoardView>(0, 0);
    // Colour 3 stands on the centre line and the others are 84 units apart, which puts colour 0 at
    // 252 units to the left.
    for (int c = 0; c < protocol::k_daily_colours; ++c)
        rt.create<ColourButton>(cx + (static_cast<float>(c) - 3) * k_palette_gap * s,
                                k_palette_y * s, c, s, *board);
    // Centres 140 to either side with buttons 240 wide leave a gap of 40 between clear and guess.
    rt.create<RowButton>(cx - 140 * s, k_buttons_y * s, false, s, *board);
    rt.create<RowButton>(cx + 140 * s, k_buttons_y * s, true, s, *board);
}

}  // namespace

DailyBoardView::DailyBoardView() : Element("daily_board") {
    depth = -46;  // its title hangs from the header bar, in front of it
    // -1 marks an empty hole throughout this view.
    m_current.fill(-1);
}

// Without a signed-in user no request is made; the token then stays empty, which makes send refuse
// every guess.
void DailyBoardView::on_create() {
    GameState& gs = rt().state<GameState>();
    if (!gs.cloud || gs.cloud->user_id().empty()) {
        m_status = "Sign in to play the daily code";
        return;
    }
    m_status = "Break today's code in 14 guesses";
    // The token arrives later in on_async. Colours can be picked meanwhile, but not sent.
    m_token_req = gs.cloud->request_id_token();
    read_results();
}

void DailyBoardView::read_results() {
    GameState& gs = rt().state<GameState>();
    // A new read replaces the stored id, so a late answer to an earlier read no longer matches and
    // is dropped.
    if (gs.clock) m_results_req = online::read_daily_results(gs, gs.clock->now_ms());
}

void DailyBoardView::pick(int colour) {
    // Picks are ignored while a guess is under way, because a failed guess puts its row back into
    // m_current and would overwrite them.
    if (m_finished || m_guess_req != 0) return;
    // Fills from the left: 2, -1, -1 with colour 4 becomes 2, 4, -1. A full row ignores the pick.
    auto hole = std::find(m_current.begin(), m_current.end(), -1);
    if (hole != m_current.end()) *hole = colour;
}

void DailyBoardView::clear_row() {
    if (m_guess_req == 0) m_current.fill(-1);
}

// Returns true only when a request was started. It needs a token, a full row, no open guess and an
// unfinished day.
bool DailyBoardView::send() {
    GameState& gs = rt().state<GameState>();
    if (m_finished || m_guess_req != 0 || m_token.empty() ||
        std::find(m_current.begin(), m_current.end(), -1) != m_current.end())
        return false;
    m_guess_req = online::send_daily_guess(gs, m_token, code_text(m_current));
    // Request id 0 means nothing was started, so this leaves before the row is moved and the
    // player keeps it.
    if (m_guess_req == 0) return false;
    // The row joins the sent ones at once, without an answer, so it is drawn with empty key holes
    // until the cloud replies. on_async fills in the answer or takes the row back.
    m_rows.push_back({m_current, std::nullopt});
    m_current.fill(-1);
    m_status = "Asking the cloud...";
    return true;
}

void DailyBoardView::on_async(const engine::AsyncResult& r) {
    // The view's own ids are 0 when idle, so a result with id 0 would otherwise match a request
    // that was never made.
    if (r.request == 0) return;
    if (r.kind == net::k_id_token && r.request == m_token_req) {
        m_token_req = 0;
        if (r.ok && !r.data.empty())
            m_token = r.data;
        else
            m_status = "No sign-in token; try again later";
    } else if (r.kind == net::k_http && r.request == m_guess_req) {
        // Cleared before the answer is looked at, so that input works again on every path below,
        // failure included.
        m_guess_req = 0;
        // Any other status and a body that can't be parsed end the same way, as no answer.
        const auto answer = r.status == 200 ? online::parse_daily_answer(r.data) : std::nullopt;
        if (!answer) {
            if (!m_rows.empty()) {
                // Undoes what send did: the row becomes the one being set again, so the player can
                // retry without picking it anew.
                m_current = m_rows.back().pegs;
                m_rows.pop_back();
            }
            // On a 409 the day is over, so the row just restored is emptied as well, and the
            // ranking is read.
            if (r.status == 409) {
                m_finished = true;
                m_current.fill(-1);
                m_status = "No more guesses today";
                read_results();
            } else {
                m_status = "The guess was not taken; try again";
            }
            return;
        }
        // Only one guess can be open at a time, so the last row is the one this answers.
        m_rows.back().answer = *answer;
        // Tested before the guess limit, so a code broken with the very last guess counts as
        // solved.
        if (answer->solved) {
            m_finished = true;
            m_status = "Solved in " + std::to_string(answer->guesses) + ": " + answer_text(*answer);
        } else if (answer->guesses >= k_max) {
            m_finished = true;
            m_status = "Out of guesses: " + answer_text(*answer);
        } else {
            // The number is the cloud's count, not the number of rows held here.
            m_status = "Guess " + std::to_string(answer->guesses) + " of " + std::to_string(k_max) +
                       ": " + answer_text(*answer);
        }
        // Read after the final answer, so that the ranking can take in this player's result.
        if (m_finished) read_results();
    } else if (r.kind == net::k_db_read && r.request == m_results_req) {
        m_results_req = 0;
        GameState& gs = rt().state<GameState>();
        // A failed read is ranked as JSON null, and still ends the "Reading..." state below.
        m_board = online::rank_daily(r.ok ? r.data : "null", gs.cloud ? gs.cloud->user_id() : "");
        m_ranking_read = true;
    }
}

// Puts the view in a given state without any request. The status line stays as it was unless the
// day is finished and the last row has an answer.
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
    // The place counts from 1, and a player without a nickname still gets a line, such as "3.
    // Player".
    return std::to_string(place) + ". " + (e.nickname.empty() ? "Player" : e.nickname);
}

std::string DailyBoardView::entry_score(const online::DailyEntry& e) {
    // 125 seconds gives "2:05". Minutes don't roll over into hours, so 3725 gives "62:05". The
    // buffer has room for two 64-bit numbers.
    char time[48];
    std::snprintf(time, sizeof time, "%lld:%02lld", static_cast<long long>(e.time / 60),
                  static_cast<long long>(e.time % 60));
    return std::to_string(e.guesses) + " in " + time;
}

std::string DailyBoardView::rank_text(const online::DailyBoard& b) {
    // Rank 0 stands for a player who is not in the ranking.
    if (b.rank == 0) return "Not ranked yet";
    return "Your place: " + std::to_string(b.rank) + " of " + std::to_string(b.players);
}

void DailyBoardView::on_draw(engine::DrawList& dl) {
    engine::Runtime& r = rt();
    const float s = screen_scale(r);
    const float L = left_edge(r);
    // Turns an x in board units into a view position; y values need only the factor s, as the
    // board has no vertical offset.
    auto X = [&](float v) { return L + v * s; };
    const art::PegArt pegs = art::make_peg_art(r.images());
    const bool marks = r.state<GameState>().settings.colorBlind == 1;
    const float peg_scale = k_peg_size * s / static_cast<float>(art::k_peg_image_size);
    // The key-peg picture's peg fills 0.82 of it: a key peg k_key_size across.
    const float key_scale = k_key_size / 0.82f * s / static_cast<float>(art::k_key_image_size);
    draw_screen_title(dl, "Daily code", static_cast<float>(r.metrics().centerX), 225 * s, s);
    // The board: a wooden plank per guess the day allows, in a brass-rimmed frame.
    const float top = k_board_top * s, h = k_board_h * s;
    ui::draw_wood_panel(dl, X(k_board_left), top, k_board_w * s, h, s);
    // The row being set follows the sent ones. When finished, -1 matches no row, so nothing is
    // highlighted or shown as in progress.
    const int current = m_finished ? -1 : static_cast<int>(m_rows.size());
    for (int i = 0; i < k_max; ++i) {
        const float y = row_y(i, s);
        if (i == current)
            dl.rect(X(k_board_left + 8), y - k_row_h / 2 * s, (k_board_w - 16) * s, k_row_h * s,
                    10 * s, Color{255, 214, 110, 90});
        else if (i % 2 == 1)
            dl.rect(X(k_board_left + 8), y - k_row_h / 2 * s, (k_board_w - 16) * s, k_row_h * s,
                    10 * s, Color{0, 0, 0, 40});
        engine::TextCmd number{std::to_string(i + 1), X(k_number_x), y, k_text * s, k_ink};
        number.bold = true;
        dl.add(std::move(number));
        // A sent row shows its own pegs, the current one shows m_current, and later rows have none
        // and show holes.
        const Code* row = i < static_cast<int>(m_rows.size())
                              ? &m_rows[static_cast<std::size_t>(i)].pegs
                              : (i == current ? &m_current : nullptr);
        for (int p = 0; p < k_len; ++p) {
            const float px = X(k_board_left + k_first_peg + k_peg_gap * static_cast<float>(p));
            const int c = row ? (*row)[static_cast<std::size_t>(p)] : -1;
            // The upper bound keeps a colour without a picture from being looked up in the art.
            if (c < 0 || c >= art::k_peg_colours)
                dl.image(pegs.hole, px, y, peg_scale * 0.8f);
            else
                dl.image(pegs.peg_image(c, marks), px, y, peg_scale);
        }
        // Key pegs: black ones first, then white, in two rows of three and two.
        const online::DailyAnswer* a =
            i < static_cast<int>(m_rows.size()) && m_rows[static_cast<std::size_t>(i)].answer
                ? &*m_rows[static_cast<std::size_t>(i)].answer
                : nullptr;
        for (int k = 0; k < k_len; ++k) {
            // The first three sit above the row's centre; the rest sit below it, half a gap to the
            // right.
            const float kx = X(k_board_left + k_key_x + k_key_gap * static_cast<float>(k % 3) +
                               (k < 3 ? 0 : k_key_gap / 2));
            const float ky = y + (k < 3 ? -7 : 7) * s;
            // With 2 black and 1 white, positions 0 and 1 are black, 2 is white and the others
            // stay holes.
            if (a && k < a->black)
                dl.image(pegs.key_black, kx, ky, key_scale);
            else if (a && k < a->black + a->white)
                dl.image(pegs.key_white, kx, ky, key_scale);
            else
                dl.image(pegs.key_hole, kx, ky, key_scale);
        }
    }
    // The day's best ten and the player's place, on a dark inlay.
    dl.rect(X(k_rank_left), top, k_rank_w * s, h, 18 * s, Color{0, 0, 0, 110});
    dl.rect_outline(X(k_rank_left), top, k_rank_w * s, h, 18 * s, 2 * s, ui::k_brass);
    const float mid = X(k_rank_left + k_rank_w / 2);
    dl.outlined_text("Today's best", mid, top + 32 * s, 24 * s);
    if (!m_ranking_read) {
        dl.text("Reading...", mid, top + 90 * s, k_text * s, k_ink);
    } else if (m_board.best.empty()) {
        dl.text("Nobody yet", mid, top + 90 * s, k_text * s, k_ink);
    }
    engine::TextMeasure* measure = r.services().text;
    for (std::size_t i = 0; i < m_board.best.size(); ++i) {
        // The rank counts from 1 and i from 0. A rank of 0, or one beyond the list, highlights no
        // line.
        const bool me = static_cast<int>(i) + 1 == m_board.rank;
        const Color ink = me ? Color{255, 214, 110, 255} : k_ink;
        const float y = top + (80 + 46 * static_cast<float>(i)) * s;
        const std::string score = entry_score(m_board.best[i]);
        // Without a measure a width of 100 units is assumed for the score.
        const float score_w = measure ? measure->width(score, k_text * s, false) : 100 * s;
        // The name gets what the score leaves: with a score 100 wide, 284 - 24 - 100 - 10 = 150
        // units.
        const float name_w = (k_rank_w - 24) * s - score_w - 10 * s;
        dl.text(fit_width(entry_text(i + 1, m_board.best[i]), name_w, k_text * s, measure),
                X(k_rank_left + 12), y, k_text * s, ink, engine::Align::left);
        dl.text(score, X(k_rank_left + k_rank_w - 12), y, k_text * s, ink, engine::Align::right);
    }
    if (m_ranking_read) dl.outlined_text(rank_text(m_board), mid, top + h - 30 * s, k_text * s);
    engine::TextCmd status{m_status, static_cast<float>(r.metrics().centerX), k_status_y * s,
                           k_text * s, engine::k_white};
    status.shadow = true;
    status.bold = true;
    // Long messages wrap at 600 units, inside the 640-wide board.
    status.wrap = 600 * s;
    dl.add(status);
}

void add_daily_screen(engine::Runtime& rt) {
    rt.add_screen(k_daily, create_daily);
}

}  // namespace tavrik::screens
