// The journal with the tree in process: a commit that fails refuses every write in it and
// puts the tree back to what is stored, so no failed write is ever read or reported done.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "server/journal.h"
#include "server/testing/cloud_fixture.h"
#include "server/tree_service.h"

namespace tavrik::server {
namespace {

class JournalFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Journal::open(m_folder.path() + "/tree.db", false);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        m_journal = std::move(opened.value());
        auto rules = Rules::parse_text(R"({"rules":{}})");
        ASSERT_TRUE(rules.ok());
        m_tree = std::make_unique<TreeService>(std::move(rules.value()), *m_journal, m_clock);
        ASSERT_TRUE(m_tree->load().ok());
        m_journal->start([this] { m_tree->on_storage_failure(); });
        m_admin.admin = true;
    }

    void TearDown() override { m_journal->stop(); }

    WriteResult put(const Path& path, Json value) {
        std::promise<WriteResult> done;
        WriteRequest req;
        req.path = path;
        req.data = std::move(value);
        m_tree->write(m_admin, req, [&](WriteResult r) { done.set_value(std::move(r)); });
        return done.get_future().get();
    }

    std::string get(const Path& path) {
        std::promise<std::string> done;
        ReadRequest req;
        req.path = path;
        m_tree->read(m_admin, req, [&](ReadResult r) { done.set_value(r.body); });
        return done.get_future().get();
    }

    // Holds the journal's writer inside the transaction of one job until release(), so
    // more can queue behind it; the job then commits, or fails with `status`.
    class HeldWriter {
    public:
        HeldWriter(Journal& journal, Status status = Ok{},
                   std::function<void(bool)> done = nullptr) {
            journal.append(JournalJob{{},
                                      [this, status](Database&) -> Status {
                                          std::unique_lock lock(m_mutex);
                                          m_inside = true;
                                          m_cv.notify_all();
                                          m_cv.wait(lock, [&] { return m_released; });
                                          return status;
                                      },
                                      std::move(done)});
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_inside; });
        }
        void release() {
            {
                std::lock_guard lock(m_mutex);
                m_released = true;
            }
            m_cv.notify_all();
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_inside = false, m_released = false;
    };

    testing::TempFolder m_folder;
    core::SystemClock m_clock;
    std::unique_ptr<Journal> m_journal;
    std::unique_ptr<TreeService> m_tree;
    Caller m_admin;
};

TEST_F(JournalFailureTest, AFailedCommitRefusesItsWritesAndRestoresTheTree) {
    ASSERT_EQ(put({"kept"}, 1).status, 200);

    // Hold the writer inside one transaction while a tree write and a failing job queue up
    // behind it: the two then share the next transaction, which fails.
    HeldWriter held(*m_journal);
    std::promise<WriteResult> lost;
    WriteRequest req;
    req.path = {"lost"};
    req.data = 2;
    m_tree->write(m_admin, req, [&](WriteResult r) { lost.set_value(std::move(r)); });
    // The jobs of one commit are told their outcome one after another, so wait for this
    // job's own answer rather than reading a flag once the tree write has been answered.
    std::promise<bool> failing_done;
    m_journal->append(
        JournalJob{{},
                   [](Database&) -> Status { return make_error(ErrorKind::io, "disk full"); },
                   [&](bool ok) { failing_done.set_value(ok); }});
    held.release();

    EXPECT_EQ(lost.get_future().get().status, 500);
    EXPECT_FALSE(failing_done.get_future().get());
    EXPECT_EQ(get({"lost"}), "null");  // memory went back to what is stored
    EXPECT_EQ(get({"kept"}), "1");
    EXPECT_EQ(put({"after"}, 3).status, 200);  // and the journal carries on
    EXPECT_EQ(get({"after"}), "3");
}

// A completion may read the tree (the header allows it), even one refused by a failed
// commit: the refusals run once the tree's lock is let go. (Completions run on the writer
// thread and must not wait for it, so they ask can_read, which takes the tree's lock.)
TEST_F(JournalFailureTest, ARefusedCompletionMayReadTheTree) {
    // The failing job holds the writer inside its transaction while more queue behind it.
    std::promise<bool> failing_done;
    HeldWriter held(*m_journal, make_error(ErrorKind::io, "disk full"),
                    [&](bool ok) { failing_done.set_value(ok); });
    std::promise<std::string> waited, written;
    m_journal->after_durable(
        [&](bool ok) {
            const bool readable = m_tree->can_read(m_admin, {"kept"});
            waited.set_value(std::string(ok ? "ok" : "refused") + (readable ? " readable" : ""));
        },
        false);
    WriteRequest req;
    req.path = {"queued"};
    req.data = 2;
    m_tree->write(m_admin, req, [&](WriteResult r) {
        const bool readable = m_tree->can_read(m_admin, {"queued"});
        written.set_value(std::to_string(r.status) + (readable ? " readable" : ""));
    });
    held.release();

    EXPECT_FALSE(failing_done.get_future().get());
    EXPECT_EQ(waited.get_future().get(), "refused readable");
    EXPECT_EQ(written.get_future().get(), "500 readable");
    EXPECT_EQ(get({"queued"}), "null");
    EXPECT_EQ(put({"after"}, 3).status, 200);
}

// A write that meets a stopped journal is refused and leaves nothing in memory.
TEST_F(JournalFailureTest, AWriteAfterStopIsRefusedAndNotKept) {
    m_journal->stop();
    WriteResult r = put({"late"}, 1);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(get({"late"}), "null");
}

// A read shows what memory holds, which may be a write still on its way to the disk: its
// answer waits until that write is durable, so nothing is shown that a crash could undo.
TEST_F(JournalFailureTest, AReadWaitsForTheWritesItShowsToBeDurable) {
    HeldWriter held(*m_journal);
    std::promise<int> written;
    WriteRequest req;
    req.path = {"pending"};
    req.data = 7;
    m_tree->write(m_admin, req, [&](WriteResult r) { written.set_value(r.status); });
    std::atomic<bool> answered{false};
    std::promise<std::string> shown;
    ReadRequest read;
    read.path = {"pending"};
    m_tree->read(m_admin, read, [&](ReadResult r) {
        answered = true;
        shown.set_value(r.body);
    });
    // The write is in memory but not on disk, so the read has not been answered.
    EXPECT_FALSE(answered.load());
    held.release();
    EXPECT_EQ(written.get_future().get(), 200);
    EXPECT_EQ(shown.get_future().get(), "7");
}

// A read waits for the writes queued before it, never for those queued after: a waiter the
// writer takes ahead of every job of its next batch is answered before that batch commits.
TEST_F(JournalFailureTest, AReadDoesNotWaitForWritesQueuedAfterIt) {
    HeldWriter held(*m_journal);  // one commit under way
    std::promise<std::uint64_t> commits_when_answered;
    m_journal->after_durable(
        [&](bool ok) {
            EXPECT_TRUE(ok);
            commits_when_answered.set_value(m_journal->commits());
        },
        /*inline_ok=*/false);
    std::promise<bool> later;
    m_journal->append(JournalJob{
        {{RowOp::put_leaf, "later", "1"}}, nullptr, [&](bool ok) { later.set_value(ok); }});
    const std::uint64_t before = m_journal->commits();
    held.release();
    // Answered once the held commit was on disk, before the later write's own commit.
    EXPECT_EQ(commits_when_answered.get_future().get(), before + 1);
    EXPECT_TRUE(later.get_future().get());
    EXPECT_EQ(m_journal->commits(), before + 2);
}

}  // namespace
}  // namespace tavrik::server
