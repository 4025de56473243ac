// The sync floor's VFS: every commit waits out the floor, and what it stores is what the
// default VFS reads back, so a benchmark on a slow disk measures the same cloud.
#include "server/sync_floor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "server/sqlite.h"
#include "server/testing/cloud_fixture.h"

namespace tavrik::server {
namespace {

TEST(SyncFloor, EveryCommitWaitsOutTheFloorAndStoresWhatIsReadBackWithoutIt) {
    testing::TempFolder folder;
    const std::string file = folder.path() + "/floor.db";
    constexpr int k_floor_ms = 40;
    {
        auto db = Database::open(file, /*full_sync=*/true, k_floor_ms);
        ASSERT_TRUE(db.ok()) << db.error().message;
        ASSERT_TRUE(db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)").ok());
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(db->exec("BEGIN").ok());
            for (int i = 0; i < 100; ++i) {
                auto insert = db->prepare("INSERT INTO t (k, v) VALUES (?1, ?2)");
                ASSERT_TRUE(insert.ok());
                ASSERT_TRUE(insert->bind(1, std::int64_t{round * 100 + i})
                                .bind(2, "value " + std::to_string(round * 100 + i))
                                .run()
                                .ok());
            }
            ASSERT_TRUE(db->exec("COMMIT").ok());
            // A commit in WAL mode with full syncs syncs the log at least once.
            EXPECT_GE(std::chrono::steady_clock::now() - start,
                      std::chrono::milliseconds(k_floor_ms))
                << "commit " << round;
        }
    }
    EXPECT_STRNE(sync_floor_vfs(k_floor_ms), "");
    EXPECT_EQ(sync_floor_vfs(0), nullptr);
    auto plain = Database::open(file, true);
    ASSERT_TRUE(plain.ok());
    auto rows = plain->prepare("SELECT COUNT(*), MAX(v) FROM t");
    ASSERT_TRUE(rows.ok());
    ASSERT_TRUE(rows->step());
    EXPECT_EQ(rows->column_int(0), 300);
    EXPECT_EQ(rows->column_text(1), "value 99");
}

}  // namespace
}  // namespace tavrik::server
