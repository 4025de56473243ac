// Fuzz target: the bytes of a downloaded picture (an avatar or a Facebook photo), decoded as
// the game decodes them for its image bank. Decoding must never crash, read out of bounds or
// take memory out of proportion to the largest picture it accepts, and a picture it returns
// must have the size its pixels say.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/sdl/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int k_max_side = 1024;  // the largest side the player screen takes
    const auto image = tavrik::platform::decode_picture(
        std::string_view(reinterpret_cast<const char*>(data), size), k_max_side);
    if (!image) return 0;
    if (image->width < 1 || image->height < 1 || image->width > k_max_side ||
        image->height > k_max_side ||
        image->rgba.size() !=
            static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4) {
        std::fprintf(stderr, "platform_picture: a %dx%d picture with %zu bytes\n", image->width,
                     image->height, image->rgba.size());
        std::abort();
    }
    return 0;
}
