// The game screen on its heaviest board, for the frame benchmarks of the desktop and the
// browser (bench_game, bench_web_frame): 8 pegs, 19 scored rows and a full 20th. Other
// lengths and fewer rows make the boards whose frames bench/bench_board_frames.sh keeps.
#pragma once

#include <chrono>
#include <cmath>
#include <vector>

#include "core/clock.h"
#include "core/codes.h"
#include "core/game_types.h"
#include "core/session.h"
#include "engine/runtime.h"
#include "game/game_screen.h"
#include "game/peg.h"
#include "state/game_state.h"

namespace tavrik::bench {

// A Classic game of `length` pegs in play with `scored` rows scored (-1: every row but the
// last) and, when `fill_row`, the row in play full of pegs; the board can be dragged.
struct FullBoard {
    explicit FullBoard(int length = 8, int scored = -1, bool fill_row = true)
        : rt(engine::fit_view(1080, 1920), engine::Services{}) {
        state.clock = &clock;
        state.settings.guidedGame = 1;  // the board alone, without a new player's guide
        rt.set_state(&state);
        game::add_game_screen(rt);
        core::Session& s = state.session;
        const int colours = core::get_total_color(length);
        if (scored < 0) scored = core::get_max_guess(length) - 1;
        core::start_classic_session(s, "bench", length, clock, state.random);
        s.own.code_pegs = core::filled_pegs(-1);
        for (int j = 0; j < length; ++j) s.own.code_pegs[static_cast<std::size_t>(j)] = j;
        s.own.code = core::code_to_string(s.own.code_pegs, length);
        std::vector<core::Pegs> guesses;
        for (int i = 0; i < scored; ++i) {
            core::Pegs g = core::filled_pegs(-1);
            for (int j = 0; j < length; ++j)
                g[static_cast<std::size_t>(j)] = (i + 2 * j) % colours;  // never the code
            guesses.push_back(g);
            s.own.guesses[static_cast<std::size_t>(i)] = g;
        }
        s.own.progress = core::progress_to_string(guesses, length);
        rt.goto_screen("game");
        for (int f = 0; f < 200; ++f) rt.step_frame();
        for (int c = 0; c < length && fill_row; ++c) {
            for (game::Peg* p : rt.find_all<game::Peg>()) {
                if (p->color == c && p->in_tray() && !p->busy()) {
                    tap(p->x, p->y);
                    break;
                }
            }
        }
        for (int f = 0; f < 120; ++f) rt.step_frame();
    }
    void tap(float x, float y) {
        rt.press(x, y);
        rt.step_frame();
        rt.release(x, y);
        rt.step_frame();
    }
    // One frame with the finger dragging the board up and down, lifted every 1.5 s so flicks
    // and spring-backs run too.
    void frame(engine::DrawList& dl) {
        const int phase = m_frame++ % 90;
        const float y = 700 + 260 * static_cast<float>(std::sin(m_frame * 0.07));
        if (phase == 0)
            rt.press(320, y);
        else if (phase == 80)
            rt.release(320, y);
        else if (phase < 80)
            rt.move(320, y);
        rt.step_frame();
        rt.draw(dl);
    }

    core::FakeClock clock{1'700'000'000'000};
    GameState state;
    engine::Runtime rt;
    int m_frame = 0;
};

// Nanoseconds a call of `body` takes, over `frames` calls after 60 to warm up.
template <class Body>
double per_frame_ns(int frames, Body body) {
    for (int i = 0; i < 60; ++i) body();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) body();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           frames;
}

}  // namespace tavrik::bench
