// Ranked games: the hub, the board whose guesses the cloud scores, and the tables.
#include "screens/ranked_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "art/peg_art.h"
#include "core/game_types.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "online/record_sync.h"
#include "protocol/player_record.h"
#include "protocol/ranked.h"
#include "screens/cloud_link.h"
#include "screens/fcm_token.h"
#include "screens/game_matching.h"
#include "screens/screen_frame.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/button.h"
#include "ui/dialogs.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// Draws the ranked hub, the board and the tables, and talks to the cloud for them. Requests are
// asynchronous: a screen keeps the id of what it asked in an m_..._req field, and on_async matches
// the reply by kind and id. A match, guess, quit or table request takes two steps, first an id
// token and then a post carrying it. The hub hands the chosen game to the board through
// gs.screens.rankedGame, which must be filled before the screen changes. The board scores nothing
// itself: a guess is shown at once and gets its keys from the reply.
const Color k_ink{255, 240, 210, 255};
const Color k_soft{220, 200, 170, 255};
const Color k_warn{255, 150, 120, 255};
const Color k_hole{40, 24, 12, 255};
const Color k_dark{70, 40, 16, 255};

float adj(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().adjustedScale);
}
float centre_x(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().centerX);
}
bool online_now(engine::Runtime& rt) {
    return rt.services().system && rt.services().system->network_connected();
}
// An empty string stands for both no cloud and nobody signed in, so callers can test the two with
// one check.
std::string user_of(const GameState& gs) {
    return gs.cloud ? gs.cloud->user_id() : std::string();
}

std::string record_text(const online::RankedStats& s) {
    return std::to_string(s.games) + (s.games == 1 ? " game: " : " games: ") +
           std::to_string(s.wins) + " won, " + std::to_string(s.draws) + " drawn, " +
           std::to_string(s.losses) + " lost";
}

std::string length_text(std::string_view category) {
    return std::to_string(protocol::ranked_length(category)) + "-Color Ranked";
}

// A ranked game's result from one player's side: host-side winner read for `host`.
std::string result_text(int winner, bool host) {
    if (winner == 0) return "Draw";
    if (winner < 0) return "";
    // A winner of 1 is the host and another positive value is the guest. With winner 2 seen from
    // the guest's side, both comparisons are false and so equal, which gives "You won".
    return (winner == 1) == host ? "You won" : "You lost";
}

// Both ratings are needed, or the text is empty. From 1500 to 1512 it reads "Rating 1500 -> 1512
// (+12)"; a loss needs no sign added, as to_string writes the minus.
std::string rating_move(std::optional<std::int64_t> before, std::optional<std::int64_t> after) {
    if (!before || !after) return "";
    const std::int64_t d = *after - *before;
    return "Rating " + std::to_string(*before) + " -> " + std::to_string(*after) + " (" +
           (d >= 0 ? "+" : "") + std::to_string(d) + ")";
}

void draw_peg(engine::DrawList& dl, float x, float y, float r, int colour) {
    // A negative colour is an empty hole, the same mark that RankedBoard keeps in m_current. It
    // has to be caught here, before the value becomes a palette index.
    if (colour < 0) {
        dl.circle(x, y, r * 0.6f, k_hole);
        return;
    }
    const Color c = art::peg_palette()[static_cast<std::size_t>(colour % art::k_peg_colours)];
    dl.shaded_circle(
        x, y, r, c,
        Color{static_cast<std::uint8_t>(c.r * 3 / 5), static_cast<std::uint8_t>(c.g * 3 / 5),
              static_cast<std::uint8_t>(c.b * 3 / 5), 255});
}

// Key pegs: black ones first, then white, in a row from x, on a light strip so both show.
void draw_keys(engine::DrawList& dl, float x, float y, float r, int length,
               std::pair<int, int> keys) {
    // The strip leaves a margin of r at both ends of a full row. With r = 5 and length 4 the keys
    // cover x - 5 to x + 44, and the strip runs from x - 10 to x + 49.
    dl.rect(x - 2 * r, y - 2 * r, 2.6f * r * static_cast<float>(length) + 1.4f * r, 4 * r, 2 * r,
            Color{214, 188, 150, 255});
    // The position is shared by the two loops, so white pegs carry on where the black ones stop:
    // two black and one white sit at 0, 2.6r and 5.2r.
    int i = 0;
    for (int b = 0; b < keys.first; ++b, ++i)
        dl.circle(x + static_cast<float>(i) * 2.6f * r, y, r, Color{20, 20, 20, 255});
    for (int w = 0; w < keys.second; ++w, ++i)
        dl.circle(x + static_cast<float>(i) * 2.6f * r, y, r, Color{245, 245, 245, 255});
}

