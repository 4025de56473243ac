// The game screen's set-up and the actions its elements share.
#include "game/controller.h"

#include <algorithm>
#include <cstdio>

#include "core/codes.h"
#include "core/game_types.h"
#include "engine/runtime.h"
#include "game/board.h"
#include "game/frames.h"
#include "game/guess.h"
#include "game/guide.h"
#include "game/hint.h"
#include "game/peg.h"
#include "game/top_buttons.h"

namespace tavrik::game {

using engine::Color;

GameController::GameController(GameHooks hooks)
    : Element(names::controller), m_hooks(std::move(hooks)) {
    depth = depth::backdrop;
}

GameState& GameController::gs() const {
    return rt().state<GameState>();
}
core::Session& GameController::session() const {
    return gs().session;
}

ArtContext GameController::art() const {
    return ArtContext{m_layout, m_art, gs().art, gs().settings.colorBlind == 1};
}

bool GameController::playable() const {
    const GameState& g = gs();
    return g.clock ? core::is_game_clickable(g.session, *g.clock) == 1
                   : !core::is_finished(g.session.own.state);
}

bool GameController::finished() const {
    return core::is_finished(session().own.state);
}

void GameController::on_create() {
    engine::Runtime& r = rt();
    GameState& g = gs();
    core::Session& s = g.session;
    g.art = art::make_peg_art(r.images());
    m_art = make_board_art(r.images());

    // 1. Both views cover the same area (the runtime's views share the metrics); nothing may
    //    still be listening to the cloud for another game.
    if (m_hooks.stop_listeners) m_hooks.stop_listeners(r);

    // 2, 3. Working fields. A session that does not hold a playable length is a caller's
    //    bug; it is shown as the nearest length rather than indexing past the arrays.
    if (!core::is_valid_length(s.colorNum)) {
        std::fprintf(stderr, "GAME: the session's code length %d is not 4..8; showing 4\n",
                     s.colorNum);
        s.colorNum = core::k_min_length;
    }
    if (!core::is_finished(s.own.state)) s.own.state = core::SideState::playing;
    s.own.rows = 0;
    s.opponent.rows = 0;
    s.totalColor = core::get_total_color(s.colorNum);
    s.maxGuess = core::get_max_guess(s.colorNum);
    s.pressed = 0;
    s.submitReady = 0;
    s.showPuzzle = 0;
    s.justLoaded = 1;
    s.gamePaid = 0;
    rowLocked = false;
    replayShowing = false;
    endedHere = false;
    settled = false;
    outcomeSettled = false;
    opponentFresh = g.cloud == nullptr;

    // 4. Layout.
    m_layout = compute_layout(r.metrics(), s.colorNum, s.totalColor);
    const GameLayout& L = m_layout;

    // 5. Key-peg counts.
    const bool two_player = s.gameType != core::k_type_classic;
    for (int i = 0; i < s.maxGuess; ++i) {
        s.own.black[static_cast<std::size_t>(i)] = 0;
        s.own.white[static_cast<std::size_t>(i)] = 0;
        if (two_player) {
            s.opponent.black[static_cast<std::size_t>(i)] = 0;
            s.opponent.white[static_cast<std::size_t>(i)] = 0;
        }
    }

    // 6. The elements, in their order.
    clock = r.create<GameClock>(L.centerX, 100, *this);
    r.create<AttemptLeft>(L.centerX + 180, L.H + 120 * L.s, *this);
    board = r.create<Board>(L.centerX, L.bottomWoodYPos, *this);
    r.create<BackButton>(50 * L.s, 50 * L.s, *this);
    top = r.create<TopBoard>(L.centerX, -200, *this);
    bottom = r.create<BottomBoard>(L.centerX, L.H + 350 * L.s, *this);
    guess = r.create<GuessButton>(L.centerX, L.H - 50 * L.s, *this);
    r.create<GameInfoButton>(L.centerX + 130 * L.s, 50 * L.s, *this);
    if (!two_player) {
        r.create<ForfeitButton>(L.W - 50 * L.s, 50 * L.s, *this);
        r.create<HintButton>(150 * L.s, 50 * L.s, *this);
    } else if (m_hooks.create_opponent_board) {
        m_hooks.create_opponent_board(r);
    }

    // A new player's first Classic game guides its first rows.
    if (wants_guide(gs())) r.create<FirstGameGuide>(0, 0, *this);

    // 7. Two-player games follow the opponent's side in the cloud.
    if (two_player && m_hooks.watch_opponent) m_hooks.watch_opponent(r);
}

void GameController::on_key(const engine::KeyEvent& key) {
    const core::Session& s = session();
    switch (key.key) {
        case engine::Key::digit:
            for (Peg* p : rt().find_all<Peg>())
                if (p->color == key.digit - 1 && p->in_tray() && p->place_from_key()) return;
            break;
        case engine::Key::backspace: {
            Peg* last = nullptr;
            for (Peg* p : rt().find_all<Peg>())
                if (p->in_row() && p->guessNum == s.own.rows && !p->busy() &&
                    (!last || p->index > last->index))
                    last = p;
            if (last) (void)last->take_out_from_key();
            break;
        }
        case engine::Key::enter:
            if (guess) guess->submit_from_key();
            break;
        case engine::Key::up:
        case engine::Key::down: {
            // A row at a time on the board on show, as the wheel over its middle would.
            const auto& v = rt().view(rt().visible_view());
            engine::Wheel w;
            w.x = v.x + m_layout.W / 2;
            w.y = v.y + (m_layout.topWoodYPos + m_layout.bottomWoodYPos) / 2;
            w.dy = (key.key == engine::Key::down ? 1.0f : -1.0f) * m_layout.guessSpace;
            for (ScrollingBoard* b : rt().find_all<ScrollingBoard>()) b->on_wheel(w);
            break;
        }
        default:
            break;
    }
}

void GameController::on_draw(engine::DrawList& dl) {
    // The recess behind the rows: dark wood, darkest at the sides.
    const GameLayout& L = m_layout;
    dl.image_scaled(m_art.backdrop, L.W / 2, L.H / 2, L.W / 192.0f, L.H / 340.0f, 0,
                    engine::k_white);
}

int GameController::scroll_board_to_top() {
    const int moved = board ? board->scroll_board_to_top() : 0;
    if (session().gameType != core::k_type_classic && m_hooks.scroll_opponent_board)
        m_hooks.scroll_opponent_board(rt());
    return moved;
}

void GameController::uncover_code(int delay) {
    session().showPuzzle = 1;
    if (cover) cover->slide_away(std::max(delay, 1));
}

float GameController::row_target_y() const {
    const GameLayout& L = m_layout;
    const float at_rest = L.yOffset - static_cast<float>(session().own.rows) * L.guessSpace;
    return std::max(at_rest, L.topWoodYPos + L.guessSpace);
}

void GameController::quit_and_forfeit() {
    if (m_hooks.quit_and_forfeit) {
        m_hooks.quit_and_forfeit(rt());
        return;
    }
    // Until the game-end flow takes this over: the game is quit, the code shown, and the
    // forfeit button goes.
    session().own.state = core::SideState::quit;
    session().submitReady = 0;
    rt().destroy_all(names::forfeit);
    uncover_code(GuessButton::k_uncover_delay);
}

GameController& controller_of(engine::Runtime& rt) {
    auto* c = rt.find_first<GameController>();
    assert(c && "controller_of: the game screen is not open");
    return *c;
}

void add_game_screen(engine::Runtime& rt, GameHooks hooks) {
    rt.add_screen("game", [hooks = std::move(hooks)](engine::Runtime& r) {
        r.create<GameController>(0, 0, hooks);
    });
}

}  // namespace tavrik::game
