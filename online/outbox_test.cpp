// The outbox over a fake cloud: writes made while the cloud is away reach it when it answers
// again, in order, once; they survive a restart; they go only as their own user; a refusal
// drops a write for good; reads see what still waits; keyed POSTs are tried again with their
// key; analytics events wait for the collector.
#include "online/outbox.h"

#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "net/fake_cloud_client.h"
#include "net/kinds.h"
#include "net/testing/recording_sink.h"
#include "platform/files/debug_log.h"
#include "platform/files/temp_folder.h"

namespace tavrik::online {
namespace {

using nlohmann::json;

// The fake cloud outlives the device; each start of the device is a new outbox over the same
// folder, and the cloud's results go to whichever outbox is current.
struct Forward final : engine::AsyncSink {
    // A result that arrives while no outbox is current is dropped, as happens between the two
    // halves of restart().
    void post(engine::AsyncResult r) override {
        if (to) to->post(std::move(r));
    }
    // Not owned. restart() clears it before the outbox it points to is destroyed.
    engine::AsyncSink* to = nullptr;
};

constexpr char k_node[] = "games/1_4/uid-a-1/p1";
constexpr char k_collect[] = "http://cloud.test/mp/collect";

// One device with one cloud. start() builds the store and the outbox, and restart() replaces both
// while the folder, the clock and the cloud carry on, so whatever a new outbox knows of earlier
// writes it has read from disk.
struct OutboxTest : ::testing::Test {
    OutboxTest() : cloud(forward) {
        // Signed in before the first start: no test calls set_owner, so each write is made for the
        // client's signed-in user.
        cloud.set_signed_in("uid-a");
        start();
    }
    void start() {
        out.clear();
        files = std::make_unique<files::SecureMapFiles>(files::DataFolder(folder.path()), file_log);
        OutboxOptions options;
        options.analytics_url = k_collect;
        options.app_instance_id = "install-1";
        options.log = [this](const std::string& line) { lines.push_back(line); };
        outbox = std::make_unique<Outbox>(out, files.get(), clock, options);
        outbox->attach(cloud);
        // The cloud was built over `forward`, so this is what brings its results to the new
        // outbox, as attach() requires.
        forward.to = outbox.get();
    }
    // A restart: the outbox goes without a word, a new one reads the same folder.
    void restart() {
        // Cut off first, so that no result can reach the outbox while it is being destroyed.
        forward.to = nullptr;
        // Destroyed before start() replaces the store, because the outbox holds a plain pointer to
        // it.
        outbox.reset();
        start();
    }
    // Frames of 100 ms.
    void pump(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            // The clock moves before the pump, so a retry falling due in this frame is seen as
            // due. Back-off runs on this clock alone: pump(50) covers 5 s without any real
            // waiting.
            clock.advance_ms(100);
            outbox->pump();
        }
    }
    // Empty until the caller's k_db_write has come out, which lets a test tell a write that still
    // waits from one that was refused.
    std::optional<engine::AsyncResult> answer(net::RequestId id) const {
        return out.for_request(net::k_db_write, id);
    }
    std::string progress() const {
        // A node the cloud does not have reads as "null", which parses but is no object and so
        // gives "" here.
        const json node = json::parse(cloud.node(k_node));
        return node.is_object() ? node.value("progress", "") : "";
    }
    static std::string side(const std::string& progress) {
        return json{{"uid", "uid-a"}, {"progress", progress}}.dump();
    }

