// The fake client behaves as the real one does for what screen tests rely on.
#include "net/fake_cloud_client.h"

#include <gtest/gtest.h>

#include "net/testing/recording_sink.h"

namespace tavrik::net {
namespace {

using testing::RecordingSink;

// Latency counts extra pumps on top of the one that always has to come: with 2, the first and
// second pump deliver nothing and the third delivers the write. It applies to operations started
// after the call, so set_latency has to come before write_text.
TEST(FakeCloudClient, ResultsArriveOnlyFromPumpAfterTheLatency) {
    RecordingSink sink;
    FakeCloudClient cloud(sink);
    cloud.set_latency(2);
    RequestId id = cloud.write_text("games/1_4/g/winner", "1_u");
    EXPECT_EQ(sink.results().size(), 0u);
    cloud.pump();
    cloud.pump();
    EXPECT_EQ(sink.results().size(), 0u);
    cloud.pump();
    auto r = sink.for_request(k_db_write, id);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->path, "games/1_4/g/winner");
    // write_text stores its text as a JSON string, so the node reads back with quotes around it.
    EXPECT_EQ(cloud.node("games/1_4/g/winner"), "\"1_u\"");
}

// Three results are expected: the state at the time of the watch, then one for the creation of p2
// and one for its change. The write under users/u adds none.
TEST(FakeCloudClient, WatchesSeeTheNodeNowAndAfterEveryChangeUntilRemoved) {
    RecordingSink sink;
    FakeCloudClient cloud(sink);
    // The slashes at both ends are dropped: the results carry the normal path games/1_4/g/p2.
    cloud.watch("/games/1_4/g/p2/");
    cloud.pump();
    cloud.set_node("games/1_4/g", R"({"p1":{"progress":""},"p2":{"progress":""}})");
    // The keys of an update are paths below the updated node. Both players change in this one
    // call, yet the watch on p2 reports p2 alone, and once.
    cloud.update_node("games/1_4/g", R"({"p2/progress":"0,1,2,3","p1/progress":"1,1,1,1"})");
    cloud.write_node("users/u/profile", R"({"coin":5})");  // elsewhere: no event
    cloud.pump();
    auto w = sink.of_kind(k_db_watch);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].path, "games/1_4/g/p2");
    // For a watch, ok tells whether the node exists. A missing node is a regular result with data
    // "null", not a lost watch.
    EXPECT_FALSE(w[0].ok);
    EXPECT_EQ(w[0].data, "null");
    EXPECT_EQ(w[1].data, R"({"progress":""})");
    EXPECT_EQ(w[2].data, R"({"progress":"0,1,2,3"})");
    EXPECT_TRUE(w[2].ok);

    // With one extra pump of latency the watch result is still queued when the watches are
    // removed, so removal has to discard queued results too. Two pumps follow because the result
    // would have been due on the second.
    cloud.set_latency(1);
    cloud.write_text("games/1_4/g/p2/progress", "x");  // its watch result waits a pump
    cloud.remove_all_watches();
    cloud.pump();
    cloud.pump();
    EXPECT_EQ(sink.count(k_db_watch), 3u) << "nothing more after remove_all_watches";
}

TEST(FakeCloudClient, ReadsExistenceAndScriptedFailures) {
    RecordingSink sink;
    FakeCloudClient cloud(sink);
    cloud.set_node("users/u", R"({"profile":{"coin":1},"match":""})");
    RequestId present = cloud.exists("users/u");
    RequestId missing = cloud.exists("users/v");
    RequestId read = cloud.read("users/u/profile");
    // The failure hits the next operation of this kind to be started. The read above was started
    // earlier and keeps its answer, although no pump has delivered it yet.
    cloud.fail_next(k_db_read);
    RequestId refused = cloud.read("users/u/profile");
    // The scripted failure is used up by the read before this one, so this read fails because of
    // its path and carries an error text of its own.
    RequestId bad = cloud.read("users/a.b");
    cloud.pump();
    EXPECT_TRUE(sink.for_request(k_db_exists, present)->ok);
    EXPECT_FALSE(sink.for_request(k_db_exists, missing)->ok);
    EXPECT_EQ(sink.for_request(k_db_read, read)->data, R"({"coin":1})");
    EXPECT_FALSE(sink.for_request(k_db_read, refused)->ok);
    EXPECT_EQ(sink.for_request(k_db_read, refused)->field("error"), "Permission denied");
    EXPECT_FALSE(sink.for_request(k_db_read, bad)->ok);
    EXPECT_FALSE(sink.for_request(k_db_read, bad)->field("error").empty());
}

