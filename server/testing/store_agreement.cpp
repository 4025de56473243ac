// The memory-against-disk check shared by the tree test and the fuzz target.
#include "server/testing/store_agreement.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/clock.h"
#include "server/journal.h"
#include "server/tree_service.h"

namespace tavrik::server::testing {

namespace {

// One open store: journal and tree service on the file.
struct Store {
    std::unique_ptr<Journal> journal;
    std::unique_ptr<TreeService> tree;
};

// Returns "" on success, else the step that failed. The tree is loaded before the journal starts.
// The failure callback holds the bare TreeService address, so the service must live as long as the
// journal can call it.
std::string open_store(const std::string& file, const core::Clock& clock, Store& out) {
    auto journal = Journal::open(file, false);
    if (!journal.ok()) return "open: " + journal.error().message;
    out.journal = std::move(journal.value());
    out.tree = std::make_unique<TreeService>(Rules(), *out.journal, clock);
    if (auto st = out.tree->load(); !st.ok()) return "load: " + st.error().message;
    TreeService* tree = out.tree.get();
    out.journal->start([tree] { tree->on_storage_failure(); });
    return {};
}

// Waits for completions that may run on the journal's thread.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    // Set by the caller before the write is issued, since the completion may run at once.
    std::size_t pending = 0;
    std::string failure;

    void finished(const std::string& why) {
        std::lock_guard lock(mutex);
        // The first failure is kept; later ones do not replace it.
        if (!why.empty() && failure.empty()) failure = why;
        --pending;
        // Notified under the lock, so the waiting thread cannot return and destroy this Waiter
        // while it is still in use here.
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return pending == 0; });
    }
};

std::string root_of(TreeService& tree) {
    Caller admin;
    admin.admin = true;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::string body;
    tree.read(admin, ReadRequest{}, [&](ReadResult r) {
        std::lock_guard lock(mutex);
        body = r.status == 200 ? r.body : "read failed: " + r.error;
        done = true;
        cv.notify_all();
    });
    // Locked only after read() has returned: a callback that runs inside read() on this same
    // thread takes the mutex too and would otherwise deadlock.
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    return body;
}

class Writer {
public:
    // Keeps a reference, so the function must outlive the Writer.
    explicit Writer(const std::function<std::uint32_t()>& next) : m_next(next) {}

    WriteRequest request() {
        WriteRequest w;
        // Of eight kinds, 0 to 3 set a value, 4 and 5 update, 6 pushes, and 7 sets null, which is
        // a delete.
        const std::uint32_t kind = pick(8);
        w.kind = kind < 4   ? WriteRequest::set
                 : kind < 6 ? WriteRequest::update
                 : kind < 7 ? WriteRequest::push
                            : WriteRequest::set;
        // One write in eight or so goes to the root; the others go one to three keys deep.
        w.path = path(pick(8) == 0 ? 0 : 1 + pick(3));
        if (w.kind == WriteRequest::update) {
            w.data = Json::object();
            const std::uint32_t n = pick(3);
            // The bound is inclusive, so n from 0 to 2 means one to three entries, or fewer when a
            // key comes up twice.
            for (std::uint32_t i = 0; i <= n; ++i) {
                Path rel = path(1 + pick(2));
                std::string key;
                // Keys "a" and "b" become "a/b", so one update can reach two levels down, and its
                // entries can overlap, as "a" and "a/b" do.
                for (const auto& k : rel) key += (key.empty() ? "" : "/") + k;
                w.data[key] = value(2);
            }
        } else {
            w.data = kind == 7 ? Json() : value(3);
        }
        return w;
    }

private:
    std::uint32_t pick(std::uint32_t n) { return m_next() % n; }

    Path path(std::uint32_t depth) {
        // With so few keys, writes often land on, above or below what earlier ones left.
        static constexpr const char* k_keys[] = {"a", "b", "ab", "a-b", "0", "10"};
        Path p;
        for (std::uint32_t i = 0; i < depth; ++i) p.push_back(k_keys[pick(6)]);
        return p;
    }

    Json value(int depth) {
        // At depth above 0, picks 6 to 8 build an object; at depth 0 only the six leaf cases can
        // come up, which ends the recursion.
        switch (pick(depth > 0 ? 9 : 6)) {
            case 0:
                return Json();
            case 1:
                return Json::object();
            case 2:
                return Json(static_cast<int>(pick(100)));
            case 3:
                return Json("s" + std::to_string(pick(10)));
            case 4:
                // A pick of 3 gives {".sv":{"increment":3}}, whose outcome depends on the number
                // already stored.
                return Json{{".sv", {{"increment", static_cast<int>(pick(5))}}}};
            case 5:
                return Json(pick(2) == 0);
            default: {
                Json obj = Json::object();
                const std::uint32_t n = pick(3);
                for (std::uint32_t i = 0; i <= n; ++i) obj[path(1)[0]] = value(depth - 1);
                return obj;
            }
        }
    }

    const std::function<std::uint32_t()>& m_next;
};

}  // namespace

std::string check_store_agreement(const std::string& folder,
                                  const std::function<std::uint32_t()>& next, std::size_t ops,
                                  std::size_t restart_every) {
    const std::string file = folder + "/agreement.db";
    core::FakeClock clock(1'700'000'000'000);
    Caller admin;
    admin.admin = true;
    Writer writer(next);
    Store store;
    if (auto why = open_store(file, clock, store); !why.empty()) return why;
    for (std::size_t i = 1; i <= ops; ++i) {
        Waiter waiter;
        waiter.pending = 1;
        WriteRequest request = writer.request();
        // Dumped now because the request is moved away by the write.
        const std::string shown = request.data.dump();
        store.tree->write(admin, std::move(request), [&waiter](WriteResult r) {
            // A 400 is a fair answer to a random write; memory and disk must still agree after it.
            waiter.finished(r.status == 200 || r.status == 400 ? "" : "write: " + r.error);
        });
        // Writes go one at a time, and the callback's reference to the local waiter stays valid
        // until it has run.
        waiter.wait();
        if (!waiter.failure.empty()) return waiter.failure + " at write " + std::to_string(i);
        clock.advance_ms(1);
        // With 120 writes and a restart every 50, the check runs after writes 50, 100 and 120.
        // restart_every must not be 0.
        if (i % restart_every != 0 && i != ops) continue;
        // Read while the old store is still up; after the restart only what the file held can be
        // seen.
        const std::string served = root_of(*store.tree);
        store.journal->stop();
        store = Store{};
        if (auto why = open_store(file, clock, store); !why.empty()) return why;
        const std::string stored = root_of(*store.tree);
        // The serialized texts are compared, so a different order of keys counts as a difference
        // too. The message shows the latest write, though the cause may be an earlier one since
        // the last restart.
        if (served != stored) {
            return "after write " + std::to_string(i) + " (" + shown + ") memory held " + served +
                   " but the restart loaded " + stored;
        }
    }
    store.journal->stop();
    return {};
}

}  // namespace tavrik::server::testing
