// game_art_cache FILE: renders the peg and board art once at build time for the tests
// (art_cache.h).
#include <cstdio>

#include "game/art_cache.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: game_art_cache FILE\n");
        return 2;
    }
    if (!tavrik::game::testing::write_art_cache(argv[1],
                                                tavrik::game::testing::render_cached_art())) {
        std::fprintf(stderr, "game_art_cache: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
