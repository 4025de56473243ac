// The stored tree: what a restart loads is what was served before it, whatever was written,
// and a damaged file loads everything that is not damaged.
#include <gtest/gtest.h>

#include <random>

#include "server/sqlite.h"
#include "server/testing/cloud_fixture.h"
#include "server/testing/store_agreement.h"

namespace tavrik::server::testing {
namespace {

// Checks that what a client is served and what the database gives back after a restart are the
// same tree. One test compares memory and disk under random writes. The fixture's tests write over
// HTTP, then stop and start the cloud on the same data and read it again. The damage test edits
// the database directly while the cloud is down, and the last test asks a running server how
// strictly it commits.
TEST(TreeStore, MemoryAndDiskAgreeAfterThousandsOfRandomWrites) {
    TempFolder folder;
    // A fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(20261224);
    const std::string differs = check_store_agreement(
        folder.path(), [&] { return random(); }, 4000, 40);
    EXPECT_EQ(differs, "");
}

class TreeStoreTest : public CloudFixture {
protected:
    struct Step {
        const char* method;
        const char* path;
        const char* body;
    };

    // A failed ASSERT_EQ leaves only this helper, not the test that called it, so the caller still
    // goes on to its own comparisons.
    void run(const std::vector<Step>& steps) {
        for (const auto& s : steps) {
            auto r = http().request(s.method, target(s.path, admin()), s.body);
            ASSERT_EQ(r.status, 200)
                << s.method << " " << s.path << " " << s.body << ": " << r.body;
        }
    }

