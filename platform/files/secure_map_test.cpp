// Secure map files: what seals and opens, every way a file can be bad, and the key's life.
#include "platform/files/secure_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/file_io.h"
#include "platform/files/temp_folder.h"

namespace tavrik::files {
namespace {

// Tests the sealed format on bytes in memory, then the store framing, then SecureMapFiles on a
// real temporary folder. profile_like() supplies the map that most round trips compare against.
// The fixture gives each test its own folder, log and files object. Because an object caches its
// key after first use, tests of the key file build a second SecureMapFiles on the same folder to
// stand for a later run.
MapValue::Map profile_like() {
    return {{"timestamp", 1700000000000.0},
            {"nickname", "Ana"},
            {"coin", 1500},
            {"totalGame", "0,0,0"},
            {"list", MapValue::List{MapValue::Map{{"id", "g1"}}}}};
}

TEST(SealedMap, OpensWhatWasSealedWithTheSameKey) {
    SecretKey key = SecretKey::generate();
    std::string sealed = seal_map(key, profile_like());
    EXPECT_EQ(sealed.substr(0, 4), "TVKM");
    EXPECT_EQ(sealed[4], 1);
    auto opened = open_sealed(key, sealed);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(*opened, profile_like());
    // The content is not readable in the file.
    EXPECT_EQ(sealed.find("Ana"), std::string::npos);
    // A fresh nonce each time.
    EXPECT_NE(seal_map(key, profile_like()), sealed);
}

TEST(SealedMap, RefusesEveryDamagedForm) {
    SecretKey key = SecretKey::generate();
    std::string sealed = seal_map(key, profile_like());
    struct Case {
        const char* what;
        std::string bytes;
        ErrorKind kind;
    };
    // Each copy differs from a good file in one header byte, so the refusal comes from the version
    // or magic check before the cipher is reached.
    std::string newer = sealed;
    newer[4] = 2;
    std::string magic = sealed;
    magic[0] = 'X';
    // The expected kind tells which stage refuses: parse for the checks on layout, auth for the
    // cipher. Cut to 44 bytes, the file is below the overhead and gives parse; with only its last
    // byte gone it is still long enough to reach the cipher and gives auth.
    const Case cases[] = {
        {"empty", "", ErrorKind::parse},
        {"header only", sealed.substr(0, 5), ErrorKind::parse},
        {"shorter than the overhead", sealed.substr(0, k_secure_map_overhead - 1),
         ErrorKind::parse},
        {"cut inside the content", sealed.substr(0, sealed.size() - 1), ErrorKind::auth},
        {"newer version", newer, ErrorKind::parse},
        {"other magic", magic, ErrorKind::parse},
        {"sealed by another install", seal_map(SecretKey::generate(), profile_like()),
         ErrorKind::auth},
        {"plain CBOR", "\xa0", ErrorKind::parse},
    };
    for (const auto& c : cases) {
        auto opened = open_sealed(key, c.bytes);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.error().kind, c.kind) << c.what << ": " << opened.error().message;
    }
}

TEST(SealedMap, EveryFlippedBitIsCaught) {
    SecretKey key = SecretKey::generate();
    std::string sealed = seal_map(key, {{"coin", 1500}});
    // Walks the whole file, so the magic, version, nonce, cipher text and tag are each covered.
    // Only failure is asserted, since the kind depends on which part the bit falls in.
    for (std::size_t byte = 0; byte < sealed.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string tampered = sealed;
            tampered[byte] = static_cast<char>(tampered[byte] ^ (1 << bit));
            EXPECT_FALSE(open_sealed(key, tampered).ok()) << "byte " << byte << " bit " << bit;
        }
    }
}

TEST(StoreFramedMap, OpensOnlyItsOwnFraming) {
    const std::string framed = frame_for_store(profile_like());
    auto opened = open_store_framed(framed);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(*opened, profile_like());
    SecretKey key = SecretKey::generate();
    // Each input fails at a different point: the sealed map has version 1 instead of 0x80, "TVKM"
    // lacks the version byte, the shortened frame passes the header check and fails in the CBOR
    // decoding, and the empty string fails the size check.
    for (const std::string& other : {seal_map(key, profile_like()), std::string("TVKM"),
                                     framed.substr(0, framed.size() - 1), std::string()}) {
        EXPECT_FALSE(open_store_framed(other).ok());
    }
}

class SecureMapFilesTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return temp.file(name); }
    // The order of these members matters: files is built from temp.path() and keeps a reference to
    // log, so both must be constructed before it and destroyed after it.
    TempFolder temp;
    MemoryLog log;
    SecureMapFiles files{DataFolder(temp.path()), log};
};