// `ranked_colour_{i}`: puts colour i in the row being set.
class RankedColour final : public ui::ScreenButton {
public:
    // The button holds a reference to the board that creates it, so the board must live at least
    // as long as its palette.
    RankedColour(int colour, float base, RankedBoard& board)
        : ScreenButton("ranked_colour_" + std::to_string(colour), Options{base, -1}),
          m_colour(colour),
          m_board(board) {
        set_hit_rect(64, 64);
    }
    void on_draw(engine::DrawList& dl) override { draw_peg(dl, x, y, 26 * scale, m_colour); }

protected:
    void act() override { m_board.pick(m_colour); }

private:
    int m_colour;
    RankedBoard& m_board;
};

}  // namespace

// ---- the hub

void RankedHub::on_create() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    add_screen_frame(r, ScreenFrame{});
    add_fcm_token(r);
    const float s = adj(r), cx = centre_x(r);
    // This is the rating drawn until the stats arrive. It matches the default given to
    // parse_ranked_stats, so a player without stats sees no jump.
    m_stats.rating = 1500;
    // Buttons are placed around length 6, which sits at the centre: length 8 lands 232 units to
    // its right before scaling. The lambda copies length, since the loop variable is gone when the
    // button is pressed.
    for (int length = core::k_min_length; length <= 8; ++length)
        r.create<ui::LabelButton>(cx + static_cast<float>(length - 6) * 116 * s, 490 * s,
                                  "ranked_play_" + std::to_string(length), std::to_string(length),
                                  100, 76, ui::ButtonStyle::green, ui::ScreenButton::Options{s},
                                  [this, length] { play(length); });
    r.create<ui::LabelButton>(cx, 620 * s, "ranked_tables_button", "Tables", 240, 76,
                              ui::ButtonStyle::gold, ui::ScreenButton::Options{s},
                              [&r] { r.goto_screen("ranked_tables"); });
    const std::string uid = user_of(gs);
    // The buttons are already made by now, so they show offline too; play() makes the same check
    // again when one is pressed.
    if (!online_now(r) || uid.empty() || !gs.cloud) {
        m_status = std::string(k_msg_ranked_online);
        m_stats_read = m_record_read = true;  // nothing to read
        return;
    }
    m_stats_req = gs.cloud->read(online::rating_path(uid));
    read_record();
}

// Called on opening, after a match request that has to wait, and from timer 0. A new read replaces
// m_record_req, so the reply to an older one no longer matches and is ignored.
void RankedHub::read_record() {
    GameState& gs = rt().state<GameState>();
    if (gs.cloud && !user_of(gs).empty())
        m_record_req = gs.cloud->read(online::player_record_path(user_of(gs)));
}

void RankedHub::play(int length) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // A press is ignored while a token or match request is under way, so quick taps cannot ask for
    // several games or change m_length and m_key before the post uses them.
    if (m_token_req != 0 || m_match_req != 0) return;
    if (!online_now(r) || !gs.cloud || user_of(gs).empty()) {
        m_status = std::string(k_msg_ranked_online);
        return;
    }
    if (!cloud_or_say_so(r)) return;
    m_length = length;
    // The key is made once per press and kept while the token is fetched; on_async then sends it
    // with the post.
    m_key = online::request_key(gs, "ranked");
    m_status = std::string(k_caption_ranked_search);
    m_token_req = gs.cloud->request_id_token();
}

void RankedHub::open(const std::string& game, const std::string& category,
                     const std::string& name) {
    GameState& gs = rt().state<GameState>();
    // The board's on_create reads this record, so it must be set before goto_screen. The last two
    // fields stay blank because the caller passes only the game, category and name.
    gs.screens.rankedGame = RankedPlay{game, category, name, "", 0};
    rt().goto_screen("ranked_game");
}

