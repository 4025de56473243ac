// The game art's file (art_cache.h): its names, rendering, key, writing, reading, loading.
#include "game/art_cache.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "art/peg_art.h"
#include "game/art_key.h"
#include "game/game_art.h"

namespace tavrik::game {

// The order matters as well as the names: render_cached_art keeps it, the file stores it, and
// load_art_cache compares position by position. Each peg colour gives two entries, plain then
// "_marked", before the keys, the holes and the board's own names.
std::vector<std::string> cached_art_names() {
    std::vector<std::string> names;
    for (int c = 0; c < art::k_peg_colours; ++c) {
        names.push_back(std::string("peg_") + art::peg_colour_name(c));
        names.push_back(std::string("peg_") + art::peg_colour_name(c) + "_marked");
    }
    for (const char* n : {"key_black", "key_white", "hole", "key_hole"}) names.emplace_back(n);
    for (const std::string& n : BoardArt::names()) names.push_back(n);
    return names;
}

CachedArt render_cached_art() {
    engine::ImageBank made;
    art::make_peg_art(made);
    make_board_art(made);
    CachedArt out;
    // A name the renderers did not make is skipped here, so the list comes out shorter;
    // load_art_cache would then refuse a file written from it because the counts differ.
    for (const std::string& n : cached_art_names())
        if (const engine::Image* img = made.get(made.find(n))) out.emplace_back(n, *img);
    return out;
}

namespace {
namespace art_file {
// Exactly eight characters with no terminating zero, so sizeof is both the length written and the
// length compared.
constexpr char k_magic[8] = {'T', 'V', 'A', 'R', 'T', '0', '2', '\n'};
// Bounds a damaged file's sizes before anything is allocated for them.
constexpr std::uint32_t k_max_name = 256;
constexpr std::uint32_t k_max_count = 1000;
// With four bytes a pixel, this side limits one picture's buffer to 4096 * 4096 * 4 = 67,108,864
// bytes.
constexpr std::uint32_t k_max_side = 4096;

// Low byte first whatever the machine's own order: 258 is written as 2, 1, 0, 0.
void put_u32(std::ostream& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    out.write(bytes, 4);
}
bool get_u32(std::istream& in, std::uint32_t& v) {
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
    // The top byte is widened to unsigned before its shift, since 128 or more shifted by 24 does
    // not fit a signed int.
    v = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
        (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}
}  // namespace art_file
}  // namespace

const char* art_key() {
    return k_art_key;
}

// Layout: magic, key length, key, picture count, then for each picture its name length, name,
// width, height and pixels. The pixel byte count is not stored; the reader takes it as width *
// height * 4, so each image's rgba must have that size or everything after it is misread. Any
// change of order here needs the same change in read_art_cache.
bool write_art_cache(const std::string& path, const CachedArt& pictures, const std::string& key) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(art_file::k_magic, sizeof art_file::k_magic);
        art_file::put_u32(out, static_cast<std::uint32_t>(key.size()));
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        art_file::put_u32(out, static_cast<std::uint32_t>(pictures.size()));
        for (const auto& [name, image] : pictures) {
            art_file::put_u32(out, static_cast<std::uint32_t>(name.size()));
            out.write(name.data(), static_cast<std::streamsize>(name.size()));
            art_file::put_u32(out, static_cast<std::uint32_t>(image.width));
            art_file::put_u32(out, static_cast<std::uint32_t>(image.height));
            out.write(reinterpret_cast<const char*>(image.rgba.data()),
                      static_cast<std::streamsize>(image.rgba.size()));
        }
        // A failed open or write leaves the stream in a failed state, so this one test covers
        // every step above. The block then closes the file before it is renamed.
        if (!out.flush()) return false;
    }
    std::error_code failed;
    std::filesystem::rename(temporary, path, failed);
    return !failed;
}

CachedArt read_art_cache(const std::string& path, const std::string& key) {
    std::ifstream in(path, std::ios::binary);
    char magic[sizeof art_file::k_magic] = {};
    if (!in.read(magic, sizeof magic) ||
        !std::equal(magic, magic + sizeof magic, art_file::k_magic))
        return {};
    std::uint32_t key_length = 0;
    // The length is compared with the expected key's before the string is sized, so a damaged
    // length allocates nothing.
    if (!art_file::get_u32(in, key_length) || key_length != key.size()) return {};
    std::string written(key_length, '\0');
    if (!in.read(written.data(), key_length) || written != key) return {};
    std::uint32_t count = 0;
    if (!art_file::get_u32(in, count) || count > art_file::k_max_count) return {};
    CachedArt out;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0, width = 0, height = 0;
        if (!art_file::get_u32(in, length) || length > art_file::k_max_name) return {};
        std::string name(length, '\0');
        if (!in.read(name.data(), length)) return {};
        if (!art_file::get_u32(in, width) || !art_file::get_u32(in, height) ||
            width > art_file::k_max_side || height > art_file::k_max_side)
            return {};
        engine::Image image;
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.rgba.resize(std::size_t{width} * height * 4);
        // A short read discards the pictures already read too, so the caller gets the whole list
        // or an empty one.
        if (!in.read(reinterpret_cast<char*>(image.rgba.data()),
                     static_cast<std::streamsize>(image.rgba.size())))
            return {};
        out.emplace_back(std::move(name), std::move(image));
    }
    return out;
}

bool load_art_cache(engine::ImageBank& bank, const std::string& path) {
    CachedArt pictures = read_art_cache(path);
    const std::vector<std::string> names = cached_art_names();
    // A refused or missing file arrives as an empty list and fails this count; the names are
    // compared only when the counts agree, which keeps the index in range.
    bool whole = pictures.size() == names.size();
    for (std::size_t i = 0; whole && i < names.size(); ++i) whole = pictures[i].first == names[i];
    if (!whole) {
        std::fprintf(stderr, "ART: no art of this build in %s; rendering it\n", path.c_str());
        return false;
    }
    // A negative index means the bank lacks the name; a picture it already holds is kept.
    for (auto& [name, image] : pictures)
        if (bank.find(name) < 0) bank.put(name, std::move(image));
    return true;
}

}  // namespace tavrik::game
