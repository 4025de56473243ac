// The cloud's own files: read whole only within the bound, replaced whole or not at all.
#include "server/own_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "server/testing/cloud_fixture.h"

namespace tavrik::server {
namespace {

// Writes real files in a temporary folder and checks the bytes, mode and error kinds that come
// back. The size limit is tested on both sides of its edge: 40000 bytes pass a limit of 40000 and
// fail one of 39999.
TEST(OwnFiles, AreReadWholeWithinTheBoundOrNotAtAll) {
    testing::TempFolder folder;
    const std::string path = folder.path() + "/rules.json";
    ASSERT_TRUE(replace_file(path, std::string(40000, 'r'), 0644).ok());
    auto whole = read_whole_file(path, 40000);
    ASSERT_TRUE(whole.ok()) << whole.error().message;
    EXPECT_EQ(whole.value().size(), 40000u);
    EXPECT_EQ(read_whole_file(path, 39999).error().kind, ErrorKind::invalid);
    EXPECT_EQ(read_whole_file(folder.path() + "/none", 10).error().kind, ErrorKind::not_found);
    EXPECT_EQ(read_whole_file(folder.path(), 10).error().kind, ErrorKind::io) << "a folder";
}

TEST(OwnFiles, AReplacedFileHoldsTheNewBytesAloneWithItsMode) {
    testing::TempFolder folder;
    const std::string path = folder.path() + "/key";
    ASSERT_TRUE(replace_file(path, "old and longer", 0600).ok());
    // Shorter than the old content and with another mode, so a leftover tail or an inherited mode
    // would show.
    ASSERT_TRUE(replace_file(path, "new", 0640).ok());
    EXPECT_EQ(read_whole_file(path, 100).value(), "new");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Counts the folder's entries to catch a temporary file left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 1) << "nothing left beside it";
    // With no such folder, the temporary file cannot be created either.
    EXPECT_FALSE(replace_file(folder.path() + "/missing/key", "x", 0600).ok());
}

}  // namespace
}  // namespace tavrik::server