TEST_F(SecureMapFilesTest, SavesAndLoadsTheMap) {
    EXPECT_EQ(files.load("user_a.bin").error().kind, ErrorKind::not_found);
    EXPECT_FALSE(files.exists("user_a.bin"));
    ASSERT_TRUE(files.save("user_a.bin", profile_like()).ok());
    EXPECT_TRUE(files.exists("user_a.bin"));
    auto loaded = files.load("user_a.bin");
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(*loaded, profile_like());
    ASSERT_TRUE(files.remove("user_a.bin").ok());
    EXPECT_FALSE(files.exists("user_a.bin"));
    // Loading an absent file is an ordinary outcome and must not leave a log line either.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(SecureMapFilesTest, AFileThatCantBeReadIsKeptAsideAndLogged) {
    ASSERT_TRUE(files.save("user_a.bin", profile_like()).ok());
    auto good = read_file(file("user_a.bin"), 1 << 20).value_or("");
    std::string tampered = good;
    // Flips one bit and keeps the length. A sealed file has at least 45 bytes, so its middle lies
    // beyond the five header bytes and the change gets past the magic and version checks.
    tampered[good.size() / 2] ^= 1;
    SecretKey other = SecretKey::generate();
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"zero-length", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"tampered", tampered},
        {"foreign key", seal_map(other, profile_like())},
        {"not ours at all", "[Save]\nuid=1\n"},
        // The browser's working copy, which its store seals: never taken as sealed here.
        {"framed for the browser's store", frame_for_store(profile_like())},
        {"larger than the limit", std::string(SecureMapFiles::k_max_file_bytes + 1, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's file, so what is found under this name below comes from this
        // case.
        std::filesystem::remove(file("user_a.bin.bad"));
        ASSERT_TRUE(write_file_atomic(file("user_a.bin"), c.bytes).ok());
        log.lines.clear();
        auto loaded = files.load("user_a.bin");
        ASSERT_FALSE(loaded.ok());
        EXPECT_TRUE(loaded.error().kind == ErrorKind::parse ||
                    loaded.error().kind == ErrorKind::auth);
        EXPECT_FALSE(files.exists("user_a.bin"));
        // The limit here is twice k_max_file_bytes, so the oversized case, one byte over the load
        // limit, can still be read back whole.
        EXPECT_EQ(read_file(file("user_a.bin.bad"), 2 << 20).value_or("?"), c.bytes);
        EXPECT_TRUE(log.contains("SAVE: can't read")) << (log.lines.empty() ? "" : log.lines[0]);
        // The next save makes a new file and leaves the bad one alone.
        ASSERT_TRUE(files.save("user_a.bin", {{"coin", 1}}).ok());
        EXPECT_EQ(read_file(file("user_a.bin.bad"), 2 << 20).value_or("?"), c.bytes);
    }
}

TEST_F(SecureMapFilesTest, RefusesNamesOutsideTheFolder) {
    // The path is resolved before anything else in save() and load(), so a refused name neither
    // creates a key nor writes a file.
    EXPECT_EQ(files.save("../escape.bin", {}).error().kind, ErrorKind::invalid);
    EXPECT_EQ(files.load("a/b.bin").error().kind, ErrorKind::invalid);
    EXPECT_FALSE(std::filesystem::exists(temp.path() + "/../escape.bin"));
}

TEST_F(SecureMapFilesTest, KeyIsMadeOnFirstUseOnlyOwnerReadableAndReused) {
    EXPECT_FALSE(file_exists(file("tavrik.key")));
    ASSERT_TRUE(files.save("a.bin", {{"n", 1}}).ok());
    struct stat st {};
    ASSERT_EQ(::stat(file("tavrik.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another run on the same folder reads the same key.
    SecureMapFiles again(DataFolder(temp.path()), log);
    // This object starts with no cached key, so the load succeeds only if the key stored on disk
    // is the one that sealed the file.
    EXPECT_TRUE(again.load("a.bin").ok());
}

TEST_F(SecureMapFilesTest, KeyFileMadeReadableByOthersIsTightened) {
    ASSERT_TRUE(files.save("a.bin", {{"n", 1}}).ok());
    ::chmod(file("tavrik.key").c_str(), 0644);
    // A new object is needed: files already holds the key in memory and would not look at the mode
    // of the key file again.
    SecureMapFiles again(DataFolder(temp.path()), log);
    EXPECT_TRUE(again.load("a.bin").ok());
    struct stat st {};
    ::stat(file("tavrik.key").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(log.contains("SAVE:"));
}

TEST_F(SecureMapFilesTest, DamagedKeyIsKeptAsideAndReplaced) {
    ASSERT_TRUE(files.save("a.bin", {{"n", 1}}).ok());
    // Five bytes can't be a key file, which has exactly 37, so parse_key_file refuses it by size.
    ASSERT_TRUE(write_file_atomic(file("tavrik.key"), "short").ok());
    SecureMapFiles again(DataFolder(temp.path()), log);
    // Sealed under the old key: can't be read, kept aside.
    EXPECT_EQ(again.load("a.bin").error().kind, ErrorKind::auth);
    EXPECT_EQ(read_file(file("tavrik.key.bad"), 100).value_or("?"), "short");
    EXPECT_TRUE(log.contains("key file"));
    ASSERT_TRUE(again.save("a.bin", {{"n", 2}}).ok());
    // A third object has to read the replacement key from disk, which shows that it was stored and
    // not just held in memory by again.
    EXPECT_TRUE(SecureMapFiles(DataFolder(temp.path()), log).load("a.bin").ok());
}

TEST_F(SecureMapFilesTest, ProcessesRacingToMakeTheKeyAgreeOnOne) {
    constexpr int k_writers = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < k_writers; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child builds its own SecureMapFiles after the fork, so it has no cached key and
        // joins the race. It leaves through _exit, which runs no destructors; otherwise it would
        // remove the temporary folder the others are still using.
        if (pid == 0) {
            NullLog quiet;
            SecureMapFiles own(DataFolder(temp.path()), quiet);
            bool saved = own.save("w" + std::to_string(i) + ".bin", {{"i", i}}).ok();
            ::_exit(saved ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Collects every child before the files are read, so all saves are finished by then.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < k_writers; ++i) {
        // The parent has not used files until now, so it picks up the key that won. A child that
        // had sealed under a losing key would show up here as an auth failure.
        auto loaded = files.load("w" + std::to_string(i) + ".bin");
        ASSERT_TRUE(loaded.ok()) << i << ": " << loaded.error().message;
        EXPECT_EQ(*loaded, (MapValue::Map{{"i", i}}));
    }
}

}  // namespace
}  // namespace tavrik::files