    files::TempFolder folder;
    files::MemoryLog file_log;
    std::unique_ptr<files::SecureMapFiles> files;
    core::FakeClock clock{1'700'000'000'000};
    net::testing::RecordingSink out;
    Forward forward;
    net::FakeCloudClient cloud;
    // Declared after the clock, the store and the sink, which must all outlive it: members are
    // destroyed in reverse order.
    std::unique_ptr<Outbox> outbox;
    std::vector<std::string> lines;
};

TEST_F(OutboxTest, AGuessWrittenWhileTheCloudIsAwayReachesItWhenItAnswersAgain) {
    cloud.set_offline(true);
    const auto first = outbox->write_node(k_node, side("0,1,2,3"));
    pump(5);
    const auto second = outbox->write_node(k_node, side("0,1,2,3:3,2,1,0"));
    const auto third = outbox->write_node(k_node, side("0,1,2,3:3,2,1,0:1,1,2,2"));
    pump(50);
    EXPECT_FALSE(answer(first)) << "a write the cloud never took is not reported done";
    EXPECT_FALSE(outbox->reachable());
    // One message for 55 frames of outage: the link is reported when it changes, not for each
    // failed try.
    EXPECT_EQ(out.of_kind(k_cloud_link).size(), 1u);

    cloud.set_offline(false);
    pump(100);
    // Superseded writes are answered too: the entry that replaced them carries their ids along
    // with its own.
    for (auto id : {first, second, third}) {
        ASSERT_TRUE(answer(id)) << id;
        EXPECT_TRUE(answer(id)->ok) << id;
    }
    EXPECT_EQ(progress(), "0,1,2,3:3,2,1,0:1,1,2,2");
    EXPECT_TRUE(outbox->reachable());
    EXPECT_EQ(outbox->pending("uid-a"), 0u);
    // Replacements of one node that waited went as one, the newest.
    ASSERT_EQ(cloud.writes().size(), 1u);
    EXPECT_EQ(json::parse(cloud.writes()[0].json)["progress"], "0,1,2,3:3,2,1,0:1,1,2,2");
}

TEST_F(OutboxTest, WritesGoInTheOrderTheyWereMade) {
    cloud.set_offline(true);
    // The coin goes 1500, 1200, 900, 800 through a parent, its child, the parent again and a patch
    // of the child. The end value is 800 only if the patch lands last.
    outbox->write_node("users/uid-a", R"({"profile":{"coin":1500},"match":""})");
    outbox->write_node("users/uid-a/profile", R"({"coin":1200})");
    outbox->write_node("users/uid-a", R"({"profile":{"coin":900},"match":""})");
    outbox->update_node("users/uid-a/profile", R"({"coin":800})");
    pump(10);
    cloud.set_offline(false);
    pump(100);
    // A replacement does not jump over the writes between it and its older twin.
    ASSERT_EQ(cloud.writes().size(), 4u);
    EXPECT_EQ(json::parse(cloud.node("users/uid-a/profile"))["coin"], 800);
}

TEST_F(OutboxTest, AWriteIsStoredBeforeItIsSentAndARestartSendsIt) {
    cloud.set_offline(true);
    outbox->write_node(k_node, side("0,1,2,3"));
    outbox->write_text("games/1_4/uid-a-1/winner", "1_uid-a");
    pump(3);
    restart();
    // Trying a write does not take it out of the queue; only an answer does. The head, already
    // tried in vain, therefore still counts beside the one behind it.
    EXPECT_EQ(outbox->pending("uid-a"), 2u);
    cloud.set_offline(false);
    pump(50);
    EXPECT_EQ(progress(), "0,1,2,3");
    // The text is stored as a JSON string, so the quotes are part of the node's value.
    EXPECT_EQ(cloud.node("games/1_4/uid-a-1/winner"), R"("1_uid-a")");
    // Another restart shows that the removal reached the disk and not just the queue in memory.
    restart();
    EXPECT_EQ(outbox->pending("uid-a"), 0u) << "an acknowledged write is never sent again";
}

TEST_F(OutboxTest, WritesGoOnlyAsTheUserTheyWereMadeFor) {
    cloud.set_offline(true);
    outbox->write_node("users/uid-a/profile", R"({"coin":1800})");
    pump(3);
    // Another account signs in on this device before the cloud answers again.
    cloud.set_signed_in("uid-b");
    cloud.set_offline(false);
    // Made while uid-b is signed in, so it joins uid-b's own queue and is not held up behind the
    // write waiting for uid-a.
    outbox->write_node("users/uid-b/profile", R"({"coin":50})");
    pump(50);
    EXPECT_EQ(cloud.node("users/uid-a"), "null");
    EXPECT_EQ(json::parse(cloud.node("users/uid-b/profile"))["coin"], 50);
    for (const auto& w : cloud.writes()) EXPECT_NE(w.path, "users/uid-a/profile");
    // The other user's write is neither sent nor dropped; it stays until that user is back.
    EXPECT_EQ(outbox->pending("uid-a"), 1u);

    // The new outbox starts under uid-b. The write for uid-a lies in that user's own file and goes
    // out once uid-a is signed in again.
    restart();
    cloud.set_signed_in("uid-a");
    pump(50);
    EXPECT_EQ(json::parse(cloud.node("users/uid-a/profile"))["coin"], 1800);
}

TEST_F(OutboxTest, AWriteTheCloudRefusesIsDroppedForGoodAndTheNextOneGoes) {
    struct Case {
        // Also written as the progress of the second write, so the second round cannot pass on the
        // value left by the first.
        const char* name;
        std::string error;
        int status;
    };
    for (const Case& c : {Case{"rules", "Permission denied", 401}, Case{"bad data", "bad", 400}}) {
        SCOPED_TRACE(c.name);
        lines.clear();
        // Only the next write fails. The one queued behind it meets a working cloud.
        cloud.fail_next(net::k_db_write, c.error, c.status);
        // A different path from the next write; with the same one, the later write could supersede
        // this one before it was ever refused.
        const auto refused = outbox->write_node("games/1_4/gone/p1", side("0,1,2,3"));
        const auto next = outbox->write_node(k_node, side(c.name));
        pump(20);
        ASSERT_TRUE(answer(refused));
        EXPECT_FALSE(answer(refused)->ok);
        EXPECT_EQ(answer(refused)->status, c.status);
        ASSERT_TRUE(answer(next));
        EXPECT_TRUE(answer(next)->ok);
        EXPECT_EQ(progress(), c.name);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("refused"), std::string::npos) << lines[0];
        // A dropped write must be gone from the file too, or it would come back with every start.
        restart();
        EXPECT_EQ(outbox->pending("uid-a"), 0u);
    }
}

