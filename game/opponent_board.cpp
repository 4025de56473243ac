// The opponent's board, its frames and buttons, and the watch of the opponent's side.
#include "game/opponent_board.h"

#include <algorithm>
#include <cstdio>

#include "core/codes.h"
#include "core/scoring.h"
#include "engine/runtime.h"
#include "game/controller.h"
#include "game/frames.h"
#include "game/game_end.h"
#include "game/game_info_dialog.h"
#include "game/time_text.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "online/game_sync.h"
#include "state/game_state.h"

namespace tavrik::game {

namespace {
constexpr float k_top_reach = 260;
constexpr float k_bottom_reach = 300;
// In a Common game the opponent's pegs are drawn in this colour until the player is done.
constexpr int k_hidden_colour = 8;

bool common_and_unfinished(const core::Session& s) {
    return s.gameType == core::k_type_common && !core::is_finished(s.own.state);
}
}  // namespace

// --- opponent_board

OpponentBoard::OpponentBoard(GameController& game)
    : ScrollingBoard(names::opponent_board, game, k_board_offset) {
    depth = depth::board;
}

void OpponentBoard::on_create() {
    rest_here();
    refresh();
}

int OpponentBoard::rows() const {
    return m_game.session().opponent.rows;
}

bool OpponentBoard::side_finished() const {
    return core::is_finished(m_game.session().opponent.state);
}

// Timer 0 is how OpponentWatch has the board take up a newly read node.
void OpponentBoard::on_timer(int n) {
    if (n == 0) refresh();
}

void OpponentBoard::refresh() {
    core::Session& s = m_game.session();
    if (s.opponent.guesses[0][0] != -1 && s.opponent.rows > 0) {
        // `fill_rows2`
        const int n = std::min(s.opponent.rows, core::k_max_rows);
        for (int i = 0; i < n; ++i) core::check_board(s.opponent, s.colorNum, i);
        set_touch_rows(n + 1);
        scroll_board_to_top();
    } else {
        set_touch_rows(s.opponent.rows + 1);  // `new_row2`
    }
}

void OpponentBoard::scroll_board_to_top() {
    (void)scroll_to_top(0.5);
}

void OpponentBoard::on_draw(engine::DrawList& dl) {
    const core::Session& s = m_game.session();
    const GameLayout& L = m_game.layout();
    const ArtContext art = m_game.art();
    // The recess behind the rows, as the player's board has it.
    dl.image_scaled(art.board.backdrop, k_board_offset + L.W / 2, L.H / 2, L.W / 192.0f,
                    L.H / 340.0f, 0, engine::k_white);
    const bool hide = common_and_unfinished(s);
    const int rows = std::clamp(s.opponent.rows, 0, std::min(s.maxGuess, core::k_max_rows));
    for (int j = 0; j < rows; ++j) {
        const float cy = L.row_y(y, j);
        if (cy + L.guessSpace / 2 <= L.topWoodYPos || cy - L.guessSpace / 2 >= L.bottomWoodYPos)
            continue;
        const auto row = static_cast<std::size_t>(j);
        core::Pegs pegs = s.opponent.guesses[row];
        if (hide)
            for (int i = 0; i < s.colorNum; ++i)
                pegs[static_cast<std::size_t>(i)] = pegs[static_cast<std::size_t>(i)] < 0
                                                        ? pegs[static_cast<std::size_t>(i)]
                                                        : k_hidden_colour;
        draw_row_base(dl, art, k_board_offset, cy, j);
        draw_row_pegs(dl, art, k_board_offset, cy, pegs);
        draw_key_pegs(dl, art, k_board_offset, cy, s.opponent.black[row], s.opponent.white[row]);
    }
}

// --- top_board2

TopBoard2::TopBoard2(GameController& game) : Element(names::top2), m_game(game) {
    depth = depth::frame;
}

void TopBoard2::on_create() {
    run_timer(0);
}

// The text is kept between draws and made again when the timer runs: at creation and after each
// node that take_opponent_node accepts.
void TopBoard2::on_timer(int) {
    m_time = get_time_string(m_game.session(), 2);
}

void TopBoard2::on_draw(engine::DrawList& dl) {
    const GameLayout& L = m_game.layout();
    const GameState& g = m_game.gs();
    const core::Session& s = g.session;
    const ArtContext art = m_game.art();
    const float dx = k_board_offset;
    const float bottom = y + 0.5f * L.guessSpace;
    dl.shadow(dx, bottom - 14 * L.s, L.W, 28 * L.s, 0, 22 * L.s, engine::Color{0, 0, 0, 160});
    draw_frame_wood(dl, art.board, L.W, y - k_top_reach * L.s, bottom, dx);
    const float cy = L.code_y(y);
    draw_valley(dl, art, dx + L.code_x(0), L.bottomPegSpace, L.colorNum, cy);
    const bool expired =
        g.clock && core::has_expired(s.gameExpiry, core::get_epoch_time(*g.clock, 0));
    if (common_and_unfinished(s) && !expired) {
        draw_cover(dl, art, cy, dx);
    } else {
        for (int i = 0; i < L.colorNum; ++i) {
            dl.image(art.pegs.hole, dx + L.code_x(i), cy, L.get_peg_scale());
            const int c = s.opponent.code_pegs[static_cast<std::size_t>(i)];
            if (c < 0 || c >= art::k_peg_colours) continue;
            dl.image(art.pegs.peg_image(c, art.colour_blind), dx + L.code_x(i), cy,
                     L.get_peg_scale());
        }
    }
    // The opponent's clock where the player's board shows its own; it does not tick.
    const float clock_y = y - 0.75f * L.topWoodYPos;
    draw_plate(dl, dx + L.centerX - 25 * L.s, clock_y, 220 * L.s, 50 * L.s);
    draw_clock_icon(dl, dx + L.centerX - 115 * L.s, clock_y, 17 * L.s);
    draw_plate_text(dl, m_time[0] + ":" + m_time[1] + ":" + m_time[2], dx + L.centerX, clock_y,
                    30 * L.s);
}

// --- bottom_board2

BottomBoard2::BottomBoard2(GameController& game) : Element(names::bottom2), m_game(game) {
    depth = depth::frame;
}

void BottomBoard2::on_draw(engine::DrawList& dl) {
    const GameLayout& L = m_game.layout();
    const ArtContext art = m_game.art();
    const float dx = k_board_offset;
    dl.shadow(dx, y - 14 * L.s, L.W, 28 * L.s, 0, 22 * L.s, engine::Color{0, 0, 0, 160});
    draw_frame_wood(dl, art.board, L.W, y, y + k_bottom_reach * L.s, dx);
    draw_valley(dl, art, dx + L.tray_x(0), L.bottomPegSpace, L.totalColor, L.base);
    for (int i = 0; i < L.totalColor; ++i) {
        dl.image(art.pegs.hole, dx + L.tray_x(i), L.base, L.get_peg_scale());
        dl.image(art.pegs.peg_image(i, art.colour_blind), dx + L.tray_x(i), L.base,
                 L.get_peg_scale());
    }
    // On a dark plate like the clock's: embossed brown on the brown frame did not read.
    draw_plate(dl, dx + L.centerX, L.H - 50 * L.s, 330 * L.s, 52 * L.s);
    draw_plate_text(dl, "Opponent's board", dx + L.centerX, L.H - 50 * L.s, 30 * L.s);
}

// --- board buttons

BoardButton::BoardButton(GameController& game, int show_view)
    : TopButton(game, show_view == 1 ? names::board2_button : names::board1_button,
                TopIcon::boards),
      m_view(show_view) {}

// The button on the player's board leads to view 1 and the one on the opponent's board leads back
// to view 0.
void BoardButton::act() {
    if (m_game.session().game_clickable == 0) return;
    rt().show_view(m_view);
}

// --- the watch of the opponent's side

std::string_view opponent_key(std::string_view gameId, std::string_view own_uid) {
    // The opponent holds whichever of the two keys the player does not: a host's opponent is the
    // client, and otherwise the host.
    return core::get_player_key(gameId, own_uid) == core::k_host_key ? core::k_client_key
                                                                     : core::k_host_key;
}

OpponentWatch::OpponentWatch(GameController& game) : Element(names::opponent_watch), m_game(game) {}

// The path is built once and kept, because on_async recognises the opponent's node by comparing
// with it. A slash in the game id would point the path at another node, so such an id is not
// watched, nor is an empty id or player.
void OpponentWatch::on_create() {
    GameState& gs = m_game.gs();
    const core::Session& s = gs.session;
    const std::string category = core::category(s.gameType, s.colorNum);
    m_path =
        online::game_path(category, s.gameId) + "/" + std::string(opponent_key(s.gameId, s.p1));
    if (gs.cloud && !s.gameId.empty() && s.gameId.find('/') == std::string::npos && !s.p1.empty())
        gs.cloud->watch(m_path);
}

void OpponentWatch::on_async(const engine::AsyncResult& r) {
    GameState& gs = m_game.gs();
    const core::Session& s = gs.session;
    auto* info = rt().find_first<GameInfoDialog>();
    const std::string game = online::game_path(core::category(s.gameType, s.colorNum), s.gameId);
    if (r.kind == net::k_db_exists && r.path == game) {
        if (r.ok) {
            if (info) info->report(1);
        } else if (r.status != 0) {
            // Only an answer that the node is gone asks for the ended game, not a failure.
            online::get_ended_game(gs, s.gameId);
        }
        return;
    }
    if ((r.kind == net::k_db_read || r.kind == net::k_db_watch) &&
        r.path == online::ended_game_path(s.gameId)) {
        if (!r.ok) return;
        // The cloud has finished the game: the sides it holds are the last there will be.
        m_game.opponentFresh = true;
        if (!info) info = open_game_info_dialog(rt());
        if (info) info->report(0);
        return;
    }
    if ((r.kind == net::k_db_read || r.kind == net::k_db_watch) && r.path == m_path)
        take_opponent_node(r);
}

void OpponentWatch::take_opponent_node(const engine::AsyncResult& r) {
    // What the cloud holds of the opponent's side, whether or not it has written yet.
    if (r.kind == net::k_db_watch || r.ok) m_game.opponentFresh = true;
    if (!r.ok) return;  // the opponent has not written yet
    engine::Runtime& rtm = rt();
    GameState& gs = m_game.gs();
    core::Session& s = gs.session;
    Result<online::PlayerNode> node = online::read_player_node(r.data, s.colorNum);
    if (!node) {
        // Another device wrote it: nothing of it is used, and the record, the board and the
        // outcome stay as the last node that read left them.
        if (r.data != m_last_bad)
            std::fprintf(stderr, "CLOUD: the opponent's side %s was ignored: %s\n", m_path.c_str(),
                         node.error().message.c_str());
        m_last_bad = r.data;
        return;
    }
    const online::PlayerNode& side = *node;
    if (gs.storage)
        (void)gs.storage->games.update_progress(gs.games, s.gameId, 2, side.puzzle, side.progress,
                                                side.time, side.status);
    // The session's opponent side from the node itself: reloading the stored record would
    // also take the stored own state, which lags behind a row still closing.
    s.opponent.code = side.puzzle;
    s.opponent.progress = side.progress;
    s.opponent.time = side.time;
    s.opponent.state = core::side_state(side.status);
    s.opponent.code_pegs = core::parse_code(side.puzzle, s.colorNum, s.totalColor).value();
    const std::vector<core::Pegs> guesses =
        core::parse_progress(side.progress, s.colorNum, s.totalColor, s.maxGuess).value();
    s.opponent.guesses = core::filled_guess_table(-1);
    for (std::size_t i = 0; i < guesses.size(); ++i) s.opponent.guesses[i] = guesses[i];
    s.opponent.rows = static_cast<int>(guesses.size());

    // Decided from both sides' rows, the player's own last row counted as soon as it was
    // scored, even while its key pegs are still landing.
    const int winner = decide_and_settle(gs, true);
    if (winner != core::k_winner_undecided) settle_decided_game(rtm, winner);
    if (auto* info = rtm.find_first<GameInfoDialog>()) info->report(1);
    if (auto* board = rtm.find_first<OpponentBoard>()) board->run_timer(0);
    if (auto* top = rtm.find_first<TopBoard2>()) top->run_timer(0);
}

void settle_decided_game(engine::Runtime& rt, int winner) {
    GameController& game = controller_of(rt);
    if (game.outcomeSettled) return;
    game.outcomeSettled = true;
    GameState& gs = game.gs();
    const core::Session& s = gs.session;
    online::update_winner(gs, online::k_games_root, core::category(s.gameType, s.colorNum),
                          s.gameId, s.p1, winner);
    if (!rt.find_first<GameInfoDialog>()) open_game_info_dialog(rt);
    // The record goes once the result is in the ledger; a save that failed leaves it for the
    // next chance to settle.
    if (gs.storage && gs.profile.ledger.has(storage::result_key(s.gameId)))
        (void)gs.storage->games.delete_game(gs.games, s.gameId);
    rt.show_view(0);
}

// Takes the hooks by value, replaces four of them and hands the rest back unchanged. The lambdas
// capture nothing and find the controller through the runtime they are given.
GameHooks two_player_hooks(GameHooks hooks) {
    hooks.create_opponent_board = [](engine::Runtime& rt) {
        GameController& game = controller_of(rt);
        const GameLayout& L = game.layout();
        rt.view(1).x = k_board_offset;
        rt.view(1).y = 0;
        // The board must be created at bottomWoodYPos: top_end works because that y less
        // visibleView is the top frame's y.
        rt.create<OpponentBoard>(k_board_offset + L.centerX, L.bottomWoodYPos, game);
        rt.create<TopBoard2>(k_board_offset + L.centerX, L.topWoodYPos, game);
        rt.create<BottomBoard2>(k_board_offset + L.centerX, L.bottomWoodYPos, game);
        // This button stands on the player's board, the next one at the same height on the
        // opponent's, so each view has its way to the other.
        rt.create<BoardButton>(L.W - 50 * L.s, 50 * L.s, game, 1);
        rt.create<BoardButton>(k_board_offset + 50 * L.s, 50 * L.s, game, 0);
    };
    hooks.watch_opponent = [](engine::Runtime& rt) {
        rt.create<OpponentWatch>(0, 0, controller_of(rt));
    };
    hooks.scroll_opponent_board = [](engine::Runtime& rt) {
        if (auto* board = rt.find_first<OpponentBoard>()) board->scroll_board_to_top();
    };
    hooks.open_game_info = [](engine::Runtime& rt) { open_game_info_dialog(rt); };
    return hooks;
}

}  // namespace tavrik::game
