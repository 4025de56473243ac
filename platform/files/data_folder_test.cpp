// The data folder: the --data-dir choice, and file names that can't leave the folder.
#include "platform/files/data_folder.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/files/temp_folder.h"

namespace tavrik::files {
namespace {

TEST(DataFolder, PathTakesOnlyPlainFileNames) {
    // The trailing slash must not show up doubled in the joined path.
    DataFolder folder("/data/tavrik/");
    EXPECT_EQ(folder.path("tavrik.ini").value_or(""), "/data/tavrik/tavrik.ini");
    const char* refused[] = {"", ".", "..", "../x", "a/b", "/etc/passwd", "a\\b"};
    for (const char* name : refused) {
        auto path = folder.path(name);
        EXPECT_FALSE(path.ok()) << name;
        if (!path.ok()) {
            EXPECT_EQ(path.error().kind, ErrorKind::invalid);
        }
    }
    // The length is given because a plain literal would be cut at the NUL to "a", which is a valid
    // name.
    EXPECT_FALSE(folder.path(std::string_view("a\0b", 3)).ok());
    // One byte past the longest accepted name, 255.
    EXPECT_FALSE(folder.path(std::string(256, 'a')).ok());
}

TEST(DataFolder, FileNamesFromOutsideIdsStayInsideTheFolder) {
    struct Case {
        const char* id;
        const char* name;
    };
    // In "../../etc" the dots stay and only the slashes are escaped: behind the prefix, ".." is
    // just two characters of a longer name. "50%" shows that the escape character is escaped too.
    const Case cases[] = {
        {"Zx81mKq0aPbcdEfGhIjKlMnOpQr2", "game_Zx81mKq0aPbcdEfGhIjKlMnOpQr2.bin"},
        {"", "game_.bin"},
        {"../../etc", "game_..%2F..%2Fetc.bin"},
        {"a/b\\c", "game_a%2Fb%5Cc.bin"},
        {"50%", "game_50%25.bin"},
        {"sp ace", "game_sp%20ace.bin"},
    };
    for (const auto& c : cases) {
        std::string name = file_name_for("game_", c.id, ".bin");
        EXPECT_EQ(name, c.name);
        // Checks the link between the two functions: what file_name_for() builds must also be
        // accepted by path().
        EXPECT_TRUE(is_plain_file_name(name)) << name;
    }
}

TEST(DataFolder, DataDirOptionOverridesTheFallback) {
    using Args = std::vector<std::string_view>;
    struct Case {
        Args args;
        const char* expected;  // null: refused
    };
    // Both spellings are mixed in the fifth case to show that the last one wins. "--data-dirx"
    // shares the option's first letters but has no '=' after them, so it counts as an unknown
    // argument and is skipped.
    const Case cases[] = {
        {{}, "/pref"},
        {{"--other"}, "/pref"},
        {{"--data-dir", "/tmp/a"}, "/tmp/a"},
        {{"--data-dir=/tmp/b"}, "/tmp/b"},
        {{"--data-dir", "/tmp/a", "--data-dir=/tmp/c"}, "/tmp/c"},
        {{"--data-dir"}, nullptr},
        {{"--data-dir="}, nullptr},
        {{"--data-dirx"}, "/pref"},
    };
    for (const auto& c : cases) {
        auto dir = data_dir_from_args(c.args, "/pref");
        if (c.expected) {
            EXPECT_EQ(dir.value_or("(refused)"), c.expected);
        } else {
            EXPECT_FALSE(dir.ok());
        }
    }
}

TEST(DataFolder, OpenCreatesMissingFolders) {
    TempFolder temp;
    auto folder = DataFolder::open(temp.file("a/b/c"));
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    EXPECT_TRUE(std::filesystem::is_directory(temp.file("a/b/c")));
    // A second open finds the folders in place; mkdir's EEXIST isn't treated as a failure.
    EXPECT_TRUE(DataFolder::open(temp.file("a/b/c")).ok());
}

}  // namespace
}  // namespace tavrik::files