TEST_F(OutboxTest, ABusyCloudIsTriedAgainUntilItTakesTheWrite) {
    cloud.fail_next(net::k_db_write, "busy", 503);
    const auto id = outbox->write_node(k_node, side("0,1,2,3"));
    // After 200 ms the first try has failed and the back-off is still running, so the caller must
    // have heard nothing yet.
    pump(2);
    EXPECT_FALSE(answer(id));
    pump(50);
    ASSERT_TRUE(answer(id));
    EXPECT_TRUE(answer(id)->ok);
    EXPECT_EQ(progress(), "0,1,2,3");
}

TEST_F(OutboxTest, ReadsOfAGameThatComeBackWhileWritesWaitShowTheWrites) {
    cloud.set_node("games/1_4/uid-a-1",
                   json{{"p1", {{"uid", "uid-a"}, {"progress", "0,1,2,3"}, {"time", 12}}},
                        {"p2", {{"uid", "uid-b"}, {"progress", ""}}}}
                       .dump());
    cloud.set_node("users/uid-a/profile", R"({"coin":100,"timestamp":5})");
    // The newer side waits: the cloud is busy with it.
    cloud.fail_next(net::k_db_write, "busy", 503);
    outbox->write_node(
        k_node, json{{"uid", "uid-a"}, {"progress", "0,1,2,3:3,2,1,0"}, {"time", 40}}.dump());
    // This patch and the profile write below wait behind the failed head, since writes go one at a
    // time. All three are still queued when the reads come back.
    outbox->update_node("games/1_4/uid-a-1", R"({"winner":"1_uid-a"})");
    // Older than the cloud's copy (timestamp 4 against 5), the case for which profiles are left
    // out of the overlay roots.
    outbox->write_node("users/uid-a/profile", R"({"coin":900,"timestamp":4})");
    pump(2);
    const auto game = outbox->read("games/1_4/uid-a-1");
    const auto side_read = outbox->read(k_node);
    const auto watch = outbox->watch("games/1_4/uid-a-1");
    const auto winner = outbox->exists("games/1_4/uid-a-1/winner");
    const auto profile = outbox->read("users/uid-a/profile");
    pump(1);
    ASSERT_TRUE(out.for_request(net::k_db_read, game));
    const json node = json::parse(out.for_request(net::k_db_read, game)->data);
    EXPECT_EQ(node["p1"]["progress"], "0,1,2,3:3,2,1,0");
    EXPECT_EQ(node["p1"]["time"], 40);
    EXPECT_EQ(node["winner"], "1_uid-a");
    EXPECT_EQ(node["p2"]["uid"], "uid-b") << "the rest of the node is the cloud's";
    EXPECT_EQ(json::parse(out.for_request(net::k_db_read, side_read)->data)["progress"],
              "0,1,2,3:3,2,1,0");
    ASSERT_TRUE(out.for_request(net::k_db_watch, watch));
    EXPECT_EQ(json::parse(out.for_request(net::k_db_watch, watch)->data)["p1"]["time"], 40);
    ASSERT_TRUE(out.for_request(net::k_db_exists, winner));
    // The cloud has no winner node yet; the waiting patch alone makes it exist.
    EXPECT_TRUE(out.for_request(net::k_db_exists, winner)->ok);
    // The sign-in weighs the cloud's own profile against the device's: it is never covered.
    ASSERT_TRUE(out.for_request(net::k_db_read, profile));
    EXPECT_EQ(json::parse(out.for_request(net::k_db_read, profile)->data)["coin"], 100);
}

