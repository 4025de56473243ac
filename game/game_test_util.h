// Test helpers for the game screen: a runtime with the screen open on a chosen display, and a
// player that acts only through touches at the centres of the elements it reads from the
// runtime (tray pegs, holes, the guess button), like a finger on the glass.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/clock.h"
#include "core/codes.h"
#include "core/game_record.h"
#include "core/session.h"
#include "engine/runtime.h"
#include "game/art_cache.h"
#include "game/board.h"
#include "game/controller.h"
#include "game/game_art.h"
#include "game/game_screen.h"
#include "game/peg.h"
#include "game/rules.h"
#include "state/game_state.h"

namespace tavrik::game::testing {

// Hooks whose closed rows go into the GameState's stored list, as the app stores them.
inline GameHooks store_hook() {
    GameHooks hooks;
    hooks.store_player_side = [](engine::Runtime& rt, const core::Session& s) {
        GameState& gs = rt.state<GameState>();
        gs.storage->games.update_progress(gs.games, s.gameId, 1, s.own.code, s.own.progress,
                                          s.own.time, core::state_code(s.own.state));
    };
    return hooks;
}

// Everything one game screen needs. `display` picks the view: 1080 x 2160 gives s = 1 and
// H = 1280, the layout table's case; 1080 x 1920 the app's default (s = 0.96).
struct Screen {
    explicit Screen(int display_w = 1080, int display_h = 2160, GameHooks hooks = {})
        : rt(engine::fit_view(display_w, display_h), engine::Services{&audio, nullptr, nullptr}) {
        state.clock = &clock;
        rt.set_state(&state);
        preload_art(rt.images());
        add_game_screen(rt, std::move(hooks));
        rt.add_screen("menu", [](engine::Runtime&) {});
    }

    // A new Classic game of `length` pegs, its code drawn from `seed`.
    void open_classic(int length, std::uint64_t seed) {
        state.random.reseed(seed);
        core::start_classic_session(state.session, "player", length, clock, state.random);
        rt.goto_screen("game");
    }
    // The given code instead of a drawn one.
    void open_classic_with_code(int length, const std::string& code) {
        open_classic(length, 1);
        core::Session& s = state.session;
        s.own.code = code;
        s.own.code_pegs = core::parse_code(code, length, core::get_total_color(length)).value();
        rt.goto_screen("game");
    }

