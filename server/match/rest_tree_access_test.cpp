// The REST door to the tree against a real cloud on loopback: conditions, queries, watches,
// refusals, and a client that stops with requests in flight.
#include "server/match/rest_tree_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "server/match/sync_tree.h"
#include "server/testing/cloud_fixture.h"

namespace tavrik::server::match {
namespace {

// Runs the REST door against the fixture's cloud, mostly through SyncTree, which turns the door's
// callbacks into returned results. The tests follow tags from reads into conditional writes, check
// that refusals come back as the right error kind, and use the door directly where callbacks
// matter: queries, watches and stopping the client. The door and tree act with the administrator
// token; one test builds a second door for an ordinary user.
class RestTreeAccessTest : public server::testing::CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before port() and admin() are used.
        if (HasFatalFailure()) return;
        auto made = HttpClient::create("http://127.0.0.1:" + std::to_string(port()));
        ASSERT_TRUE(made.ok()) << made.error().message;
        client = std::move(made.value());
        const std::string token = admin();
        door = make_rest_tree_access(*client, [token] { return token; });
        tree = std::make_unique<SyncTree>(*door);
    }
    void TearDown() override {
        // Taken down in reverse order of use: the tree refers to the door and the door to the
        // client. The client stops while the cloud is still up, and is null if SetUp returned
        // early.
        tree.reset();
        door.reset();
        if (client) client->stop();
        CloudFixture::TearDown();
    }

    std::unique_ptr<HttpClient> client;
    std::unique_ptr<TreeAccess> door;
    std::unique_ptr<SyncTree> tree;
};

TEST_F(RestTreeAccessTest, ConditionalWritesApplyOnlyOnTheirTag) {
    // A missing node reads as null but still has a tag, which can serve as a condition that it is
    // still missing.
    auto missing = tree->get({"a", "b"});
    ASSERT_TRUE(missing.ok()) << missing.error().message;
    EXPECT_TRUE(missing->value.is_null());
    EXPECT_FALSE(missing->etag.empty());

    auto made = tree->create({"a", "b"}, Json{{"n", 1}});
    ASSERT_TRUE(made.ok());
    EXPECT_TRUE(made->applied);
    auto again = tree->create({"a", "b"}, Json{{"n", 2}});
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->applied) << "create never replaces";
    EXPECT_EQ(again->current.value, (Json{{"n", 1}}));

    auto now = tree->get({"a", "b"});
    // The tag is from before a/b was created, so the write is refused and the answer shows the
    // node as it stands, with n still 1.
    auto stale = tree->put({"a", "b"}, Json{{"n", 3}}, missing->etag);
    ASSERT_TRUE(stale.ok());
    EXPECT_FALSE(stale->applied);
    EXPECT_EQ(stale->current.value, (Json{{"n", 1}}));
    EXPECT_EQ(stale->current.etag, now->etag);
    // The key "b/n" reaches below the patched node: n becomes 4 inside b while c is added beside
    // it. This also changes a/b, which makes now->etag stale for the remove below.
    auto fresh = tree->patch({"a"}, Json{{"b/n", 4}, {"c", "x"}}, tree->get({"a"})->etag);
    ASSERT_TRUE(fresh.ok());
    EXPECT_TRUE(fresh->applied);
    EXPECT_EQ(tree->get({"a"})->value, (Json{{"b", {{"n", 4}}}, {"c", "x"}}));
    EXPECT_EQ(fresh->current.etag, tree->get({"a"})->etag) << "a write answers the node's new tag";
    auto gone = tree->remove({"a", "b"}, now->etag);
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone->applied);
    // Without a tag the same remove goes through.
    ASSERT_TRUE(tree->remove({"a", "b"}).ok());
    EXPECT_TRUE(tree->get({"a", "b"})->value.is_null());
}

TEST_F(RestTreeAccessTest, AWriteConditionedOnOtherNodesIsMadeWhollyOrNotAtAll) {
    ASSERT_TRUE(tree->put({"q", "x"}, 1).ok());
    ASSERT_TRUE(tree->put({"r", "y"}, 2).ok());
    const std::string qx = tree->get({"q", "x"})->etag;
    const std::string ry = tree->get({"r", "y"})->etag;
    // Used below as the condition that m/n does not exist yet.
    const std::string absent = tree->get({"m", "n"})->etag;

    // The empty base is the root, so the update keys are whole paths. r/y is only checked and not
    // written, which is why its tag still holds in the loop below.
    auto made = tree->patch_if({}, Json{{"q/x", 10}, {"s/z", 3}, {"m/n", 1}},
                               {{{"q", "x"}, qx}, {{"r", "y"}, ry}, {{"m", "n"}, absent}});
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_TRUE(made->applied);
    EXPECT_EQ(made->current.etag, tree->get({"q", "x"})->etag)
        << "the answer carries the first node's new tag";
    EXPECT_EQ(tree->get({"s", "z"})->value, 3);

    // Each condition alone holds the write back, the node not first included.
    for (const auto& conditions :
         std::vector<std::vector<WriteCondition>>{{{{"q", "x"}, qx}},
                                                  {{{"r", "y"}, ry}, {{"q", "x"}, qx}},
                                                  {{{"r", "y"}, ry}, {{"m", "n"}, absent}}}) {
        // The write above set q/x to 10 and m/n to 1, so the tags `qx` and `absent` are both
        // stale. In the second and third sets r/y still matches, and it is the second condition
        // that must refuse the write.
        auto held = tree->patch_if({}, Json{{"s/z", 4}, {"t", 1}}, conditions);
        ASSERT_TRUE(held.ok());
        EXPECT_FALSE(held->applied);
        EXPECT_FALSE(held->current.value.is_null()) << "the node whose tag differed";
    }
    // s/z keeps the 3 from the first write and t was never made, so no part of a refused patch was
    // applied.
    EXPECT_EQ(tree->get({"s", "z"})->value, 3);
    EXPECT_TRUE(tree->get({"t"})->value.is_null());
}