TEST_F(OutboxTest, AFailedReadStaysFailedWhateverWaits) {
    outbox->write_node("users/uid-a", R"({"profile":{"coin":1}})");
    cloud.set_offline(true);
    const auto probe = outbox->exists("users/uid-a");
    pump(1);
    ASSERT_TRUE(out.for_request(net::k_db_exists, probe));
    EXPECT_FALSE(out.for_request(net::k_db_exists, probe)->ok);
    EXPECT_FALSE(out.for_request(net::k_db_exists, probe)->field("error").empty());
}

TEST_F(OutboxTest, AKeyedPostIsSentAgainWithItsKeyUntilTheCloudAnswers) {
    const std::string url = "http://cloud.test/find_match_http";
    cloud.set_http_answer(url, 200, R"({"game":"g"})");
    cloud.set_offline(true);
    const auto id = outbox->http_post(url, {{"Idempotency-Key", "k-1"}}, R"({"match":"m"})");
    const auto plain = outbox->http_post(url, {}, R"({"match":"m"})");
    // 800 ms lies well inside the 20 s window, so the keyed POST is still being tried while the
    // plain one has already failed to its caller.
    pump(8);
    EXPECT_FALSE(out.for_request(net::k_http, id));
    ASSERT_TRUE(out.for_request(net::k_http, plain)) << "a POST without a key is answered once";
    // Status 0 stands for no answer at all.
    EXPECT_EQ(out.for_request(net::k_http, plain)->status, 0);
    cloud.set_offline(false);
    pump(40);
    ASSERT_TRUE(out.for_request(net::k_http, id));
    EXPECT_EQ(out.for_request(net::k_http, id)->status, 200);
    EXPECT_EQ(out.for_request(net::k_http, id)->data, R"({"game":"g"})");
    int keyed = 0;
    for (const auto& p : cloud.posts())
        for (const auto& h : p.headers)
            if (h.name == "Idempotency-Key") {
                EXPECT_EQ(h.value, "k-1");
                ++keyed;
            }
    // At least one try during the outage and one after it; the exact number depends on the
    // back-off.
    EXPECT_GE(keyed, 2);

    // An answer the cloud decided (409) is the caller's at once.
    cloud.set_http_answer(url, 409, R"({"error":"waiting"})");
    const std::size_t sent = cloud.posts().size();
    const auto conflict = outbox->http_post(url, {{"Idempotency-Key", "k-2"}}, "{}");
    pump(40);
    ASSERT_TRUE(out.for_request(net::k_http, conflict));
    EXPECT_EQ(out.for_request(net::k_http, conflict)->status, 409);
    // 409 is not among the answers that are tried again, so 4 s of frames add no second POST.
    EXPECT_EQ(cloud.posts().size(), sent + 1);
}

TEST_F(OutboxTest, AKeyedPostGivesUpAfterItsWindow) {
    cloud.set_offline(true);
    const auto id = outbox->http_post("http://cloud.test/x", {{"Idempotency-Key", "k"}}, "{}");
    // Twice the default window of 20 s. The caller then gets the last failure, here status 0.
    pump(400);  // 40 s of frames
    ASSERT_TRUE(out.for_request(net::k_http, id));
    EXPECT_EQ(out.for_request(net::k_http, id)->status, 0);
}

TEST_F(OutboxTest, AnalyticsEventsWaitForTheCollectorAcrossARestart) {
    cloud.set_offline(true);
    outbox->log_event("game", {{"category", std::string("1_4")}, {"rematch", 0.0}});
    outbox->log_event(
        "gameResult",
        {{"category", std::string("1_4")}, {"guess", std::int64_t{5}}, {"time", std::int64_t{40}}});
    // A name with a space and an exclamation mark is not queued, which is why two events are
    // pending after three calls.
    outbox->log_event("bad name!", {});
    pump(5);
    restart();
    EXPECT_EQ(outbox->pending_events(), 2u);
    cloud.set_http_answer(k_collect, 204, "");
    cloud.set_offline(false);
    pump(50);
    EXPECT_EQ(outbox->pending_events(), 0u);
    // Both events travel in one body, in the order they were logged, so gameResult is at index 1.
    const auto& last = cloud.posts().back();
    EXPECT_EQ(last.url, k_collect);
    const json body = json::parse(last.body);
    EXPECT_EQ(body["user_id"], "uid-a");
    EXPECT_EQ(body["app_instance_id"], "install-1");
    ASSERT_EQ(body["events"].size(), 2u);
    EXPECT_EQ(body["events"][1]["params"]["guess"], 5);
}

}  // namespace
}  // namespace tavrik::online