    // A stored Classic game opened the way the game list opens one (load_game, then the screen).
    void open_stored(int length, const std::string& code, const std::string& progress,
                     int gameState = core::k_state_playing, std::int64_t time1 = 0) {
        core::Session s;
        state.random.reseed(1);
        core::start_classic_session(s, "player", length, clock, state.random);
        s.own.code = code;
        s.own.progress = progress;
        s.own.state = core::side_state(gameState);
        s.own.time = time1;
        const core::GameTable table{record_of(s)};
        ASSERT_EQ(core::load_game(state.session, table, s.gameId, 0, clock).code,
                  core::k_load_loaded);
        rt.goto_screen("game");
    }
    // n wrong guesses of a 4-peg game whose code is 0,1,2,3 (colour 4 and 5 are not in it).
    static std::string wrong_guesses(int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += std::string(i ? ":" : "") + (i % 2 ? "4,4,5,5" : "5,4,5,4");
        return out;
    }

    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            rt.step_frame();
            if (after_frame) after_frame();
        }
    }
    // Runs frames until `done` holds; false when it did not within `limit` frames.
    bool step_until(const std::function<bool()>& done, int limit = 600) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }

    void tap(float x, float y) {
        rt.press(x, y);
        step();
        rt.release(x, y);
        step();
    }
    void tap(const engine::Element& e) { tap(e.x, e.y); }
    // Press, move over `frames` frames, release: a finger dragging.
    void drag(float x1, float y1, float x2, float y2, int frames) {
        rt.press(x1, y1);
        step();
        for (int i = 1; i <= frames; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(frames);
            rt.move(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t);
            step();
        }
        rt.release(x2, y2);
        step();
    }

    core::Session& session() { return state.session; }
    Board& board() { return *rt.find_first<Board>(); }

    // The tray peg of a colour, ready to be touched; null while there is none (not built yet,
    // still growing).
    Peg* tray_peg(int colour) {
        for (Peg* p : rt.find_all<Peg>())
            if (p->color == colour && p->in_tray() && p->grown() && !p->busy()) return p;
        return nullptr;
    }
    // The pegs sitting in the current row, by hole.
    std::vector<Peg*> row_pegs() {
        std::vector<Peg*> out;
        for (Peg* p : rt.find_all<Peg>())
            if (p->in_row() && p->guessNum == session().own.rows) out.push_back(p);
        return out;
    }
    Peg* row_peg_at(int hole) {
        for (Peg* p : row_pegs())
            if (p->index == hole && !p->busy()) return p;
        return nullptr;
    }
    BigHole* row_hole(int index) {
        for (BigHole* h : rt.find_all<BigHole>())
            if (h->row == session().own.rows && h->index == index) return h;
        return nullptr;
    }
    // No flight, slide or growth is under way on the board.
    bool settled() {
        for (Peg* p : rt.find_all<Peg>())
            if (p->busy() || !p->grown()) return false;
        for (BigHole* h : rt.find_all<BigHole>())
            if (h->sliding()) return false;
        if (rt.count(names::black_key) + rt.count(names::white_key) + rt.count(names::replay_row) >
            0)
            return false;
        if (auto* row = rt.find_first<BoardRow>(); row && row->x != 0) return false;
        if (session().showPuzzle == 1 && rt.count(names::cover) > 0)
            return false;  // still uncovering
        return !board().moving();
    }
    // The tray is built and grown.
    bool tray_ready() {
        for (int c = 0; c < session().totalColor; ++c)
            if (!tray_peg(c)) return false;
        return true;
    }

    // Taps the tray pegs of a guess in order, waits for the row to be ready, presses the guess
    // button and waits until the row has closed. Returns false when something did not happen.
    bool play_guess(const core::Pegs& guess) {
        const int row = session().own.rows;
        if (!step_until([&] { return tray_ready(); })) return false;
        for (int i = 0; i < session().colorNum; ++i) {
            if (!step_until(
                    [&] { return tray_peg(guess[static_cast<std::size_t>(i)]) != nullptr; }))
                return false;
            tap(*tray_peg(guess[static_cast<std::size_t>(i)]));
        }
        if (!step_until([&] { return session().submitReady == 1; })) return false;
        press_guess();
        return step_until(
            [&] {
                return session().own.rows == row + 1 && rt.count(names::row) <= 1 && !rowLocked();
            },
            400);
    }
    void press_guess() {
        const engine::Element* b = rt.find(names::guess);
        if (b) tap(*b);
    }
    bool rowLocked() { return controller_of(rt).rowLocked; }

    // The stored form of the session's game, as the game list would hold it.
    static core::GameRecord record_of(const core::Session& s) {
        core::GameRecord r;
        r.id = s.gameId;
        r.type = core::FieldValue::int_text(s.gameType);
        r.color = core::FieldValue::int_text(s.colorNum);
        r.gameExpiry = core::FieldValue::int_text(s.gameExpiry);
        r.rematch = core::FieldValue::int_text(s.rematch);
        r.p1 = s.p1;
        r.puzzle1 = s.own.code;
        r.progress1 = s.own.progress;
        r.time1 = core::FieldValue::int_text(s.own.time);
        r.status1 = core::FieldValue::int_text(core::state_code(s.own.state));
        r.p2 = s.p2;
        r.puzzle2 = s.opponent.code;
        r.progress2 = s.opponent.progress;
        r.time2 = core::FieldValue::int_text(s.opponent.time);
        r.status2 = core::FieldValue::int_text(core::state_code(s.opponent.state));
        r.gameOn = core::FieldValue::int_text(s.gameOn);
        r.oppPhoto = s.opponentPhotoUrl;
        r.oppName = s.opponentName;
        r.oppTrophy = core::FieldValue::int_text(s.opponentTrophy);
        return r;
    }

    // The live elements as (name, x, y) to two decimals, sorted: what the state line shows,
    // independent of the order the elements happened to be created in.
    std::multiset<std::tuple<std::string, long, long>> element_set() {
        std::multiset<std::tuple<std::string, long, long>> out;
        for (const engine::Element* e : rt.live_elements())
            out.emplace(e->name(), std::lround(e->x * 100), std::lround(e->y * 100));
        return out;
    }

    // What is wrong with the current row, "" when nothing: every cell is empty (-1), claimed
    // (-2) or a colour of the game; every peg sitting in the row has a hole of its own whose
    // cell holds its colour; and every claimed cell has a peg on its way to it.
    std::string row_problems() {
        const core::Session& s = session();
        if (rt.screen() != "game") return {};  // the working fields belong to an open screen
        if (s.own.rows < 0 || s.own.rows >= s.maxGuess) return {};
        const core::Pegs& cells = s.own.guesses[static_cast<std::size_t>(s.own.rows)];
        std::string out;
        int claimed = 0;
        for (int i = 0; i < s.colorNum; ++i) {
            const int c = cells[static_cast<std::size_t>(i)];
            if (c < -2 || c >= s.totalColor)
                out += "cell " + std::to_string(i) + " holds " + std::to_string(c) + "; ";
            if (c == -2) ++claimed;
        }
        std::set<int> taken;
        int landing = 0;
        for (Peg* p : rt.find_all<Peg>()) {
            if (p->landing()) ++landing;
            if (!p->in_row() || p->busy() || p->pressed || p->guessNum != s.own.rows) continue;
            if (!taken.insert(p->index).second)
                out += "two pegs in hole " + std::to_string(p->index) + "; ";
            if (cells[static_cast<std::size_t>(p->index)] != p->color)
                out += "hole " + std::to_string(p->index) + " holds " +
                       std::to_string(cells[static_cast<std::size_t>(p->index)]) +
                       " under a peg of colour " + std::to_string(p->color) + "; ";
        }
        if (landing != claimed)
            out += std::to_string(claimed) + " claimed cells for " + std::to_string(landing) +
                   " landing pegs; ";
        // Only full rows of the game's colours were ever scored.
        if (!core::parse_progress(s.own.progress, s.colorNum, s.totalColor, s.maxGuess))
            out += "progress1 '" + s.own.progress + "' does not read; ";
        return out;
    }

    core::FakeClock clock{1'700'000'000'000};
    engine::RecordingAudio audio;
    GameState state;
    engine::Runtime rt;
    std::function<void()> after_frame;
};

}  // namespace tavrik::game::testing
