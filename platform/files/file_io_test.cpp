// Whole-file reads and writes: contents, modes, limits, and what each failure leaves behind.
#include "platform/files/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "platform/files/temp_folder.h"

// Every umask() call in this test binary lands here, since the program's own definition is
// found before the C library's; it counts the call and does what umask() does.
std::atomic<int> umask_calls{0};
extern "C" mode_t umask(mode_t mask) noexcept {
    ++umask_calls;
    // Goes straight to the kernel, since calling umask() by name would come back here without end.
    // The result is the previous mask, which UmaskScope relies on.
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace tavrik::files {
namespace {

unsigned mode_of(const std::string& path) {
    // Zeroed first, so a path that can't be examined gives mode 0 and fails the comparison instead
    // of yielding garbage.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(FileIo, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary) {
    TempFolder temp;
    std::string path = temp.file("a.bin");
    ASSERT_TRUE(write_file_atomic(path, std::string(10000, 'x')).ok());
    // Much shorter than the first content, so any bytes left from the 10000 would push the file
    // over the read limit of 100 and fail the next check.
    ASSERT_TRUE(write_file_atomic(path, "short").ok());
    EXPECT_EQ(read_file(path, 100).value_or("?"), "short");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(temp.names(), std::vector<std::string>{"a.bin"});
    // Empty content is valid: the write loop never runs, and the empty temporary file still
    // replaces the old one.
    ASSERT_TRUE(write_file_atomic(path, "").ok());
    EXPECT_EQ(read_file(path, 100).value_or("?"), "");
}

TEST(FileIo, AtomicWriteIntoAMissingFolderFailsCleanly) {
    TempFolder temp;
    // The temporary file is created beside the target, so the missing folder is noticed there. It
    // comes back as io, not as the not_found that a read would give, and the folder isn't created.
    auto written = write_file_atomic(temp.file("missing/a.bin"), "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind, ErrorKind::io);
    EXPECT_TRUE(temp.names().empty());
}

TEST(FileIo, ReadsReportAbsentTooLargeAndCut) {
    TempFolder temp;
    std::string path = temp.file("a.txt");
    EXPECT_EQ(read_file(path, 10).error().kind, ErrorKind::not_found);
    ASSERT_TRUE(write_file_atomic(path, "0123456789").ok());
    // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9.
    EXPECT_EQ(read_file(path, 10).value_or("?"), "0123456789");
    EXPECT_EQ(read_file(path, 9).error().kind, ErrorKind::invalid);
    EXPECT_EQ(read_file_head(path, 4).value_or("?"), "0123");
    // Opening a folder for reading succeeds on POSIX, so it is the regular-file check after fstat
    // that refuses it.
    EXPECT_EQ(read_file(temp.path(), 10).error().kind, ErrorKind::io);  // a folder
}

TEST(FileIo, ExclusiveCreateHasOneWinner) {
    TempFolder temp;
    std::string path = temp.file("key");
    ASSERT_TRUE(create_file_exclusive(path, "first").ok());
    // The loser also writes a full temporary file before link() finds the name taken, so the list
    // of names below checks that it was removed.
    auto second = create_file_exclusive(path, "second");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ErrorKind::conflict);
    EXPECT_EQ(read_file(path, 100).value_or("?"), "first");
    EXPECT_EQ(temp.names(), std::vector<std::string>{"key"});
}

TEST(FileIo, KeepAsideNeverReplacesAnEarlierBadFile) {
    TempFolder temp;
    std::string path = temp.file("user_a.bin");
    // keep_aside() removes the original, so each round starts with a free path and takes the next
    // slot: ".bad", ".bad.2", ".bad.3".
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(write_file_atomic(path, "bad " + std::to_string(i)).ok());
        auto aside = keep_aside(path);
        ASSERT_TRUE(aside.ok()) << aside.error().message;
        EXPECT_EQ(*aside, path + (i == 1 ? ".bad" : ".bad." + std::to_string(i)));
        EXPECT_FALSE(file_exists(path));
    }
    EXPECT_EQ(read_file(path + ".bad", 100).value_or("?"), "bad 1");
    EXPECT_EQ(read_file(path + ".bad.3", 100).value_or("?"), "bad 3");
}

TEST(FileIo, KeptCopyHoldsTheOldContentAfterTheFileIsReplaced) {
    TempFolder temp;
    std::string path = temp.file("tavrik.ini");
    ASSERT_TRUE(write_file_atomic(path, "old").ok());
    auto copy = keep_copy_aside(path);
    ASSERT_TRUE(copy.ok()) << copy.error().message;
    EXPECT_EQ(read_file(path, 100).value_or("?"), "old");
    // The copy may be a second hard link to the same file. It keeps "old" because the atomic write
    // renames a new file over the path; writing in place would change both names.
    ASSERT_TRUE(write_file_atomic(path, "new").ok());
    EXPECT_EQ(read_file(*copy, 100).value_or("?"), "old");
    EXPECT_EQ(read_file(path, 100).value_or("?"), "new");
}

TEST(FileIo, RemoveTemporariesTakesOnlyLeftoversOfInterruptedWrites) {
    TempFolder temp;
    // The marker must sit exactly six characters before the end. "a.tmp.1234567" has seven after
    // it and "notes.tmp.txt" only three, so both stay.
    for (const char* name : {"game_u.bin.tmp.Ab12Cd", "tavrik.key.tmp.zzzzzz", "game_u.bin",
                             "notes.tmp.txt", "a.tmp.1234567"}) {
        ASSERT_TRUE(write_file_atomic(temp.file(name), "x").ok());
    }
    EXPECT_EQ(remove_temporaries(temp.path()), 2);
    EXPECT_EQ(temp.names(),
              (std::vector<std::string>{"a.tmp.1234567", "game_u.bin", "notes.tmp.txt"}));
}

TEST(FileIo, RemoveOfAnAbsentFileIsNotAnError) {
    TempFolder temp;
    EXPECT_TRUE(remove_file(temp.file("none")).ok());
    ASSERT_TRUE(write_file_atomic(temp.file("one"), "1").ok());
    EXPECT_TRUE(remove_file(temp.file("one")).ok());
    EXPECT_FALSE(file_exists(temp.file("one")));
}

// Sets the process umask for one test and puts the old one back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : m_old(::umask(mask)) {}
    // Runs even when an ASSERT leaves the test early, so a changed mask can't leak into later
    // tests.
    ~UmaskScope() { ::umask(m_old); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_old;
};

TEST(FileIo, NewFilesGetTheirModeLessTheUmask) {
    struct Case {
        unsigned mode;
        mode_t umask;
        unsigned expected;
    };
    // The mask clears bits and never adds them: 0666 with 027 loses group write and all access for
    // others, giving 0640. 0600 has none of the bits in 022 and stays whole.
    const Case cases[] = {{0600, 022, 0600}, {0644, 022, 0644}, {0666, 027, 0640}, {0644, 0, 0644}};
    TempFolder temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << "mode " << c.mode << " umask " << c.umask);
        // Lives for one pass of the loop, so the old mask is back before the next case sets its
        // own.
        UmaskScope scope(c.umask);
        const std::string path = temp.file("m" + std::to_string(c.mode) + std::to_string(c.umask));
        ASSERT_TRUE(write_file_atomic(path, "x", c.mode).ok());
        EXPECT_EQ(mode_of(path), c.expected);
        // The exclusive create needs a free path; with the first file still there it would report
        // a conflict.
        ASSERT_TRUE(remove_file(path).ok());
        ASSERT_TRUE(create_file_exclusive(path, "x", c.mode).ok());
        EXPECT_EQ(mode_of(path), c.expected);
    }
}

// A write must never change the process umask, not even for a moment: another thread
// creating a file meanwhile would get the wrong mode. The race itself is too narrow to catch,
// so the test counts the calls that could open it.
TEST(FileIo, WritesNeverChangeTheProcessUmask) {
    TempFolder temp;
    // The counter covers the whole process, including the calls made by UmaskScope in other tests,
    // so only the difference from here on means anything.
    const int before = umask_calls.load();
    ASSERT_TRUE(write_file_atomic(temp.file("a"), "x").ok());
    ASSERT_TRUE(write_file_atomic(temp.file("a"), "y", 0644).ok());
    // Covers the second writer as well, under a new name because "a" already exists.
    ASSERT_TRUE(create_file_exclusive(temp.file("b"), "x").ok());
    EXPECT_EQ(umask_calls.load(), before) << "a write called umask()";
}

}  // namespace
}  // namespace tavrik::files
