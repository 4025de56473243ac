// Secret files of the data folder: owner-only, never cut, replaced crash-safely.
#include "server/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "server/testing/cloud_fixture.h"

namespace tavrik::server {
namespace {

// Writes secret files into a temporary folder and reads them back, checking the rules the two
// calls keep between them. Writing must leave mode 0600 and replace the old text, while reading
// must refuse a file that is too long or open to others. Each test has its own folder, so no file
// carries over.
TEST(SecretFiles, AreWrittenOwnerOnlyAndReadBackWhole) {
    testing::TempFolder folder;
    const std::string path = folder.path() + "/key";
    ASSERT_TRUE(write_secret_file(path, "first").ok());
    ASSERT_TRUE(write_secret_file(path, "second").ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto read = read_secret_file(path);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), "second");
}

TEST(SecretFiles, ALongerFileIsRefusedNotCut) {
    testing::TempFolder folder;
    const std::string path = folder.path() + "/key";
    // Writing has no size limit here, so the refusal must come from the read.
    ASSERT_TRUE(write_secret_file(path, std::string(k_max_secret_bytes + 10, 'k')).ok());
    auto read = read_secret_file(path);
    EXPECT_FALSE(read.ok()) << "read " << read.value().size() << " bytes";
}

TEST(SecretFiles, AFileOthersCanReadIsRefused) {
    testing::TempFolder folder;
    const std::string path = folder.path() + "/key";
    ASSERT_TRUE(write_secret_file(path, "k").ok());
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    auto read = read_secret_file(path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ErrorKind::auth);
    // A missing file needs its own kind, because load_or_create_secret creates a secret only on
    // not_found.
    EXPECT_EQ(read_secret_file(folder.path() + "/none").error().kind, ErrorKind::not_found);
}

}  // namespace
}  // namespace tavrik::server
