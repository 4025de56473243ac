// Decoding a downloaded picture (PNG, JPEG, ...) into the image bank's pixels.
#pragma once

#include <optional>
#include <string_view>

#include "engine/image_bank.h"

namespace tavrik::platform {

// The picture's pixels as straight RGBA, or nothing for bytes SDL_image cannot read or a
// picture wider or higher than max_side. FIXME: the size is known only once SDL_image has
// decoded the picture; the caller's byte limit bounds that work but not a crafted picture.
std::optional<engine::Image> decode_picture(std::string_view bytes, int max_side);

}  // namespace tavrik::platform