void RankedHub::on_async(const engine::AsyncResult& r) {
    GameState& gs = rt().state<GameState>();
    // Zero marks an idle m_..._req field, so a result with id 0 would otherwise match a request
    // that was not made.
    if (r.request == 0) return;
    if (r.kind == net::k_db_read && r.request == m_stats_req) {
        m_stats_req = 0;
        // A failed read is parsed as "null", which falls back to the starting rating instead of
        // leaving the stats unread.
        m_stats = online::parse_ranked_stats(r.ok ? r.data : "null", 1500);
        m_stats_read = true;
    } else if (r.kind == net::k_db_read && r.request == m_record_req) {
        m_record_req = 0;
        // On a failed read the list from the previous one stays on screen, and show_games still
        // runs, so the waiting timer is set again.
        if (r.ok) m_games = online::parse_ranked_entries(r.data);
        m_record_read = true;
        show_games();
    } else if (r.kind == net::k_id_token && r.request == m_token_req) {
        m_token_req = 0;
        if (!r.ok || r.data.empty()) {
            m_status = std::string(ui::k_msg_cloud_away);
            return;
        }
        m_match_req = online::post_ranked_match(gs, r.data, m_length, m_key);
    } else if (r.kind == net::k_http && r.request == m_match_req) {
        m_match_req = 0;
        // Only a 200 is parsed, so m is empty for every other status. That is why 409 and 429 are
        // tested before the general failure case below, where 503 or 0 reads as the cloud being
        // away, and 400 or an unreadable 200 as something wrong.
        const auto m = r.status == 200 ? online::parse_ranked_match(r.data) : std::nullopt;
        if (r.status == 409) {
            m_status = "You already wait for a ranked game of this length";
        } else if (r.status == 429) {
            m_status = "You have too many open games";
        } else if (!m) {
            m_status = std::string(r.status == 0 || r.status >= 500 ? ui::k_msg_cloud_away
                                                                    : ui::k_msg_something_wrong);
        } else if (m->type == "1") {
            gs.screens.rankedGame =
                RankedPlay{m->game, m->category, m->oppName, m->photo, m->rating};
            rt().goto_screen("ranked_game");
            return;
        } else {
            // Without an opponent yet, the record is read at once: show_games then finds the
            // waiting entry and starts timer 0.
            m_status = "Waiting for an opponent";
            read_record();
        }
    }
}

// Timer 0 is one link of a loop: read_record asks, on_async takes the reply, and show_games sets
// the timer again while an entry waits. The loop ends when none does.
void RankedHub::on_timer(int n) {
    // While a game waits, the record is read again now and then, so the join shows.
    if (n == 0) read_record();
}

void RankedHub::show_games() {
    engine::Runtime& r = rt();
    // The list is rebuilt after each record read, so the old buttons must go first or they would
    // pile up on the same rows.
    r.destroy_all("ranked_open_button");
    const float s = adj(r), cx = centre_x(r);
    // The start, the 70 step and the bottom limit must equal those in on_draw, or the Open buttons
    // drift off their rows. At scale 1 and height 1136 the limit is 1056, so rows at 760 to 1040
    // fit, five in all.
    float y = 760 * s;
    bool waiting = false;
    for (const online::RankedEntry& e : m_games) {
        if (y > static_cast<float>(r.metrics().height) - 80 * s) break;
        if (e.state == protocol::k_state_waiting) waiting = true;
        if (e.state != protocol::k_state_playing) {
            // An entry without a button still takes up a row, because on_draw draws it.
            y += 70 * s;
            continue;
        }
        // The button keeps its own copy of the entry, as m_games is replaced by the next
        // successful read.
        const online::RankedEntry entry = e;
        r.create<ui::LabelButton>(
            cx + 220 * s, y, "ranked_open_button", "Open", 130, 56, ui::ButtonStyle::green,
            ui::ScreenButton::Options{s},
            [this, entry] { open(entry.game, entry.category, entry.oppName); });
        y += 70 * s;
    }
    // Once nothing waits, the waiting notice is cleared. The text compared here must stay
    // identical to the one set in on_async, or the notice would remain; other messages are left
    // alone.
    if (waiting)
        set_timer(0, 180);
    else if (m_status == "Waiting for an opponent")
        m_status.clear();
}

void RankedHub::on_draw(engine::DrawList& dl) {
    const engine::Runtime& r = rt();
    const float s = adj(r), cx = centre_x(r);
    dl.outlined_text("Ranked", cx, 245 * s, 40 * s);
    dl.outlined_text("Rating " + std::to_string(std::lround(m_stats.rating)), cx, 310 * s, 48 * s);
    dl.text(record_text(m_stats), cx, 362 * s, 26 * s, k_soft);
    dl.text("Play Common of 4 to 8 pegs: the cloud holds the code", cx, 425 * s, 22 * s, k_soft);
    if (!m_status.empty()) dl.text(m_status, cx, 555 * s, 24 * s, k_warn);
    if (m_games.empty()) return;
    dl.outlined_text("Your ranked games", cx - 296 * s, 700 * s, 30 * s, engine::Align::left);
    float y = 760 * s;
    const std::string uid = user_of(r.state<GameState>());
    for (const online::RankedEntry& e : m_games) {
        if (y > static_cast<float>(r.metrics().height) - 80 * s) break;
        dl.rect(cx - 300 * s, y - 30 * s, 600 * s, 60 * s, 12 * s, Color{250, 236, 206, 235});
        std::string line = length_text(e.category);
        if (!e.oppName.empty()) line += " vs " + e.oppName;
        // For an ended game the player's side comes from get_player_key, with "p1" as the host
        // that result_text expects. A state other than waiting, playing or ended falls through to
        // "Nobody joined".
        std::string detail;
        if (e.state == protocol::k_state_waiting)
            detail = "Waiting for an opponent";
        else if (e.state == protocol::k_state_playing)
            detail = "Under way";
        else if (e.state == protocol::k_state_ended)
            detail = result_text(e.winner, core::get_player_key(e.game, uid) == "p1") + "  " +
                     rating_move(e.before, e.after);
        else
            detail = "Nobody joined";
        dl.text(line, cx - 286 * s, y - 10 * s, 24 * s, k_dark, engine::Align::left);
        dl.text(detail, cx - 286 * s, y + 16 * s, 19 * s, Color{120, 80, 40, 255},
                engine::Align::left);
        y += 70 * s;
    }
}

