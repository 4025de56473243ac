// The end of a game: settling it, its dialog, quitting, leaving, and the online hooks.
#include "game/game_end.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "art/peg_art.h"
#include "core/codes.h"
#include "core/game_types.h"
#include "core/scoring.h"
#include "engine/runtime.h"
#include "game/controller.h"
#include "game/guess.h"
#include "online/cloud_db.h"
#include "online/settlement.h"
#include "online/wallet.h"
#include "rewards/counters.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/dialogs.h"
#include "ui/sound.h"

namespace tavrik::game {

namespace {

constexpr float k_art_above = 250, k_title_above = 80, k_message_below = 30;
constexpr float k_wrap = 380;
constexpr float k_code_below = 250;  // the code's plank, below the prize counter at 170

// A five-pointed gold star: five points round a pentagon, each a convex triangle.
void draw_star(engine::DrawList& dl, float x, float y, float r) {
    const float inner = r * 0.42f;
    auto at = [&](int k, float radius) {
        const float a = static_cast<float>(k) * 3.14159265f / 5 - 3.14159265f / 2;
        return std::pair<float, float>{x + radius * std::cos(a), y + radius * std::sin(a)};
    };
    std::vector<float> core;
    for (int k = 1; k < 10; k += 2) {
        const auto [px, py] = at(k, inner);
        core.push_back(px);
        core.push_back(py);
    }
    const engine::Color gold{255, 204, 70, 255}, rim{150, 96, 20, 255};
    for (int k = 0; k < 10; k += 2) {
        const auto [tx, ty] = at(k, r);
        const auto [lx, ly] = at(k - 1, inner);
        const auto [rx, ry] = at(k + 1, inner);
        dl.polygon({tx + 1.5f, ty + 2, lx + 1.5f, ly + 2, rx + 1.5f, ry + 2}, rim);
        dl.polygon({tx, ty, lx, ly, rx, ry}, gold);
    }
    dl.polygon(core, gold);
}
constexpr float k_corner_inset = 18;

// Everything that pays, counts or opens the dialog asks this first, so a quit game (state 7) gets
// none of it.
bool won_or_lost(int state) {
    return state == core::k_state_broken || state == core::k_state_out_of_attempts;
}

// Does nothing without stores. Several paths may ask for the same game, such as the settlement,
// closing the dialog and leaving.
void delete_stored(GameState& gs) {
    if (gs.storage) (void)gs.storage->games.delete_game(gs.games, gs.session.gameId);
}

// The whole game into the stored list with "gameOn" 1, so it can be continued.
void store_whole(GameState& gs) {
    // Set before the store check, so the session carries the flag even when nothing can be stored.
    gs.session.gameOn = 1;
    if (!gs.storage) return;
    storage::SavedGame game = storage::saved_game_of(gs.session);
    game.gameOn = 1;
    (void)gs.storage->games.save_game(gs.games, game, storage::opponent_of(gs.session));
}

void send_own_side(GameState& gs) {
    const core::Session& s = gs.session;
    online::update_p1(gs, online::k_games_root, core::category(s.gameType, s.colorNum), s.gameId,
                      online::own_side(gs));
}

// `winner` is from this player's side, while the cloud holds the host's view: a win by the client
// is written as "2_player".
void send_winner(GameState& gs, int winner) {
    const core::Session& s = gs.session;
    online::update_winner(gs, online::k_games_root, core::category(s.gameType, s.colorNum),
                          s.gameId, s.p1, winner);
}

// A decided game leaves the stored list only once its result is in the ledger: a save that
// failed leaves it for the next chance to settle it.
void delete_if_settled(GameState& gs) {
    if (gs.profile.ledger.has(storage::result_key(gs.session.gameId))) delete_stored(gs);
}

// Settles the game that ended on this screen, once: its end through the wallet (a completed
// game, its guesses, a Classic game's prize), the analytics event, and a Classic game's
// leaving the stored list once its end is stored, so a run cut short after the settlement can
// never settle it again. Returns the prize paid.
std::int64_t settle_once(GameController& game) {
    GameState& gs = game.gs();
    const core::Session& s = gs.session;
    if (game.settled || !game.endedHere || !won_or_lost(core::state_code(s.own.state))) return 0;
    game.settled = true;
    const std::string key = storage::end_key(s.gameId);
    const bool first = !gs.profile.ledger.has(key);
    const std::int64_t prize = online::settle_end(gs, s);
    const bool stored = gs.profile.ledger.has(key);
    if (first && stored)
        online::log_gameResult(gs, core::category(s.gameType, s.colorNum), s.own.rows, s.own.time);
    if (s.gameType == core::k_type_classic && stored) delete_stored(gs);
    return prize;
}

void open_game_complete(engine::Runtime& rt) {
    GameController& game = controller_of(rt);
    GameState& gs = game.gs();
    const core::Session& s = gs.session;
    if (!won_or_lost(core::state_code(s.own.state)) || rt.count("game_complete_dialog") > 0) return;
    const bool won = s.own.state == core::SideState::broken;
    const std::int64_t prize = settle_once(game);
    // A two-player game that the opponent has finished is decided by this row: settled now,
    // whatever becomes of the dialogs.
    if (s.gameType != core::k_type_classic) (void)decide_and_settle(gs, game.opponentFresh);
    ui::play_sound(rt, engine::Sound::result);
    const std::string title =
        won ? k_won_titles[gs.random.below(std::size(k_won_titles))] : k_lost_title;
    const auto& v = rt.view(rt.visible_view());
    const auto& m = rt.metrics();
    rt.create<GameCompleteDialog>(v.x + static_cast<float>(m.centerX),
                                  v.y + static_cast<float>(m.centerY), title, end_message(s),
                                  won && s.gameType == core::k_type_classic ? prize : -1);
}

void quit_and_forfeit(engine::Runtime& rt) {
    GameController& game = controller_of(rt);
    GameState& gs = game.gs();
    core::Session& s = gs.session;
    s.own.state = core::SideState::quit;
    s.submitReady = 0;
    if (s.gameType == core::k_type_classic) {
        delete_stored(gs);
        rt.destroy_all(names::forfeit);
    } else {
        store_whole(gs);
        send_own_side(gs);
    }
    game.uncover_code(GuessButton::k_uncover_delay);
}

void leave(engine::Runtime& rt) {
    GameController& game = controller_of(rt);
    GameState& gs = game.gs();
    const core::Session& s = gs.session;
    if (s.gameType == core::k_type_classic) {
        if (core::is_finished(s.own.state)) {
            settle_once(game);  // left before its dialog opened
            // A won or lost game leaves only once its end is stored; a quit one at once.
            if (!won_or_lost(core::state_code(s.own.state)) ||
                gs.profile.ledger.has(storage::end_key(s.gameId)))
                delete_stored(gs);
        } else {
            store_whole(gs);  // with the seconds since the last closed row
        }
    } else {
        settle_once(game);
        const int winner = decide_and_settle(gs, game.opponentFresh);
        if (winner != core::k_winner_undecided) {
            send_winner(gs, winner);
            delete_if_settled(gs);
        } else {
            send_own_side(gs);
            store_whole(gs);
        }
    }
    online::remove_all_listeners(gs);
}

// Closing the dialog, by game type.
void finish_after_dialog(engine::Runtime& rt) {
    GameState& gs = rt.state<GameState>();
    const core::Session& s = gs.session;
    if (s.gameType == core::k_type_classic) {
        if (gs.profile.ledger.has(storage::end_key(s.gameId))) delete_stored(gs);
        rt.destroy_all("winning_coin");
        rt.destroy_all(names::forfeit);
        return;
    }
    GameController& game = controller_of(rt);
    const int winner = decide_and_settle(gs, game.opponentFresh);
    if (winner == core::k_winner_undecided) return;
    send_winner(gs, winner);
    for (auto* d : rt.find_all<ui::PopupDialog>())
        if (d->name() == "game_info_dialog") d->destroy();
    if (game.hooks().open_game_info) game.hooks().open_game_info(rt);
    delete_if_settled(gs);
}

}  // namespace

int decide_and_settle(GameState& gs, bool fresh) {
    const core::Session& s = gs.session;
    if (s.gameType == core::k_type_classic || !gs.clock) return core::k_winner_undecided;
    if (auto done = online::settled_result(gs, s.gameId)) return done->winner;
    const int winner = online::decide_winner(s, *gs.clock, fresh);
    if (winner == core::k_winner_undecided) return winner;
    online::GameResult game;
    game.gameId = s.gameId;
    game.gameType = s.gameType;
    game.colorNum = s.colorNum;
    game.winner = winner;
    game.ownState = core::state_code(s.own.state);
    game.ownGuesses = core::count_guesses(s.own.progress);
    (void)online::settle_result(gs, game);
    return winner;
}

std::string end_message(const core::Session& s) {
    if (s.own.state == core::SideState::broken)
        return "You broke the code in " + std::to_string(s.own.rows) +
               (s.own.rows == 1 ? " guess" : " guesses");
    return "You failed to break the code in " + std::to_string(s.maxGuess) + " guesses";
}

// --- game_complete_dialog

GameCompleteDialog::GameCompleteDialog(std::string title, std::string message, std::int64_t prize)
    : PopupDialog("game_complete_dialog", 0.6f),
      m_title(std::move(title)),
      m_message(std::move(message)),
      m_prize(prize) {}

ui::Offset GameCompleteDialog::panel_corner() const {
    // With the panel 520 by 620 this is (242, -292), just inside the top right corner.
    return {k_panel_w / 2 - k_corner_inset, -k_panel_h / 2 + k_corner_inset};
}

void GameCompleteDialog::setup() {
    add_close_button(std::string(ui::GAME_COMPLETE_DIALOG));
}

void GameCompleteDialog::popped_in() {
    // Waits for the dialog to finish growing; a loss or a two-player game has -1 and stops here.
    if (m_prize < 0) return;
    auto* counter = rt().create<rewards::PrizeCounter>(x, y, 1);
    counter->follow(this);
    counter->count(m_prize);
}

void GameCompleteDialog::paint(engine::DrawList& dl) {
    if (scale <= 0) return;
    const float s = scale;
    ui::draw_panel(dl, x, y, k_panel_w, k_panel_h, s);
    const int colorNum = rt().state<GameState>().session.colorNum;
    ui::draw_title_art(dl, core::challenge_index(colorNum), x, y - k_art_above * s, s);
    engine::TextCmd title;
    title.text = m_title;
    title.x = x;
    title.y = y - k_title_above * s;
    title.size = 54 * s;
    title.bold = true;
    title.shadow = true;
    title.color = engine::k_white;
    dl.add(std::move(title));
    engine::TextCmd message;
    message.text = m_message;
    message.x = x;
    message.y = y + k_message_below * s;
    message.size = 32 * s;
    message.shadow = true;
    message.color = engine::k_white;
    message.wrap = k_wrap * s;
    dl.add(std::move(message));
    paint_result_art(dl);
}

void GameCompleteDialog::paint_result_art(engine::DrawList& dl) const {
    const float s = scale;
    const GameState& gs = rt().state<GameState>();
    const core::Session& sn = gs.session;
    const bool won = sn.own.state == core::SideState::broken;
    // A win: three gold stars between the ribbon and the title, the middle one raised.
    if (won) {
        for (int i = -1; i <= 1; ++i)
            draw_star(dl, x + static_cast<float>(i) * 60 * s, y - (i == 0 ? 158 : 148) * s,
                      (i == 0 ? 28 : 22) * s);
    }
    // The code on a wooden plank at the foot of the panel, below the prize: what was broken,
    // or what was not.
    const int n = sn.colorNum;
    const float gap = 50 * s, peg = 42 * s;
    const float w = gap * static_cast<float>(n) + 30 * s, h = 62 * s;
    const float cy = y + k_code_below * s;
    ui::draw_wood_panel(dl, x - w / 2, cy - h / 2, w, h, s);
    for (int i = 0; i < n; ++i) {
        const int colour = sn.own.code_pegs[static_cast<std::size_t>(i)];
        if (colour < 0 || colour >= art::k_peg_colours) continue;
        const float px = x + (static_cast<float>(i) - static_cast<float>(n - 1) / 2) * gap;
        dl.image(gs.art.peg_image(colour, gs.settings.colorBlind == 1), px, cy,
                 peg / static_cast<float>(art::k_peg_image_size));
    }
    if (!won) dl.outlined_text("The code", x, cy - 58 * s, 26 * s);
}

void GameCompleteDialog::removed() {
    // The gate opens before the game is finished off, so a dialog opened by the info hook can set
    // it again without being overruled.
    set_gate(1);
    remove_own_buttons();
    finish_after_dialog(rt());
}

GameHooks end_of_game_hooks(GameHooks hooks) {
    // Replaces only the hooks assigned here; `open_game_info` and `store_player_side` pass through
    // from the caller.
    hooks.open_game_complete = open_game_complete;
    hooks.quit_and_forfeit = quit_and_forfeit;
    hooks.leave = leave;
    hooks.stop_listeners = [](engine::Runtime& rt) {
        online::remove_all_listeners(rt.state<GameState>());
    };
    hooks.watch_opponent = [](engine::Runtime& rt) {
        GameState& gs = rt.state<GameState>();
        const core::Session& s = gs.session;
        // A game still waiting for its opponent has no side to follow yet.
        if (!s.p2.empty())
            online::get_p2(gs, core::category(s.gameType, s.colorNum), s.gameId, s.p2);
    };
    // The session argument is ignored: the side sent is that of the GameState's own session.
    hooks.send_player_side = [](engine::Runtime& rt, const core::Session&) {
        send_own_side(rt.state<GameState>());
    };
    return hooks;
}

}  // namespace tavrik::game
