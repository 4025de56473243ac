// game_art_cache FILE: renders the peg and board art once at build time for the game, the tests
// and the benchmarks (art_cache.h).
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "game/art_cache.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: game_art_cache FILE\n");
        return 2;
    }
    std::error_code ignored;  // a folder that cannot be made fails the write below
    std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path(), ignored);
    if (!tavrik::game::write_art_cache(argv[1], tavrik::game::render_cached_art())) {
        std::fprintf(stderr, "game_art_cache: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