// ---- the board

void RankedBoard::on_create() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    add_screen_frame(r, ScreenFrame{});
    const RankedPlay& play = gs.screens.rankedGame;
    m_game = play.game;
    m_category = play.category;
    m_length = protocol::ranked_length(m_category);
    // An unknown category gives length 0. The fallback keeps the row non-empty and keeps draw_own
    // from dividing by zero when it works out the peg spacing.
    if (m_length == 0) m_length = 4;
    m_max = core::get_max_guess(m_length);
    m_colours = core::get_total_color(m_length);
    // In the row being set, -1 is a hole still to fill: pick looks for it, send refuses a row that
    // has one, and draw_peg draws it as empty.
    m_current.assign(static_cast<std::size_t>(m_length), -1);
    const std::string uid = user_of(gs);
    m_side = std::string(core::get_player_key(m_game, uid));
    m_other = m_side == "p1" ? "p2" : "p1";
    const float s = adj(r), cx = centre_x(r);
    const float palette_y = static_cast<float>(r.metrics().height) - 190 * s;
    // The palette is centred by counting from its middle. Six colours get offsets from -2.5 to 2.5
    // steps of 68, that is -170 to 170; halving as a float keeps an even count centred.
    for (int c = 0; c < m_colours; ++c)
        r.create<RankedColour>(
            cx + (static_cast<float>(c) - static_cast<float>(m_colours - 1) / 2) * 68 * s,
            palette_y, c, s, *this);
    const float buttons_y = palette_y + 90 * s;
    r.create<ui::LabelButton>(cx - 200 * s, buttons_y, "ranked_quit_button", "Quit", 160, 70,
                              ui::ButtonStyle::red, ui::ScreenButton::Options{s},
                              [this] { quit(); });
    r.create<ui::LabelButton>(cx, buttons_y, "ranked_clear_button", "Clear", 160, 70,
                              ui::ButtonStyle::grey, ui::ScreenButton::Options{s},
                              [this] { clear_row(); });
    r.create<ui::LabelButton>(cx + 200 * s, buttons_y, "ranked_guess_button", "Guess", 160, 70,
                              ui::ButtonStyle::green, ui::ScreenButton::Options{s},
                              [this] { (void)send(); });
    if (!online_now(r) || !gs.cloud || uid.empty()) {
        m_status = std::string(k_msg_ranked_online);
        return;
    }
    m_status = "Break the code: the cloud scores every guess";
    // The rows played before (from another run or device), then the game's sides.
    m_rows_req = gs.cloud->read(online::ranked_rows_path(m_category, m_game, m_side));
    // Asked for after the rows, because take_node can only give keys to rows already on the board.
    // Should the node arrive first, the next node read fills them in.
    m_node_req = gs.cloud->read(online::ranked_game_path(m_category, m_game));
}

void RankedBoard::pick(int colour) {
    // The row is locked while a request runs. Until the token comes, the guess text is still to be
    // built from m_current; after that, a refused guess is put back into it and would overwrite
    // new pegs.
    if (m_over || m_guess_req != 0 || m_token_req != 0) return;
    // Pegs go into the leftmost hole, and a tap on a full row does nothing.
    auto hole = std::find(m_current.begin(), m_current.end(), -1);
    if (hole != m_current.end()) *hole = colour;
}

void RankedBoard::clear_row() {
    if (m_guess_req == 0 && m_token_req == 0) std::fill(m_current.begin(), m_current.end(), -1);
}

// Returns false when the game is over, a request is under way, a hole is left or the device is
// offline. The row itself is not touched here; on_async clears it once the token has come.
bool RankedBoard::send() {
    if (m_over || m_guess_req != 0 || m_token_req != 0 ||
        std::find(m_current.begin(), m_current.end(), -1) != m_current.end())
        return false;
    if (!online_now(rt())) {
        m_status = std::string(k_msg_ranked_online);
        return false;
    }
    ask(false);
    return true;
}

