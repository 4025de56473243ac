// The secure map files in a build without the cipher (the browser's stand-in, aead_web.cpp,
// compiled here on the desktop): a save is refused and nothing reaches the folder, neither the
// map in clear nor a key; loading an absent file is still "not found".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/debug_log.h"
#include "platform/files/secure_map.h"
#include "platform/files/temp_folder.h"

namespace tavrik::files {
namespace {

TEST(SecureMapWithoutCipher, RefusesToSaveAndWritesNothing) {
    TempFolder dir;
    auto folder = DataFolder::open(dir.path());
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    NullLog log;
    SecureMapFiles files(*folder, log);
    const MapValue::Map map = {{"nickname", "Ana"}, {"coin", 1500}};

    const Status saved = files.save("user_local.bin", map);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind, ErrorKind::io);
    EXPECT_FALSE(files.exists("user_local.bin"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{});

    auto loaded = files.load("user_local.bin");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind, ErrorKind::not_found);
}

TEST(SecureMapWithoutCipher, KeysStillComeFromTheSecureRandomSource) {
    // Two keys made one after the other differ (a stand-in that returned zeros would not).
    const SecretKey a = SecretKey::generate(), b = SecretKey::generate();
    EXPECT_NE(std::string(reinterpret_cast<const char*>(a.data()), SecretKey::k_size),
              std::string(reinterpret_cast<const char*>(b.data()), SecretKey::k_size));
}

}  // namespace
}  // namespace tavrik::files
