// A file of the game's rendered art for test processes: rendering the peg and board art takes
// most of a second under the sanitizers, and every test runs in a process of its own, so the
// build renders it once (game_art_cache) and each test copies the pictures from the file. The
// functions are compiled once in art_cache.cpp; only preload_art, which names the build's
// file, is compiled in each test.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/image_bank.h"

namespace tavrik::game::testing {

using CachedArt = std::vector<std::pair<std::string, engine::Image>>;

// Every picture make_peg_art and make_board_art put in a bank, by name.
std::vector<std::string> cached_art_names();

// The pictures as the renderers make them now.
CachedArt render_cached_art();

// Writes the pictures to `path` through a temporary file, so a reader never sees half of
// one. False when the file could not be written.
bool write_art_cache(const std::string& path, const CachedArt& pictures);

// Reads the pictures back; empty when the file is missing or damaged (the caller renders).
CachedArt read_art_cache(const std::string& path);

#ifdef TAVRIK_ART_CACHE  // set for the test binaries that link the file (tavrik_test_art_cache)
// Gives the bank every cached picture it lacks: from the file the build rendered, read once
// per process (TAVRIK_ART_CACHE names it), or rendered here once when that file is missing.
// Images are looked up by name, so a picture missing here is simply rendered by the screen.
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

}  // namespace tavrik::game::testing