void RankedBoard::quit() {
    // Unlike send, giving up needs no full row.
    if (m_over || m_guess_req != 0 || m_token_req != 0) return;
    if (!online_now(rt())) {
        m_status = std::string(k_msg_ranked_online);
        return;
    }
    ask(true);
}

void RankedBoard::ask(bool quit) {
    GameState& gs = rt().state<GameState>();
    if (!gs.cloud) return;
    // Guess and quit share one path, so the choice is stored here for when the token and later the
    // answer arrive. The key prefix differs between the two as well.
    m_quit_next = quit;
    m_key = online::request_key(gs, quit ? "rquit" : "rguess");
    m_status = "Asking the cloud...";
    m_token_req = gs.cloud->request_id_token();
}

void RankedBoard::on_async(const engine::AsyncResult& r) {
    GameState& gs = rt().state<GameState>();
    if (r.request == 0) return;
    if (r.kind == net::k_id_token && r.request == m_token_req) {
        m_token_req = 0;
        // Without a token nothing has been posted and m_current is still whole, so the player can
        // simply press again.
        if (!r.ok || r.data.empty()) {
            m_status = std::string(ui::k_msg_cloud_away);
            return;
        }
        // The pegs are joined with commas, as in "3,0,5,5". When quitting, the row goes along as
        // it stands, holes as -1, and m_quit_next tells the two requests apart.
        std::string guess;
        for (int p : m_current) guess += (guess.empty() ? "" : ",") + std::to_string(p);
        m_guess_req =
            online::post_ranked_guess(gs, r.data, m_category, m_game, guess, m_key, m_quit_next);
        // The row is shown before its score is known, with no keys. It must be copied before the
        // fill below empties m_current; take_answer later adds the keys or takes the row back.
        if (!m_quit_next) m_rows.push_back({m_current, std::nullopt});
        std::fill(m_current.begin(), m_current.end(), -1);
    } else if (r.kind == net::k_http && r.request == m_guess_req) {
        m_guess_req = 0;
        take_answer(r);
    } else if (r.kind == net::k_db_read && r.request == m_node_req) {
        m_node_req = 0;
        take_node(r);
    } else if (r.kind == net::k_db_read && r.request == m_rows_req) {
        // Stored rows are used only on an empty board. If a guess was sent meanwhile, adding them
        // after it would break the order by which keys are matched to rows.
        m_rows_req = 0;
        // The own rows' colours; their keys come with the game's node.
        if (!r.ok || !m_rows.empty()) return;
        std::string text = r.data;
        // The reply is a JSON string, so its quotes are cut off. A "null" reply has no quotes and
        // no digits, and so yields no row.
        if (text.size() >= 2 && text.front() == '"') text = text.substr(1, text.size() - 2);
        std::size_t at = 0;
        while (at < text.size()) {
            // Rows are split at colons and each digit is one peg. "3,0,5,5:1,2,3,4" has its first
            // end at 7, giving 3 0 5 5, and goes on from 8; the min covers the last row, which has
            // no colon after it.
            const std::size_t end = std::min(text.find(':', at), text.size());
            Row row;
            for (std::size_t i = at; i < end; ++i)
                if (text[i] >= '0' && text[i] <= '9') row.pegs.push_back(text[i] - '0');
            // A row of another length is dropped, because draw_own reads m_length pegs from every
            // row.
            if (static_cast<int>(row.pegs.size()) == m_length) m_rows.push_back(row);
            at = end + 1;
        }
    } else if (r.kind == net::k_db_read && r.request == m_ended_req) {
        m_ended_req = 0;
        take_ended(r);
    }
}

void RankedBoard::take_answer(const engine::AsyncResult& r) {
    const auto answer =
        r.status == 200 ? online::parse_ranked_guess(r.data, m_length) : std::nullopt;
    if (!answer) {
        // The guess was not scored, so the unkeyed row goes back into m_current for another try. A
        // quit added no row and has nothing to restore.
        if (!m_rows.empty() && !m_rows.back().keys && !m_quit_next) {
            m_current = m_rows.back().pegs;
            m_rows.pop_back();
        }
        // These two statuses mean no more guesses are taken here. Timer 1 is set short so that the
        // node, or the ended game, is read soon for the result.
        if (r.status == 409 || r.status == 404) {
            m_over = true;
            m_status = "This ranked game is over";
            set_timer(1, 1);
        } else {
            m_status = r.status == 0 || r.status >= 500 ? std::string(ui::k_msg_cloud_away)
                                                        : "The guess was not taken; try again";
        }
        return;
    }
    // The answer belongs to the last row, as no second guess can be sent while one is under way.
    // Black comes first, the order draw_keys expects.
    if (!m_quit_next && !m_rows.empty()) m_rows.back().keys = {answer->black, answer->white};
    if (answer->ended()) {
        m_over = true;
        m_code = answer->code;
        m_status = answer->status == 2   ? "Broken in " + std::to_string(answer->guesses)
                   : answer->status == 7 ? std::string("You gave up")
                                         : std::string("Out of guesses");
    } else {
        m_status = "Guess " + std::to_string(answer->guesses) + " of " + std::to_string(m_max);
    }
    // A winner below zero means undecided, so the ratings are taken only with a real result. Until
    // then timer 1 keeps asking, even when this player has finished.
    if (answer->winner >= 0) {
        m_winner = answer->winner;
        m_before = answer->before;
        m_after = answer->after;
    }
    if (m_over) set_timer(1, 1);
}

