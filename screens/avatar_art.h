// The player pictures drawn in code: the 16 built-in avatars, the default picture, the
// frame, and the picture rule that reads a picture text.
#pragma once

#include <string>
#include <string_view>

#include "engine/draw_list.h"

namespace tavrik::screens {

inline constexpr int totalAvatar = 16;

// What a picture text names: "" the default picture, one or two characters a built-in
// avatar (0 to 15), anything longer a picture address.
struct PictureRef {
    enum class Kind { default_picture, builtin, address } kind = Kind::default_picture;
    int avatar = 0;   // builtin
    std::string url;  // address
    bool operator==(const PictureRef&) const = default;
};
// One or two characters that do not spell a number from 0 to 15 ("ab", "16") name no
// avatar: they show the default picture rather than an avatar that does not exist.
PictureRef picture_of(std::string_view text);

// Draws built-in avatar `index` (0..15) filling a circle of diameter `size` at (x, y). Each
// is a friendly face or animal on a coloured disc, distinct in shape and colour.
void draw_avatar(engine::DrawList& dl, int index, float x, float y, float size);
// The grey silhouette shown for an empty picture text.
void draw_default_picture(engine::DrawList& dl, float x, float y, float size);
// The round gold frame around a picture of diameter `size`.
void draw_picture_frame(engine::DrawList& dl, float x, float y, float size);
// The trophy cup, `size` high.
void draw_trophy_icon(engine::DrawList& dl, float x, float y, float size);

}  // namespace tavrik::screens
