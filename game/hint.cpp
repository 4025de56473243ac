// The hint button: pricing, confirming, charging and filling the current row.
#include "game/hint.h"

#include <cstdio>

#include "engine/runtime.h"
#include "game/controller.h"
#include "game/peg.h"
#include "game/rules.h"
#include "online/wallet.h"
#include "rewards/counters.h"
#include "ui/dialogs.h"

namespace tavrik::game {

namespace {
constexpr int k_fill = 0;  // timer: the next step of a fill
constexpr std::string_view k_title_hint = "Hint";
}  // namespace

std::vector<core::Feedback> closed_rows(const core::Session& s) {
    std::vector<core::Feedback> rows;
    for (int r = 0; r < s.own.rows && r < core::k_max_rows; ++r) {
        const auto i = static_cast<std::size_t>(r);
        rows.push_back({s.own.guesses[i], core::Score{s.own.black[i], s.own.white[i]}});
    }
    return rows;
}

Result<core::Pegs> hint_code(const core::Session& s, core::Random& random) {
    core::SolverConfig config;
    config.length = s.colorNum;
    config.colours = s.totalColor;
    const auto rows = closed_rows(s);
    return core::solve_hint(config, rows, random);
}

std::string hint_question(std::int64_t price) {
    return "Use a hint for " + std::to_string(price) + (price == 1 ? " coin?" : " coins?");
}

HintButton::HintButton(GameController& game) : TopButton(game, "hint_button", TopIcon::hint) {}

bool HintButton::can_hint() const {
    const core::Session& s = m_game.session();
    if (s.gameType != core::k_type_classic || s.own.state != core::SideState::playing) return false;
    if (!m_game.playable() || m_game.rowLocked || filling() || s.pressed != 0) return false;
    if (s.game_clickable == 0) return false;
    for (const Peg* p : rt().find_all<Peg>())
        if (p->busy()) return false;
    return true;
}

void HintButton::act() {
    if (!can_hint()) return;
    engine::Runtime& r = rt();
    const GameState& g = m_game.gs();
    const std::int64_t price = g.config.hintPrice;
    if (g.profile.coin < price) {
        ui::raise_confirmation(r, ui::NOT_ENOUGH_COIN);
        return;
    }
    // The coins the hint is paid from, shown while the player decides and counted down after.
    if (!r.find_first<rewards::CoinCounter>()) {
        const GameLayout& L = m_game.layout();
        r.create<rewards::CoinCounter>(L.centerX, 190 * L.s);
    }
    ui::raise_confirmation(r, BUY_HINT, std::string(k_title_hint), hint_question(price));
}

bool HintButton::confirmed(std::string_view action) {
    if (action != BUY_HINT) return false;
    buy_hint();
    return true;
}

void HintButton::buy_hint() {
    // The dialog was open for a while: the game may have ended or the coins changed since.
    // The dialog has reopened the input gate by now.
    if (!can_hint()) return;
    GameState& g = m_game.gs();
    core::Session& s = g.session;
    const std::int64_t price = g.config.hintPrice;
    if (g.profile.coin < price) return;
    auto code = hint_code(s, g.random);
    if (!code) {
        std::fprintf(stderr, "GAME: no hint for this board: %s\n", code.error().message.c_str());
        return;
    }
    // One hint is paid per row: a row whose hint was paid (by a run cut short before the row
    // was sent) gets it again without a second charge.
    const std::string key = storage::hint_key(s.gameId, s.own.rows);
    const bool paid_before = g.profile.ledger.has(key);
    if (const auto paid = online::pay_once(g, key, -price)) {
        rewards::count_coins(rt(), paid->before, paid->after);
    } else if (!paid_before) {
        std::fprintf(stderr, "GAME: the hint's charge was not saved; no hint\n");
        return;
    }

    // The row starts empty: pegs already in it go, and touches wait for the fill to end.
    engine::Runtime& r = rt();
    m_code = *code;
    m_row = s.own.rows;
    auto& cells = s.own.guesses[static_cast<std::size_t>(m_row)];
    for (Peg* p : r.find_all<Peg>())
        if (p->guessNum == m_row) p->destroy();
    for (int i = 0; i < s.colorNum; ++i) cells[static_cast<std::size_t>(i)] = -1;
    m_game.scroll_board_to_top();
    s.submitReady = 0;
    s.game_clickable = 0;
    m_next = 0;
    set_timer(k_fill, 1);
}

void HintButton::on_timer(int n) {
    if (n == k_fill) fill_step();
}

void HintButton::fill_step() {
    core::Session& s = m_game.session();
    engine::Runtime& r = rt();
    if (s.own.rows != m_row || !m_game.playable()) {
        // The game ended (the clock ran out) while pegs were flying: leave the row as it is.
        m_next = -1;
        s.game_clickable = 1;
        return;
    }
    if (m_next < s.colorNum) {
        // The tray peg of the colour leaves; its replacement is in the tray by the next step.
        for (Peg* p : r.find_all<Peg>()) {
            if (p->in_tray() && p->grown() &&
                p->color == m_code[static_cast<std::size_t>(m_next)]) {
                p->fly_into(m_next);
                ++m_next;
                break;
            }
        }
        set_timer(k_fill, k_peg_gap);
        return;
    }
    for (const Peg* p : r.find_all<Peg>()) {
        if (p->busy()) {
            set_timer(k_fill, 1);
            return;
        }
    }
    m_next = -1;
    s.game_clickable = 1;
    check_holes(s, m_row);
}

}  // namespace tavrik::game