void RankedBoard::take_node(const engine::AsyncResult& r) {
    if (!r.ok) {
        set_timer(1, 120);
        return;
    }
    auto node = online::parse_ranked_node(r.data);
    if (!node) {
        // The game is decided and moved: its end is read from the ended game.
        GameState& gs = rt().state<GameState>();
        // The ended game is read only if the winner is still unknown, since the answer to the last
        // guess may already have brought the result.
        if (gs.cloud && m_winner < 0) m_ended_req = gs.cloud->read(online::ended_game_path(m_game));
        return;
    }
    m_node = std::move(node);
    const online::RankedSide& own = m_side == "p1" ? m_node->p1 : m_node->p2;
    // Keys are matched to rows by position, up to the shorter list, and those already set are
    // kept. With three rows and two stored keys, the third row stays without keys for now.
    for (std::size_t i = 0; i < m_rows.size() && i < own.keys.size(); ++i)
        if (!m_rows[i].keys) m_rows[i].keys = own.keys[i];
    // These statuses end this player's own part; the opponent may still be playing, so the timer
    // below is set regardless.
    if (own.status == 2 || own.status == 6 || own.status == 7) m_over = true;
    set_timer(1, 120);
}

void RankedBoard::take_ended(const engine::AsyncResult& r) {
    if (!r.ok || r.data == "null") return;
    // Parsing runs without exceptions: bad text gives a discarded value, which is not an object
    // and is turned away by the next check.
    const auto j = nlohmann::json::parse(r.data, nullptr, false);
    if (!j.is_object()) return;
    m_over = true;
    if (auto w = j.find("winner"); w != j.end() && w->is_number_integer()) m_winner = w->get<int>();
    if (auto c = j.find("code"); c != j.end() && c->is_string()) m_code = c->get<std::string>();
    // Only this player's side is read. With m_side "p1",
    // {"p1":{"rating":{"before":1500,"after":1512}}} sets m_before to 1500 and m_after to 1512; a
    // missing or non-numeric figure leaves its field as it was.
    if (auto side = j.find(m_side); side != j.end() && side->is_object())
        if (auto rating = side->find("rating"); rating != side->end() && rating->is_object()) {
            if (auto b = rating->find("before"); b != rating->end() && b->is_number())
                m_before = std::llround(b->get<double>());
            if (auto a = rating->find("after"); a != rating->end() && a->is_number())
                m_after = std::llround(a->get<double>());
        }
}

// Timer 1 drives the board's repeated reads, and take_node sets it again after a live or failed
// one. It does nothing once the winner is known or while a node or ended-game read is under way.
void RankedBoard::on_timer(int n) {
    GameState& gs = rt().state<GameState>();
    // The opponent's side is read again now and then, until the game is decided.
    if (n == 1 && gs.cloud && m_winner < 0 && m_node_req == 0 && m_ended_req == 0)
        m_node_req = gs.cloud->read(online::ranked_game_path(m_category, m_game));
}

