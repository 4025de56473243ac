// The kit's artwork drawn in code: panels, buttons, the close button and the title artwork
// of the game and of its five challenges. Every size is in units at scale 1, multiplied by
// the `scale` passed in; nothing is drawn at a scale of 0 or below.
#pragma once

#include <cstdint>
#include <string>

#include "engine/draw_list.h"

namespace tavrik::ui {

enum class ButtonStyle : std::uint8_t { green, red, blue, gold, grey };

// The base colour of a button style.
engine::Color button_colour(ButtonStyle style);

// A glossy rounded button centred on (x, y): drop shadow, darker lip below, a gradient face
// with a highlight band, and the label white over black. `pressed` sinks the face onto the
// lip and darkens it.
void draw_button(engine::DrawList& dl, float x, float y, float w, float h, float scale,
                 ButtonStyle style, const std::string& label, bool pressed);

// The dialog panel centred on (x, y): soft shadow, a wooden frame with a light inner edge,
// a brass inlay and a dark walnut face with its grain. `alpha` fades the whole panel.
void draw_panel(engine::DrawList& dl, float x, float y, float w, float h, float scale,
                double alpha = 1);

// The brass of the board's fittings: rims, frames and inlays across the game.
inline constexpr engine::Color k_brass{214, 170, 88, 255};
inline constexpr engine::Color k_brass_dark{120, 84, 30, 255};

// A wooden plate with a brass rim, its top left corner at (left, top) and its size in final
// units (already scaled); `scale` sizes the rim and the grain. The board's wood, for the boards
// and inlays of the screens around it.
void draw_wood_panel(engine::DrawList& dl, float left, float top, float w, float h, float scale);

// The confirmation card whose top edge is at y: pale maple with a darker band and a brass top
// stripe.
void draw_card(engine::DrawList& dl, float x, float top, float w, float h, float scale);

// The round red close button with a white cross, centred on (x, y); 64 units across.
void draw_close_button(engine::DrawList& dl, float x, float y, float scale, bool pressed);
inline constexpr float k_close_button_size = 64;

// Title artwork centred on (x, y): index -1 is the game's own logo, 0..4 the ribbon of the
// challenge of that index ("4-Color Challenge" .. "8-Color Challenge" with its row of pegs).
// Other indexes draw the logo.
void draw_title_art(engine::DrawList& dl, int index, float x, float y, float scale);
// The text on a challenge's ribbon.
std::string challenge_title_text(int index);
// Height of the title artwork at scale 1.
inline constexpr float k_title_art_height = 120;

}  // namespace tavrik::ui
