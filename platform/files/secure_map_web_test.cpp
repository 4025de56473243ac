// The secure map files in a build without the cipher (the browser's, aead_web.cpp, compiled
// here on the desktop): the map is framed for the page's store, which persists it only
// encrypted (web_store.js), no key file is made, and a file in the desktop's sealed format is
// "can't be read" there, kept aside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/debug_log.h"
#include "platform/files/file_io.h"
#include "platform/files/secure_map.h"
#include "platform/files/temp_folder.h"

namespace tavrik::files {
namespace {

TEST(SecureMapWithoutCipher, SavesFramedForTheStoreWithNoKeyFile) {
    TempFolder dir;
    auto folder = DataFolder::open(dir.path());
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    NullLog log;
    SecureMapFiles files(*folder, log);
    const MapValue::Map map = {{"nickname", "Ana"}, {"coin", 1500}};

    EXPECT_EQ(files.load("user_local.bin").error().kind, ErrorKind::not_found);
    ASSERT_TRUE(files.save("user_local.bin", map).ok());
    EXPECT_EQ(dir.names(), std::vector<std::string>{"user_local.bin"});
    const auto bytes = read_file(dir.file("user_local.bin"), 1 << 20).value_or("");
    EXPECT_EQ(bytes.substr(0, 5), std::string("TVKM") + static_cast<char>(k_store_sealed_version));
    auto loaded = files.load("user_local.bin");
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(*loaded, map);

    // The desktop's sealed format cannot be opened without its cipher: kept aside, not lost.
    ASSERT_TRUE(write_file_atomic(dir.file("game_local.bin"),
                                  std::string("TVKM\x01") + std::string(60, 'x'))
                    .ok());
    auto other = files.load("game_local.bin");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().kind, ErrorKind::parse);
    EXPECT_TRUE(file_exists(dir.file("game_local.bin.bad")));
}

TEST(SecureMapWithoutCipher, KeysStillComeFromTheSecureRandomSource) {
    // Two keys made one after the other differ (a stand-in that returned zeros would not).
    const SecretKey a = SecretKey::generate(), b = SecretKey::generate();
    EXPECT_NE(std::string(reinterpret_cast<const char*>(a.data()), SecretKey::k_size),
              std::string(reinterpret_cast<const char*>(b.data()), SecretKey::k_size));
}

}  // namespace
}  // namespace tavrik::files