void RankedBoard::draw_own(engine::DrawList& dl, float s) {
    const engine::Runtime& r = rt();
    const float left = 20 * s, top = 230 * s;
    // Rows shrink so that the board stays within 640 units plus its margin: 10 guesses get 40
    // each, 20 get 32.
    const float row_h = std::min(40.f, 640.f / static_cast<float>(m_max)) * s;
    const float gap = std::min(50.f, 300.f / static_cast<float>(m_length)) * s;
    // The gap is divided by s because the limit of 16 is unscaled. Four pegs have a gap of 50 and
    // reach the limit; eight have 37.5 and a radius of 13.5.
    const float peg_r = std::min(16.f, gap / s * 0.36f) * s;
    dl.rect(left, top, 420 * s, row_h * static_cast<float>(m_max) + 20 * s, 14 * s,
            Color{92, 56, 28, 255});
    for (int i = 0; i < m_max; ++i) {
        const float y = top + 10 * s + row_h * (static_cast<float>(i) + 0.5f);
        const Row* row =
            i < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<std::size_t>(i)] : nullptr;
        // The row being set is the first one after those played, and there is none once the game
        // is over.
        const bool setting = i == static_cast<int>(m_rows.size()) && !m_over;
        for (int p = 0; p < m_length; ++p) {
            const int colour = row ? row->pegs[static_cast<std::size_t>(p)]
                                   : (setting ? m_current[static_cast<std::size_t>(p)] : -1);
            draw_peg(dl, left + 30 * s + static_cast<float>(p) * gap, y, peg_r, colour);
        }
        if (row && row->keys) draw_keys(dl, left + 320 * s, y, 5 * s, m_length, *row->keys);
        if (setting)
            dl.rect_outline(left + 6 * s, y - row_h / 2, 408 * s, row_h, 8 * s, 2 * s,
                            Color{255, 214, 110, 255});
    }
    (void)r;
}

void RankedBoard::draw_opponent(engine::DrawList& dl, float s) {
    const float left = 452 * s, top = 230 * s;
    // The same top and row height as in draw_own keep the opponent's guess i level with the
    // player's own.
    const float row_h = std::min(40.f, 640.f / static_cast<float>(m_max)) * s;
    dl.rect(left, top, 170 * s, row_h * static_cast<float>(m_max) + 20 * s, 14 * s,
            Color{60, 40, 24, 255});
    const GameState& gs = rt().state<GameState>();
    std::string name = gs.screens.rankedGame.oppName;
    if (m_node) {
        // The opponent's keys and times are drawn but no pegs. A name in the node replaces the one
        // handed over by the hub.
        const online::RankedSide& other = m_other == "p1" ? m_node->p1 : m_node->p2;
        if (!other.name.empty()) name = other.name;
        for (std::size_t i = 0; i < other.keys.size() && i < static_cast<std::size_t>(m_max); ++i) {
            const float y = top + 10 * s + row_h * (static_cast<float>(i) + 0.5f);
            draw_keys(dl, left + 16 * s, y, 5 * s, m_length, other.keys[i]);
            // The list of times may be shorter than the list of keys, so it is checked separately.
            if (i < other.times.size())
                dl.text(std::to_string(other.times[i]) + "s", left + 150 * s, y, 16 * s, k_soft,
                        engine::Align::right);
        }
    }
    dl.text(name.empty() ? std::string("Opponent") : name, left + 85 * s, top - 18 * s, 22 * s,
            k_ink);
}

void RankedBoard::on_draw(engine::DrawList& dl) {
    const engine::Runtime& r = rt();
    const float s = adj(r), cx = centre_x(r);
    draw_own(dl, s);
    draw_opponent(dl, s);
    const float h = static_cast<float>(r.metrics().height);
    std::string line = m_status;
    if (!m_code.empty()) {
        std::string shown;
        // Commas are left out for display, so "3,0,5,5" shows as 3055.
        for (char c : m_code)
            if (c != ',') shown += c;
        line += "  Code: " + shown;
    }
    dl.text(line, cx, h - 250 * s, 24 * s, m_over ? k_warn : k_soft);
    if (m_winner >= 0) {
        const std::string result = result_text(m_winner, m_side == "p1");
        dl.outlined_text(result + "   " + rating_move(m_before, m_after), cx, h - 280 * s, 26 * s);
    } else if (m_over) {
        dl.text("Waiting for your opponent to finish", cx, h - 280 * s, 22 * s, k_soft);
    }
}

// ---- the tables

void RankedTables::on_create() {
    engine::Runtime& r = rt();
    add_screen_frame(r, ScreenFrame{});
    const float s = adj(r), cx = centre_x(r);
    r.create<ui::LabelButton>(cx - 130 * s, 330 * s, "table_week_button", "This week", 230, 70,
                              ui::ButtonStyle::green, ui::ScreenButton::Options{s},
                              [this] { show("week"); });
    r.create<ui::LabelButton>(cx + 130 * s, 330 * s, "table_all_button", "All time", 230, 70,
                              ui::ButtonStyle::gold, ui::ScreenButton::Options{s},
                              [this] { show("all"); });
    show("week");
}

void RankedTables::show(std::string which) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    m_which = std::move(which);
    // Dropping the old table makes on_draw show the status line until the new one arrives.
    m_table.reset();
    if (!online_now(r) || !gs.cloud || user_of(gs).empty()) {
        m_status = std::string(k_msg_ranked_online);
        return;
    }
    m_status = "Reading the table...";
    // Forgetting the earlier post makes its late reply go unmatched. Without this, pressing "All
    // time" while the week's table is on its way could show the wrong one.
    m_table_req = 0;
    m_token_req = gs.cloud->request_id_token();
}