TEST(FakeCloudClient, FacebookLinkKeepsTheUserAndRefusesAnAccountOfAnotherUser) {
    RecordingSink sink;
    FakeCloudClient cloud(sink);
    cloud.set_next_anonymous_uid("anon");
    cloud.add_facebook_account("fb-free");
    cloud.add_facebook_account("fb-taken", "someone-else");
    RequestId a = cloud.sign_in_anonymously();
    // Signing in anonymously while a user is signed in gives the same user back, so the second
    // result names "anon" and no new uid.
    RequestId again = cloud.sign_in_anonymously();
    // The refused link comes first to show that it leaves the user as it was: the link to the free
    // account right after it still succeeds.
    RequestId taken = cloud.link_facebook("fb-taken");
    RequestId linked = cloud.link_facebook("fb-free");
    cloud.pump();
    EXPECT_EQ(sink.for_request(k_auth, a)->field("uid"), "anon");
    EXPECT_EQ(sink.for_request(k_auth, again)->field("uid"), "anon");
    EXPECT_FALSE(sink.for_request(k_auth, taken)->ok);
    EXPECT_EQ(sink.for_request(k_auth, taken)->field("error"), "FEDERATED_USER_ID_ALREADY_LINKED");
    EXPECT_TRUE(sink.for_request(k_auth, linked)->ok);
    EXPECT_EQ(sink.for_request(k_auth, linked)->field("op"), k_auth_link);
    cloud.sign_out();
    // After sign_out the taken account can be used to sign in, and the user becomes the one it
    // belongs to, not "anon".
    RequestId fb = cloud.sign_in_with_facebook("fb-taken");
    cloud.pump();
    EXPECT_EQ(sink.for_request(k_auth, fb)->field("uid"), "someone-else");
    EXPECT_EQ(cloud.user_id(), "someone-else");
}

TEST(FakeCloudClient, PostsPushAndConfigurationAsScripted) {
    RecordingSink sink;
    FakeCloudClient cloud(sink);
    cloud.set_signed_in("u");
    cloud.set_http_answer("http://cloud/find_match_http", 200, R"({"game":"g"})");
    cloud.set_remote_config("kx_config", R"({"initCoin":100})");
    RequestId post = cloud.http_post("http://cloud/find_match_http",
                                     {{"Content-Type", "application/json"}}, "{}");
    // An address without a scripted answer gets status 404 rather than silence.
    RequestId other = cloud.http_post("http://cloud/other", {}, "{}");
    RequestId config = cloud.fetch_remote_config();
    // The title decides the kind: this message arrives as k_push, the next one as
    // k_push_notification. The count of 1 further down shows that the titled message is not posted
    // under both kinds.
    cloud.deliver_push(R"({"game":"g","category":"1_4"})");
    cloud.deliver_push(R"({"game":"g"})", "New match", "Tap to play");
    cloud.log_event("game", {{"category", std::string("1_4")}, {"rematch", 0.0}});
    cloud.pump();
    EXPECT_EQ(sink.for_request(k_http, post)->data, R"({"game":"g"})");
    EXPECT_EQ(sink.for_request(k_http, post)->status, 200);
    EXPECT_EQ(sink.for_request(k_http, other)->status, 404);
    EXPECT_EQ(sink.for_request(k_remote_config, config)->data, R"({"initCoin":100})");
    EXPECT_EQ(sink.count(k_push), 1u);
    EXPECT_EQ(sink.of_kind(k_push_notification).at(0).field("title"), "New match");
    ASSERT_EQ(cloud.events().size(), 1u);
    EXPECT_EQ(cloud.posts().at(0).headers.at(0).value, "application/json");
}

}  // namespace
}  // namespace tavrik::net
