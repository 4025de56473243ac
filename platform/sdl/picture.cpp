// Decoding pictures with SDL_image.
#include "platform/sdl/picture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace tavrik::platform {

std::optional<engine::Image> decode_picture(std::string_view bytes, int max_side) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return std::nullopt;
    SDL_Surface* loaded = IMG_Load_RW(rw, 1);
    if (!loaded) return std::nullopt;
    std::optional<engine::Image> out;
    if (loaded->w > 0 && loaded->h > 0 && loaded->w <= max_side && loaded->h <= max_side) {
        if (SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0)) {
            engine::Image img;
            img.width = rgba->w;
            img.height = rgba->h;
            img.rgba.resize(static_cast<std::size_t>(rgba->w) * static_cast<std::size_t>(rgba->h) *
                            4);
            SDL_LockSurface(rgba);
            for (int y = 0; y < rgba->h; ++y)
                std::memcpy(img.rgba.data() +
                                static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->w) * 4,
                            static_cast<const std::uint8_t*>(rgba->pixels) +
                                static_cast<std::ptrdiff_t>(y) * rgba->pitch,
                            static_cast<std::size_t>(rgba->w) * 4);
            SDL_UnlockSurface(rgba);
            SDL_FreeSurface(rgba);
            out = std::move(img);
        }
    }
    SDL_FreeSurface(loaded);
    return out;
}

}  // namespace tavrik::platform
