// Decoding pictures with SDL_image.
#include "platform/sdl/picture.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstring>

namespace tavrik::platform {

namespace {

int big_endian16(std::string_view b, std::size_t at) {
    return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
}

std::int64_t big_endian32(std::string_view b, std::size_t at) {
    return (static_cast<std::int64_t>(big_endian16(b, at)) << 16) | big_endian16(b, at + 2);
}

// Whether the chunks after the signature (length, type, data, checksum) all lie within the
// bytes, up to IEND. SDL_image's reader does not tell libpng when the bytes run out, so a
// chunk running past the end would have libpng read the same stale chunk for ever.
bool png_chunks_whole(std::string_view b) {
    std::size_t at = 8;
    while (at + 12 <= b.size()) {
        const auto length = static_cast<std::size_t>(big_endian32(b, at));
        if (length > b.size() - at - 12) return false;
        if (b.substr(at + 4, 4) == "IEND") return true;
        at += 12 + length;
    }
    return false;
}

// The first chunk of a PNG is its IHDR: width and height as 32-bit numbers.
std::optional<PictureHeader> png_header(std::string_view b) {
    constexpr std::string_view k_signature("\x89PNG\r\n\x1a\n", 8);
    if (b.size() < 24 || b.substr(0, 8) != k_signature || b.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    if (!png_chunks_whole(b)) return std::nullopt;
    const std::int64_t w = big_endian32(b, 16), h = big_endian32(b, 20);
    if (w > INT32_MAX || h > INT32_MAX) return std::nullopt;
    return PictureHeader{PictureFormat::png, static_cast<int>(w), static_cast<int>(h)};
}

// A JPEG's size is in its first start-of-frame segment; the segments before it are skipped
// by their lengths.
std::optional<PictureHeader> jpeg_header(std::string_view b) {
    if (b.size() < 4 || static_cast<unsigned char>(b[0]) != 0xFF ||
        static_cast<unsigned char>(b[1]) != 0xD8) {
        return std::nullopt;
    }
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        const auto length = static_cast<std::size_t>(big_endian16(b, at + 2));
        if (length < 2) return std::nullopt;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > b.size()) return std::nullopt;
            return PictureHeader{PictureFormat::jpeg, big_endian16(b, at + 7),
                                 big_endian16(b, at + 5)};
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or data before a frame
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PictureHeader> read_picture_header(std::string_view bytes) {
    if (auto png = png_header(bytes)) return png;
    return jpeg_header(bytes);
}

std::optional<engine::Image> decode_picture(std::string_view bytes, int max_side) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    const std::optional<PictureHeader> header = read_picture_header(bytes);
    if (!header || header->width < 1 || header->height < 1 || header->width > max_side ||
        header->height > max_side) {
        return std::nullopt;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return std::nullopt;
    // Decoded by the loader of the format the header names: IMG_Load_RW and IMG_LoadTyped_RW
    // would try every format SDL_image knows on bytes that fail their own format's check.
    SDL_Surface* loaded =
        header->format == PictureFormat::png ? IMG_LoadPNG_RW(rw) : IMG_LoadJPG_RW(rw);
    SDL_RWclose(rw);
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
