// Decoding a downloaded picture (PNG, JPEG, ...) into the image bank's pixels.
#pragma once

#include <optional>
#include <string_view>

#include "engine/image_bank.h"

namespace tavrik::platform {

// The formats a downloaded picture is decoded from: profile photos come as JPEG, the local
// provider's and most avatars as PNG. Others (SVG, TGA, XCF, ...) are never decoded.
enum class PictureFormat { png, jpeg };

struct PictureHeader {
    PictureFormat format;
    int width = 0, height = 0;
};

// The format and size a picture's header declares, or nothing for bytes that are not a PNG
// or JPEG header, or a PNG whose chunks do not all lie within the bytes up to its end chunk.
// Read before any pixel is decoded.
std::optional<PictureHeader> read_picture_header(std::string_view bytes);

// The picture's pixels as straight RGBA, or nothing for bytes that are not a PNG or JPEG
// SDL_image can read, or a picture wider or higher than max_side. The size is checked from the
// header first, so a small file that declares a huge picture costs no more than its bytes.
std::optional<engine::Image> decode_picture(std::string_view bytes, int max_side);

}  // namespace tavrik::platform
