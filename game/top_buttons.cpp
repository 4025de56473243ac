// The game screen's top buttons.
#include "game/top_buttons.h"

#include <cstdio>

#include "core/game_types.h"
#include "engine/runtime.h"
#include "game/controller.h"
#include "ui/dialogs.h"

namespace tavrik::game {

using engine::Color;

// Draws the game screen's round buttons from plain shapes and gives each one its action. The base
// class handles the pop-in, the hit circle and the drawing, choosing the icon by `TopIcon`, while
// the subclasses supply only `act`. The actions reach the rest of the program through the
// controller's hooks, a screen change or a confirmation dialog, and they read the session without
// changing it.
TopButton::TopButton(GameController& game, const char* name, TopIcon icon)
    : ScreenButton(name, Options{game.layout().s, k_pop_in_delay}), m_game(game), m_icon(icon) {
    set_hit_circle(k_size / 2);
    depth = depth::button;
}

bool TopButton::hit(float px, float py) const {
    return m_game.session().pressed == 0 && ScreenButton::hit(px, py);
}

void TopButton::on_draw(engine::DrawList& dl) {
    // Nothing is drawn until the pop-in has given the button a size.
    if (scale <= 0) return;
    const float r = k_size / 2 * scale;
    // While held, the face moves down 2 units and the dark disc below it stays 4 units down, so
    // the visible edge shrinks from 4 units to 2 and the button looks pushed in.
    const float sink = held() ? 2 * scale : 0;
    const bool red = m_icon == TopIcon::forfeit;
    dl.shaded_circle(x + 2 * scale, y + 6 * scale, r * 1.08f, Color{0, 0, 0, 120},
                     Color{0, 0, 0, 0});
    dl.circle(x, y + 4 * scale, r, red ? Color{96, 20, 16, 255} : Color{58, 30, 14, 255});
    dl.shaded_circle(x, y + sink, r, red ? Color{226, 92, 70, 255} : Color{196, 136, 78, 255},
                     red ? Color{160, 40, 30, 255} : Color{128, 78, 38, 255});
    dl.ring(x, y + sink, r - 1.5f * scale, 3 * scale, Color{255, 236, 200, 90});
    // Icons are placed from the shifted centre so that they sink with the face.
    const float cy = y + sink;
    const Color ink = engine::k_white;
    switch (m_icon) {
        case TopIcon::back: {
            // At scale 1 the arrow's tip lies 18 units left of the centre and its head ends 3
            // units right of it, overlapping the shaft that starts at the centre.
            const float a = 15 * scale;
            dl.polygon({x - a * 1.2f, cy, x + a * 0.2f, cy - a, x + a * 0.2f, cy + a}, ink);
            dl.rect(x, cy - a * 0.38f, a * 1.1f, a * 0.76f, 2 * scale, ink);
            break;
        }
        case TopIcon::info:
        case TopIcon::hint: {
            engine::TextCmd t;
            t.text = m_icon == TopIcon::info ? "i" : "?";
            t.x = x;
            t.y = cy + 1 * scale;
            t.size = 46 * scale;
            t.bold = true;
            t.shadow = true;
            t.color = ink;
            dl.add(std::move(t));
            break;
        }
        case TopIcon::forfeit: {
            // A white flag on a pole.
            const float a = 15 * scale;
            dl.line(x - a * 0.8f, cy - a * 1.2f, x - a * 0.8f, cy + a * 1.25f, 4 * scale, ink);
            dl.polygon({x - a * 0.7f, cy - a * 1.15f, x + a * 1.1f, cy - a * 0.7f, x + a * 1.0f,
                        cy + a * 0.1f, x - a * 0.7f, cy - a * 0.05f},
                       ink);
            break;
        }
        case TopIcon::boards: {
            // Two boards side by side: the one the button shows is filled.
            const float a = 11 * scale;
            // Read on each draw, so the filled board follows the view without the button being
            // told.
            const bool left = rt().visible_view() == 1;
            dl.rect(x - a * 2.1f, cy - a * 1.3f, a * 1.8f, a * 2.6f, 2 * scale,
                    left ? ink : Color{255, 255, 255, 90});
            dl.rect(x + a * 0.3f, cy - a * 1.3f, a * 1.8f, a * 2.6f, 2 * scale,
                    left ? Color{255, 255, 255, 90} : ink);
            break;
        }
    }
}

BackButton::BackButton(GameController& game) : TopButton(game, names::back, TopIcon::back) {}

void BackButton::on_key(const engine::KeyEvent& key) {
    const core::Session& s = m_game.session();
    // A key doesn't go through `hit`, so the held peg is checked again here; `scale > 0` ignores
    // the key until the button has begun to appear.
    if (key.key == engine::Key::back && s.game_clickable == 1 && s.pressed == 0 && scale > 0) act();
}

void BackButton::act() {
    engine::Runtime& r = rt();
    // The hook has to run before the screen changes, while the game is still the current screen.
    // Calling an empty `std::function` throws, hence the test.
    if (m_game.hooks().leave) m_game.hooks().leave(r);
    // Without a menu screen the player stays in the game, although the hook has already run.
    if (r.has_screen("menu"))
        r.goto_screen("menu");
    else
        std::fprintf(stderr, "GAME: no menu screen to go back to\n");
}

GameInfoButton::GameInfoButton(GameController& game)
    : TopButton(game, names::info, TopIcon::info) {}

void GameInfoButton::act() {
    if (m_game.hooks().open_game_info) m_game.hooks().open_game_info(rt());
}

ForfeitButton::ForfeitButton(GameController& game)
    : TopButton(game, names::forfeit, TopIcon::forfeit) {}

void ForfeitButton::act() {
    const core::Session& s = m_game.session();
    // A finished game, or one that isn't taking clicks, ignores the tap.
    if (s.own.state != core::SideState::playing || s.game_clickable == 0) return;
    // Only raises the question; the game's state is not touched here.
    ui::raise_confirmation(rt(), ui::QUIT_GAME);
}

}  // namespace tavrik::game