TEST_F(RestTreeAccessTest, QueriesAndRefusalsKeepTheirMeaning) {
    admin_put("q", R"({"k1":{"t":30},"k2":{"t":10},"k3":{"t":20}})");
    Query by_t;
    by_t.order = Query::Order::child;
    by_t.child = {"t"};
    // Starting at 15 leaves out k2 with 10; of k3 with 20 and k1 with 30, the limit of one keeps
    // the lower, k3.
    by_t.start_at = Json(15);
    by_t.limit_first = 1;
    auto found = await<Result<Json>>([&](auto done) { door->query({"q"}, by_t, std::move(done)); });
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found.value(), (Json{{"k3", {{"t", 20}}}}));

    // The dot makes "a.b" a key the tree refuses. The refusal comes as an error, unlike a failed
    // condition, which is a result with `applied` false.
    auto bad = tree->put({"q", "k1"}, Json{{"a.b", 1}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ErrorKind::invalid);

    auto user = sign_up();
    // Shares the client but sends the user's ID token, so the refusal comes from who is asking and
    // not from the connection.
    auto as_user = make_rest_tree_access(*client, [t = user.id_token] { return t; });
    SyncTree user_tree(*as_user);
    auto denied = user_tree.get({"q"});
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error().kind, ErrorKind::auth);
}

TEST_F(RestTreeAccessTest, WatchDeliversTheNodeThenItsChangesUntilCancelled) {
    admin_put("w", R"({"x":1})");
    // Guards both event lists, since the watch callbacks run while the test thread waits.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TreeEvent> events;
    auto watch = door->watch({"w"}, [&](const TreeEvent& ev) {
        std::lock_guard lock(mutex);
        events.push_back(ev);
        changed.notify_all();
    });
    auto wait_for = [&](std::size_t n) {
        std::unique_lock lock(mutex);
        // The predicate looks at the count, so an event that came before the wait began is not
        // missed; five seconds bounds a failing run.
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= n; });
    };
    ASSERT_TRUE(wait_for(1));
    ASSERT_TRUE(tree->put({"w", "y"}, Json(2)).ok());
    ASSERT_TRUE(wait_for(2));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(events[0].event, "put");
        EXPECT_EQ(events[0].path, "/");
        EXPECT_EQ(events[0].data, (Json{{"x", 1}}));
        // Paths are relative to the watched node: the write to w/y arrives as "/y", and the first
        // event, the whole node, as "/".
        EXPECT_EQ(events[1].path, "/y");
        EXPECT_EQ(events[1].data, Json(2));
    }
    watch->cancel();
    ASSERT_TRUE(tree->put({"w", "z"}, Json(3)).ok());
    // The cloud sent the write's event to every watch before it answered the write; a watch
    // opened after the answer sees the write in its first event, which the cloud sends later
    // still. Once that one is here, an event for the cancelled watch would have come too.
    std::vector<TreeEvent> later;
    auto after = door->watch({"w"}, [&](const TreeEvent& ev) {
        std::lock_guard lock(mutex);
        later.push_back(ev);
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return !later.empty(); }));
        EXPECT_EQ(later[0].data, (Json{{"x", 1}, {"y", 2}, {"z", 3}}));
        // Two events are the first state and the write of y; a third would be the write of z.
        EXPECT_EQ(events.size(), 2u) << "an event reached the watch after it was cancelled";
    }
    after->cancel();
}

TEST_F(RestTreeAccessTest, StoppingTheClientAnswersEveryRequestOnce) {
    std::atomic<int> answered{0};
    std::atomic<int> twice{0};
    constexpr int k_requests = 200;
    for (int i = 0; i < k_requests; ++i) {
        // One flag for each request, shared with its callback, so that a second answer to the same
        // request is told apart from the answers to others.
        auto once = std::make_shared<std::atomic<bool>>(false);
        door->get({"s", std::to_string(i)}, [&, once](Result<NodeValue>) {
            if (once->exchange(true)) ++twice;
            ++answered;
        });
    }
    client->stop();
    // Read right after stop() with no wait, so stop() must not return before the callbacks have
    // run. A real reply and an error both count as the answer.
    EXPECT_EQ(answered.load(), k_requests);
    EXPECT_EQ(twice.load(), 0);
    // A request made after the stop must fail at once with an error; if it went unanswered, this
    // blocking get would hang.
    auto after = tree->get({"s"});
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error().kind, ErrorKind::network);
}

}  // namespace
}  // namespace tavrik::server::match
