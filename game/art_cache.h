// The game's rendered art in a file. Rendering the peg and board art is most of the cost of
// opening a board (a third of a second in a release build, most of a second under the
// sanitizers) and it never changes between runs of one build, so the build renders it once
// (game_art_cache) into the assets folder, and the game, the tests and the benchmarks copy the
// pictures from there. A file of other art, a cut one or none makes the screens render the art
// themselves, as they always could.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/image_bank.h"

namespace tavrik::game {

using CachedArt = std::vector<std::pair<std::string, engine::Image>>;

// The file's name in the assets folder.
inline constexpr const char* k_art_file = "art.bin";

// Every picture make_peg_art and make_board_art put in a bank, by name.
std::vector<std::string> cached_art_names();

// The pictures as the renderers make them now.
CachedArt render_cached_art();

// What this build's art file says it holds: the game's version and a digest of the sources
// that draw the art, so a file rendered by other code is never taken for this build's art.
const char* art_key();

// Writes the pictures to `path` under `key` through a temporary file, so a reader never sees
// half of one. False when the file could not be written.
bool write_art_cache(const std::string& path, const CachedArt& pictures,
                     const std::string& key = art_key());

// Reads the pictures back; empty when the file is missing, damaged or written under another
// key than `key`.
CachedArt read_art_cache(const std::string& path, const std::string& key = art_key());

// Gives the bank every picture of the file at `path` that it lacks. False, and nothing put in
// the bank, when the file cannot be read or does not hold exactly the pictures of
// cached_art_names(); the art is then rendered where it is first needed.
bool load_art_cache(engine::ImageBank& bank, const std::string& path);

namespace testing {

#ifdef TAVRIK_ART_CACHE  // set for the test binaries that link the file (tavrik_test_art_cache)
// Gives the bank every cached picture it lacks: from the file the build rendered, read once
// per process (TAVRIK_ART_CACHE names it), or rendered here once when that file is missing.
// Every test runs in a process of its own, so reading the file saves each of them the
// rendering. Images are looked up by name, so a picture missing here is rendered by the screen.
inline void preload_art(engine::ImageBank& bank) {
    static const CachedArt cache = [] {
        CachedArt read = read_art_cache(TAVRIK_ART_CACHE);
        if (read.empty()) {
            std::fprintf(stderr, "TEST: no art cache at %s, rendering the art\n", TAVRIK_ART_CACHE);
            return render_cached_art();
        }
        return read;
    }();
    for (const auto& [name, image] : cache)
        if (bank.find(name) < 0) bank.put(name, image);
}
#endif

}  // namespace testing
}  // namespace tavrik::game
