// The art file the build renders holds exactly what the renderers make now, so neither the
// game nor a test of the game screen runs against stale or damaged pictures.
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

TEST(ArtCache, ACutForeignOrOtherBuildsFileReadsAsNoCache) {
    const std::string path = ::testing::TempDir() + "/tavrik_art_cache_cut.bin";
    CachedArt one;
    one.emplace_back("peg_red", engine::Image{2, 2, std::vector<std::uint8_t>(16, 7)});
    ASSERT_TRUE(write_art_cache(path, one));
    ASSERT_EQ(read_art_cache(path).size(), 1u);
    EXPECT_TRUE(read_art_cache(path, std::string(art_key()) + "x").empty())
        << "a file is read under its own key only";
    ASSERT_TRUE(write_art_cache(path, one, "1.0.0-0123456789abcdef"));
    EXPECT_TRUE(read_art_cache(path).empty())
        << "a file of another build's art is not this build's";
    ASSERT_TRUE(write_art_cache(path, one));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
    EXPECT_TRUE(read_art_cache(path).empty());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "PNG and not our file";
    EXPECT_TRUE(read_art_cache(path).empty());
    std::filesystem::remove(path);
}

// The game trusts the file for every picture it names, so a file that lacks one (or holds
// them in another order, as another build's might) is not used at all.
TEST(ArtCache, TheGameLoadsOnlyAFileOfEveryPicture) {
    const std::string path = ::testing::TempDir() + "/tavrik_art_cache_load.bin";
    CachedArt some;
    for (const std::string& name : cached_art_names())
        some.emplace_back(name, engine::Image{1, 1, std::vector<std::uint8_t>(4, 9)});
    some.pop_back();
    ASSERT_TRUE(write_art_cache(path, some));
    engine::ImageBank bank;
    EXPECT_FALSE(load_art_cache(bank, path));
    EXPECT_EQ(bank.size(), 0);

    engine::ImageBank from_build;
    ASSERT_TRUE(load_art_cache(from_build, TAVRIK_ART_CACHE));
    for (const std::string& name : cached_art_names()) EXPECT_GE(from_build.find(name), 0) << name;
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace tavrik::game::testing