    // Reads from the root, so callers pick their own top-level key. The cloud is left running for
    // the next case.
    Json restart_and_read() {
        stop_cloud();
        start_cloud();
        return admin_get("");
    }
};

TEST_F(TreeStoreTest, EveryWriteThroughOrBesideAPlainValueSurvivesARestart) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* after;
    };
    // The sibling cases matter because rows are keyed by path text: "x/a-b" sorts before "x/a/b",
    // while "x/a0" and "x/ab" sort after it. Replacing "x/a" must take the rows under "x/a/" and
    // none of these neighbours.
    const Case cases[] = {
        {"a delete below a plain value leaves it",
         {{"PUT", "x", R"("keep")"}, {"DELETE", "x/y", ""}},
         R"("keep")"},
        {"a null put below a plain value leaves it",
         {{"PUT", "x", R"("keep")"}, {"PUT", "x/y", "null"}},
         R"("keep")"},
        {"an empty object put below a plain value leaves it",
         {{"PUT", "x", R"("keep")"}, {"PUT", "x/y", "{}"}},
         R"("keep")"},
        {"a null patch below a plain value leaves it",
         {{"PUT", "x", R"("keep")"}, {"PATCH", "x", R"({"y/z":null})"}},
         R"("keep")"},
        {"an empty post below a plain value leaves it",
         {{"PUT", "x", R"("keep")"}, {"POST", "x", "{}"}},
         R"("keep")"},
        {"a value below a plain value replaces it",
         {{"PUT", "x", R"("old")"}, {"PUT", "x/y", "1"}},
         R"({"y":1})"},
        {"replacing a node keeps its siblings that share its prefix",
         {{"PUT", "x", R"({"a":{"b":1},"ab":{"c":2},"a-b":3,"a0":4})"}, {"PUT", "x/a", "5"}},
         R"({"a":5,"ab":{"c":2},"a-b":3,"a0":4})"},
        {"deleting a node keeps its siblings that share its prefix",
         {{"PUT", "x", R"({"a":{"b":1},"ab":{"c":2}})"}, {"DELETE", "x/a", ""}},
         R"({"ab":{"c":2}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null at the root empties the tree, so no case sees what the one before it left.
        admin_put("", "null");
        run(c.steps);
        const Json served = admin_get("x");
        EXPECT_EQ(served, Json::parse(c.after));
        // Compared with the served value, not with c.after, so a failure here points at the disk
        // and one above points at memory.
        EXPECT_EQ(restart_and_read()["x"], served);
    }
}

TEST_F(TreeStoreTest, IncrementsStoreOnlyFiniteNumbers) {
    const std::string big = R"({".sv":{"increment":1e308}})";
    // A missing node counts as 0, so the first increment stores 1e308. The second would make
    // 2e308, past the largest double (about 1.8e308), and is refused.
    EXPECT_EQ(http().put(target("n", admin()), big).status, 200);
    auto twice = http().put(target("n", admin()), big);
    EXPECT_EQ(twice.status, 400) << twice.body;
    EXPECT_EQ(admin_get("n"), Json(1e308));

    // 2^64 - 1 is read as unsigned, so adding to it is not a negative number.
    admin_put("u", "18446744073709551615");
    EXPECT_EQ(http().put(target("u", admin()), R"({".sv":{"increment":1}})").status, 200);
    // 2^64 is about 1.845e19. Read as signed, the stored value would be -1 and the sum 0.
    EXPECT_GT(admin_get("u").get<double>(), 1.8e19);
    EXPECT_EQ(restart_and_read()["n"], Json(1e308));
}

TEST_F(TreeStoreTest, DamagedAndOverlappingRowsAreSetAsideAndTheRestLoads) {
    admin_put("good", R"({"a":1,"b":"two"})");
    stop_cloud();
    {
        auto db = Database::open(m_options.data_dir + "/tavrik.db", false);
        ASSERT_TRUE(db.ok()) << db.error().message;
        // In order: a null, which stands for no value; JSON cut off inside a string; a path with
        // dots, which keys may not hold; and a plain value at "zz" that cannot exist together with
        // its child "zz/b".
        ASSERT_TRUE(db->exec("INSERT INTO tree VALUES ('inf', 'null'), ('torn', '{\"a'), "
                             "('bad..path', '1'), ('zz', '1'), ('zz/b', '2')")
                        .ok());
    }
    start_cloud();
    // Of the overlapping pair the deeper row wins, so "zz" loads as an object holding b.
    EXPECT_EQ(admin_get(""), Json::parse(R"({"good":{"a":1,"b":"two"},"zz":{"b":2}})"));
    stop_cloud();
    auto db = Database::open(m_options.data_dir + "/tavrik.db", false);
    ASSERT_TRUE(db.ok());
    auto aside = db->prepare("SELECT path FROM tree_set_aside ORDER BY path");
    ASSERT_TRUE(aside.ok());
    std::vector<std::string> paths;
    while (aside->step()) paths.push_back(aside->column_text(0));
    EXPECT_EQ(paths, (std::vector<std::string>{"bad..path", "inf", "torn", "zz"}));
    start_cloud();  // and the next start finds nothing to set aside
    EXPECT_EQ(admin_get("zz"), Json::parse(R"({"b":2})"));
}

// An acknowledged write must survive a power cut, not only a crash of the cloud: every commit
// reaches the disk before its answer, unless the operator said otherwise.
TEST(TreeStoreDurability, TheTreesDatabaseCommitsEachWriteToTheDisk) {
    TempFolder folder;
    Options options;
    options.data_dir = folder.path() + "/cloud";
    Server server(options);
    ASSERT_TRUE(server.start().ok());
    // SQLite keeps this setting per connection, not in the file, so a second connection could not
    // show what the server uses.
    EXPECT_EQ(server.storage_synchronous(), 2) << "PRAGMA synchronous should be FULL (2)";
    server.stop();
    options.full_sync = false;  // --no-full-sync
    Server relaxed(options);
    ASSERT_TRUE(relaxed.start().ok());
    EXPECT_EQ(relaxed.storage_synchronous(), 1) << "NORMAL (1) when asked for";
}

}  // namespace
}  // namespace tavrik::server::testing