void RankedTables::on_async(const engine::AsyncResult& r) {
    GameState& gs = rt().state<GameState>();
    if (r.request == 0) return;
    if (r.kind == net::k_id_token && r.request == m_token_req) {
        m_token_req = 0;
        if (!r.ok || r.data.empty()) {
            m_status = std::string(ui::k_msg_cloud_away);
            return;
        }
        m_table_req = online::post_ranked_table(gs, r.data, m_which);
    } else if (r.kind == net::k_http && r.request == m_table_req) {
        m_table_req = 0;
        // A bad status and an unreadable body both leave the table empty, which makes on_draw show
        // the message set below.
        m_table = r.status == 200 ? online::parse_ranked_table(r.data) : std::nullopt;
        m_status = m_table ? std::string() : std::string(ui::k_msg_cloud_away);
    }
}

void RankedTables::on_draw(engine::DrawList& dl) {
    const engine::Runtime& r = rt();
    const float s = adj(r), cx = centre_x(r);
    dl.outlined_text("Ranked tables", cx, 255 * s, 40 * s);
    if (!m_table) {
        dl.text(m_status, cx, 400 * s, 24 * s, k_soft);
        return;
    }
    const online::RankedTable& t = *m_table;
    // The kind of table is taken from the reply, not from m_which, so the heading and figures fit
    // the rows actually received.
    const bool week = t.table == protocol::k_table_week;
    dl.text((week ? "Week " + t.week : std::string("All time")) + ": " + std::to_string(t.players) +
                " players",
            cx, 405 * s, 24 * s, k_soft);
    float y = 455 * s;
    const float bottom = static_cast<float>(r.metrics().height) - 150 * s;
    const std::string uid = user_of(r.state<GameState>());
    // Draws one row at the current y and moves y on by 46, so calls must come in display order.
    auto line = [&](const online::TableRow& row, bool own) {
        dl.rect(cx - 300 * s, y - 20 * s, 600 * s, 40 * s, 8 * s,
                own ? Color{255, 214, 110, 240} : Color{250, 236, 206, 225});
        dl.text(std::to_string(row.place) + ".", cx - 280 * s, y, 22 * s, k_dark,
                engine::Align::left);
        dl.text(row.name.empty() ? std::string("Player") : row.name, cx - 220 * s, y, 22 * s,
                k_dark, engine::Align::left);
        // The week's table reads like "12 pts  3-1-0", wins, draws and losses in that order; the
        // other shows rating and games, like "1512  20 games".
        const std::string figures =
            week ? std::to_string(row.points) + " pts  " + std::to_string(row.wins) + "-" +
                       std::to_string(row.draws) + "-" + std::to_string(row.losses)
                 : std::to_string(row.rating) + "  " + std::to_string(row.games) + " games";
        dl.text(figures, cx + 280 * s, y, 22 * s, k_dark, engine::Align::right);
        y += 46 * s;
    };
    if (t.rows.empty()) dl.text("No ranked results yet", cx, y, 24 * s, k_soft);
    bool own_shown = false;
    for (const online::TableRow& row : t.rows) {
        if (y > bottom) break;
        // Set only for rows really drawn, as the loop stops at the bottom first. A player listed
        // below the cut therefore still gets the separate row.
        own_shown = own_shown || row.uid == uid;
        line(row, row.uid == uid);
    }
    if (t.own && !own_shown) {
        // The own row goes near the bottom, or below the list if that reaches further. At scale 1
        // and height 1136 the bottom is 986: after three rows it sits at 996, after twelve at
        // 1017.
        y = std::max(y, bottom) + 10 * s;
        line(*t.own, true);
    }
}

// ---- entry points

void add_ranked_button(engine::Runtime& rt, float x, float y, float scale) {
    auto* b = rt.create<ui::LabelButton>(
        x, y, "ranked_button", "Ranked", 200, 76, ui::ButtonStyle::gold,
        ui::ScreenButton::Options{scale, 10}, [&rt] { rt.goto_screen("ranked"); });
    b->depth = -60;  // in front of the header bar it rides on
}

void add_ranked_screens(engine::Runtime& rt) {
    // Each screen starts from one object whose on_create builds the rest. The names must match the
    // strings passed to goto_screen in the hub and in add_ranked_button.
    rt.add_screen("ranked", [](engine::Runtime& r) { r.create<RankedHub>(0, 0); });
    rt.add_screen("ranked_game", [](engine::Runtime& r) { r.create<RankedBoard>(0, 0); });
    rt.add_screen("ranked_tables", [](engine::Runtime& r) { r.create<RankedTables>(0, 0); });
}

}  // namespace tavrik::screens
