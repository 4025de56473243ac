// The art file the build renders for the tests holds exactly what the renderers make now, so
// no test of the game screen runs against stale or damaged pictures.
#include "game/art_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "art/peg_art.h"
#include "game/game_art.h"

namespace tavrik::game::testing {
namespace {

// Rendering all of it again would cost what the file saves, so the check renders one of each
// kind of picture: a plain and a marked peg, the key pegs, the holes and the whole board art.
TEST(ArtCache, TheBuiltFileHoldsThePicturesAsTheyAreRenderedNow) {
    const CachedArt read = read_art_cache(TAVRIK_ART_CACHE);
    ASSERT_EQ(read.size(), cached_art_names().size()) << TAVRIK_ART_CACHE;
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].first, cached_art_names()[i]);

    engine::ImageBank now;
    const auto& palette = art::peg_palette();
    now.put(std::string("peg_") + art::peg_colour_name(0),
            art::render_peg(palette[0], -1, art::k_peg_image_size));
    now.put(std::string("peg_") + art::peg_colour_name(8) + "_marked",
            art::render_peg(palette[8], 8, art::k_peg_image_size));
    now.put("key_black", art::render_key_peg(true, art::k_key_image_size));
    now.put("key_white", art::render_key_peg(false, art::k_key_image_size));
    now.put("hole", art::render_hole(art::k_peg_image_size));
    now.put("key_hole", art::render_hole(art::k_key_image_size));
    make_board_art(now);
    int compared = 0;
    for (const auto& [name, image] : read) {
        const engine::Image* fresh = now.get(now.find(name));
        if (!fresh) continue;
        SCOPED_TRACE(name);
        ++compared;
        EXPECT_EQ(image.width, fresh->width);
        EXPECT_EQ(image.height, fresh->height);
        EXPECT_TRUE(image.rgba == fresh->rgba) << "the file differs from the renderer";
    }
    EXPECT_EQ(compared, now.size());
}

TEST(ArtCache, ACutOrForeignFileReadsAsNoCache) {
    const std::string path = ::testing::TempDir() + "/tavrik_art_cache_cut.bin";
    CachedArt one;
    one.emplace_back("peg_red", engine::Image{2, 2, std::vector<std::uint8_t>(16, 7)});
    ASSERT_TRUE(write_art_cache(path, one));
    ASSERT_EQ(read_art_cache(path).size(), 1u);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
    EXPECT_TRUE(read_art_cache(path).empty());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "PNG and not our file";
    EXPECT_TRUE(read_art_cache(path).empty());
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace tavrik::game::testing
