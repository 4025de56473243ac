// The art file the build renders for the tests holds exactly what the renderers make now, so
// no test of the game screen runs against stale or damaged pictures.
#include "game/art_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavrik::game::testing {
namespace {

TEST(ArtCache, TheBuiltFileHoldsEveryPictureAsItIsRenderedNow) {
    const CachedArt read = read_art_cache(TAVRIK_ART_CACHE);
    const CachedArt rendered = render_cached_art();
    ASSERT_EQ(rendered.size(), cached_art_names().size());
    ASSERT_EQ(read.size(), rendered.size()) << TAVRIK_ART_CACHE;
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(rendered[i].first);
        EXPECT_EQ(read[i].first, rendered[i].first);
        EXPECT_EQ(read[i].second.width, rendered[i].second.width);
        EXPECT_EQ(read[i].second.height, rendered[i].second.height);
        EXPECT_TRUE(read[i].second.rgba == rendered[i].second.rgba);
    }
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
