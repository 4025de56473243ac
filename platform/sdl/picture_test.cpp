// Decoding downloaded pictures: PNG and JPEG decode to their size; a small file declaring a
// huge picture is refused from its header, before the decoder allocates for it; formats a
// picture download never needs are not decoded at all.
#include "platform/sdl/picture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrik::platform {
namespace {

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A picture made by SDL_image: 6x4 pixels as PNG or JPEG.
std::string saved(bool png) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 6, 4, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 40, 10, 255));
    std::vector<char> buffer(1 << 16);
    SDL_RWops* rw = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    const int rc = png ? IMG_SavePNG_RW(s, rw, 0) : IMG_SaveJPG_RW(s, rw, 0, 80);
    const auto size = static_cast<std::size_t>(SDL_RWtell(rw));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    EXPECT_EQ(rc, 0) << IMG_GetError();
    return std::string(buffer.data(), size);
}

// The PNG of `real` with the IHDR chunk declaring width x height (and its checksum right).
std::string png_declaring(const std::string& real, std::uint32_t width, std::uint32_t height) {
    std::string out = real;
    out.replace(16, 8, be32(width) + be32(height));
    out.replace(29, 4, be32(crc32(std::string_view(out).substr(12, 17))));
    return out;
}

// The JPEG of `real` with its frame declaring width x height.
std::string jpeg_declaring(const std::string& real, int width, int height) {
    std::string out = real;
    for (std::size_t at = 2; at + 9 <= out.size();) {
        const auto marker = static_cast<unsigned char>(out[at + 1]);
        if (marker == 0xC0 || marker == 0xC2) {
            out[at + 5] = static_cast<char>(height >> 8);
            out[at + 6] = static_cast<char>(height);
            out[at + 7] = static_cast<char>(width >> 8);
            out[at + 8] = static_cast<char>(width);
            return out;
        }
        at += 2 + ((static_cast<unsigned char>(out[at + 2]) << 8) |
                   static_cast<unsigned char>(out[at + 3]));
    }
    ADD_FAILURE() << "no frame in the JPEG";
    return out;
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(Picture, PngAndJpegDecodeToTheirSize) {
    for (bool png : {true, false}) {
        SCOPED_TRACE(png ? "PNG" : "JPEG");
        const std::string bytes = saved(png);
        const auto header = read_picture_header(bytes);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->format, png ? PictureFormat::png : PictureFormat::jpeg);
        EXPECT_EQ(header->width, 6);
        EXPECT_EQ(header->height, 4);
        const auto image = decode_picture(bytes, 1024);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, 6);
        EXPECT_EQ(image->height, 4);
        EXPECT_EQ(image->rgba.size(), 6u * 4u * 4u);
    }
}

TEST(Picture, ASmallFileDeclaringAHugePictureIsRefusedBeforeDecoding) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        // Each declares more than the one before, as the peak only grows.
        {"a JPEG of 8000 x 8000", jpeg_declaring(saved(false), 8000, 8000)},
        {"a PNG of 16384 x 16384", png_declaring(saved(true), 16384, 16384)},
        {"a PNG one pixel wider than allowed", png_declaring(saved(true), 1025, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const long before = peak_kib();
        EXPECT_FALSE(decode_picture(c.bytes, 1024).has_value());
        // The decoder would have had to allocate for every pixel declared.
        EXPECT_LT(peak_kib() - before, 64 * 1024) << "KiB more at the peak";
    }
}

TEST(Picture, OtherFormatsAndBrokenHeadersAreNotDecoded) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
                            R"(<rect width="8" height="8" fill="red"/></svg>)";
    const std::string png = saved(true);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"SVG", svg},
        // Found by the fuzz target: SDL_image's own detection took it for SVG, whose loader
        // leaked.
        {"bytes that pass as a JPEG header and hold \"<svg\"",
         std::string("\xFF\xD8\xFF\xD4\xFF\xD4\xFF\xD1\xFF\xD4\xFF\xC9\xFF\xD8\xFF\x01\xFF\x01"
                     "\xFF\x01\xFF\x01\xFF\xFF\x01\xFF\x01\xFF\x48\x44\x52\xD4\xFF\xD0\x47\x01"
                     "\x49\x3C\x73\x76\x67\xD1\xFF\xD5\x00\x07\xD4\xFF\xFF",
                     49)},
        // Found by the fuzz target: its tRNS chunk runs past the end, and libpng then read
        // that chunk again for ever.
        {"a PNG whose chunk runs past its end",
         std::string("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00"
                     "\x00\x08\x00\x00\x00\x06\x08\x06\x00\x00\x00\xFE\x05\xDF\xFB\x00\x00\x00"
                     "\x1B\x74\x52\x4E\x53\x3E\x31\x2C\x5E\x84\x00\x00\x00\x00\x49\x45\x4E\x44"
                     "\xAE\x42\x60\x82",
                     58)},
        {"a PNG without its end chunk", png.substr(0, png.size() - 12)},
        {"a BMP", std::string("BM") + std::string(60, '\0')},
        {"a PNG cut inside its header", png.substr(0, 20)},
        {"a PNG cut after its header", png.substr(0, 40)},
        {"a JPEG without a frame", std::string("\xFF\xD8\xFF\xD9", 4)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(decode_picture(c.bytes, 1024).has_value());
    }
}

}  // namespace
}  // namespace tavrik::platform
