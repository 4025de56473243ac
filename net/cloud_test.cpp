// HttpCloudClient against a real tavrik-cloud over loopback HTTP: every operation's result
// kind, path, ok and data; watch sequences at and below written paths and across a
// cloud restart; token refresh and expiry; identity with the development Facebook; the
// push channel; configuration.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "net/facebook.h"
#include "net/http_cloud_client.h"
#include "net/kinds.h"
#include "net/testing/pump.h"
#include "net/testing/recording_sink.h"
#include "net/tree_path.h"
#include "server/testing/local_cloud.h"

namespace tavrik::net {
namespace {

using nlohmann::json;
using server::testing::LocalCloud;
using server::testing::LocalCloudOptions;
using testing::RecordingSink;
using Results = std::vector<engine::AsyncResult>;

// One device: its transport, sink, credential store and client.
struct Device {
    // With shared_store the client keeps its user there instead of in own_store, which is how a
    // second Device can start as the same player. That store, the cloud and any clock passed in
    // must outlive the Device.
    Device(const LocalCloud& cloud, const core::Clock* clock = nullptr,
           MemoryCredentialStore* shared_store = nullptr)
        : store(shared_store ? shared_store : &own_store) {
        HttpCloudClientOptions options;
        options.settings.cloud_url = cloud.url();
        options.settings.project_id = cloud.project_id();
        options.settings.match_path = "/match";
        options.clock = clock;
        // The delay bases run 50, 100, 200 and then stay at 400 ms, each wait being drawn from the
        // upper half of its base (25 to 50 ms for the first). Several reconnection attempts
        // therefore fit into the 8 s that pump_until allows.
        options.reconnect = BackoffPolicy{50, 400, 2.0};
        // The callback keeps a pointer to this Device, so a Device must stay where it was built;
        // its mutex member already rules out copying and moving. The lock lets a line be logged
        // from another thread while logged() reads.
        options.log = [this](const std::string& line) {
            std::lock_guard lock(log_mutex);
            log.push_back(line);
        };
        client = std::make_unique<HttpCloudClient>(transport, sink, *store, options);
    }

    // Results are posted only from pump(), so a test has to wait through here rather than sleep.
    // Only this device's client advances: with two devices, waiting on one leaves the other's
    // results pending. A condition that is always false simply pumps for the whole deadline.
    bool pump_until(const std::function<bool()>& done, int deadline_ms = 8000) {
        return testing::pump_until(*client, done, deadline_ms);
    }
    // Waits for the result of a request.
    engine::AsyncResult wait(const char* kind, RequestId id) {
        // Matching on both kind and id keeps results of other requests, such as an open watch,
        // from ending the wait.
        bool came = pump_until([&] { return sink.for_request(kind, id).has_value(); });
        EXPECT_TRUE(came) << kind << " " << id << " never came";
        // After a timeout the caller gets an empty result instead of a dereferenced empty
        // optional, so the test goes on and reports its own failed checks too.
        return came ? *sink.for_request(kind, id) : engine::AsyncResult{};
    }
    std::string sign_up() {
        auto r = wait(k_auth, client->sign_in_anonymously());
        EXPECT_TRUE(r.ok) << r.field("error");
        return r.field("uid");
    }

    HttpTransport transport;
    RecordingSink sink;
    MemoryCredentialStore own_store;
    MemoryCredentialStore* store;
    std::mutex log_mutex;
    std::vector<std::string> log;
    // Declared last so that it is destroyed first: the client holds references to the transport,
    // sink and store, and its log callback uses log_mutex and log.
    std::unique_ptr<HttpCloudClient> client;

    bool logged(const std::string& needle) {
        std::lock_guard lock(log_mutex);
        for (const auto& line : log)
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }
};

// For the tests that log in through DevFacebookLogin or post to /dev/facebook/token.
LocalCloudOptions with_dev_facebook() {
    LocalCloudOptions options;
    options.dev_facebook = true;
    return options;
}

std::string with_uid(std::string text, const std::string& uid) {
    // Replaces every "{uid}", whose length is the 5: "users/{uid}/x" with uid "u1" becomes
    // "users/u1/x". Each search starts again from the front, so a uid that itself contained
    // "{uid}" would never let the loop end.
    for (std::size_t at; (at = text.find("{uid}")) != std::string::npos;) text.replace(at, 5, uid);
    return text;
}

TEST(CloudTree, EveryOperationReportsKindPathOkAndData) {
    LocalCloud cloud;
    Device d(cloud);
    std::string uid = d.sign_up();
    ASSERT_FALSE(uid.empty());
    // Gives the later exists check on ended_games/old a node to find, with this player as its p1;
    // ended_games/new is left absent for the opposite answer.
    ASSERT_TRUE(cloud.admin_put("ended_games/old", with_uid(R"({"p1":{"uid":"{uid}"}})", uid)));

    enum Op { put, patch, text, get, exists };
    // ok and status are checked separately because ok alone is ambiguous: a missing node is false
    // with 200, a refusal by the cloud is false with 401, and a request that fails without any
    // HTTP answer is false with 0.
    struct Case {
        Op op;
        std::string path;
        std::string body;
        const char* kind;
        bool ok;
        int status;
        std::string data;  // for reads; "" = not checked
    };
    // The rows share one tree and run in order, so moving one changes what later rows read. The
    // profile is written with coin 5, the patch raises it to 6 through the key "profile/coin", and
    // the next read expects 6 with the nickname untouched. Likewise match goes from "" to "m|x"
    // before it is read.
    const std::vector<Case> table = {
        {put, "users/{uid}/profile", R"({"coin":5,"nickname":"Ann"})", k_db_write, true, 204, ""},
        {get, "users/{uid}/profile", "", k_db_read, true, 200, R"({"coin":5,"nickname":"Ann"})"},
        {patch, "users/{uid}", R"({"profile/coin":6,"match":"","fcm":null})", k_db_write, true, 204,
         ""},
        {get, "/users/{uid}/profile/", "", k_db_read, true, 200, R"({"coin":6,"nickname":"Ann"})"},
        {text, "users/{uid}/match", "m|x", k_db_write, true, 204, ""},
        {get, "users/{uid}/match", "", k_db_read, true, 200, R"("m|x")"},
        {exists, "users/{uid}", "", k_db_exists, true, 200, ""},
        {exists, "users/{uid}/nothing", "", k_db_exists, false, 200, ""},
        {get, "games/1_4/missing", "", k_db_read, false, 200, "null"},
        {exists, "ended_games/old", "", k_db_exists, true, 200, ""},
        {exists, "ended_games/new", "", k_db_exists, false, 200, ""},
        {put, "users/someone-else/profile", R"({"coin":1})", k_db_write, false, 401, ""},
        {get, "users/someone-else", "", k_db_read, false, 401, "null"},
        {put, "games/1_4/g/p1", R"({"uid":"{uid}","puzzle":"","progress":"","time":0,"status":0})",
         k_db_write, false, 401, ""},
        {put, "users/{uid}/a.b", "1", k_db_write, false, 0, ""},
        {put, "users/{uid}/x", "not json", k_db_write, false, 0, ""},
        {patch, "users/{uid}", "[1,2]", k_db_write, false, 0, ""},
    };
    for (const auto& c : table) {
        std::string path = with_uid(c.path, uid);
        std::string body = with_uid(c.body, uid);
        SCOPED_TRACE(path + " " + body);
        // No request ever has id 0, so an op that started nothing would make wait() time out
        // instead of matching some other result.
        RequestId id = 0;
        switch (c.op) {
            case put:
                id = d.client->write_node(path, body);
                break;
            case patch:
                id = d.client->update_node(path, body);
                break;
            case text:
                id = d.client->write_text(path, body);
                break;
            case get:
                id = d.client->read(path);
                break;
            case exists:
                id = d.client->exists(path);
                break;
        }
        auto r = d.wait(c.kind, id);
        EXPECT_EQ(r.ok, c.ok) << r.field("error");
        EXPECT_EQ(r.status, c.status);
        // A result carries the path in its normal form: "/users/{uid}/profile/" comes back without
        // the outer slashes. A path that split_path refuses, such as one with the key "a.b", comes
        // back exactly as it was given.
        auto normal = split_path(path);
        EXPECT_EQ(r.path, normal ? join_path(*normal) : path);
        if (!c.data.empty()) {
            EXPECT_EQ(r.data, c.data);
        }
        // An error text is demanded only of real failures. A missing node also has ok false, but
        // its status 200 means the cloud answered properly.
        if (!c.ok && c.status != 200) {
            EXPECT_FALSE(r.field("error").empty());
        }
    }
    // Reads the whole user as the admin to see the sum of the table: the two accepted profile
    // changes and the match text are there, while the refused writes to "a.b" and "x" left nothing
    // behind.
    EXPECT_EQ(cloud.admin_get("users/" + uid),
              R"({"match":"m|x","profile":{"coin":6,"nickname":"Ann"}})");
}

TEST(CloudTree, ASignedOutPlayerReadsNothing) {
    LocalCloud cloud;
    // The node has to exist, so that the failed read below can only be a refusal and not a missing
    // node.
    ASSERT_TRUE(cloud.admin_put("games/1_4/g", R"({"expiry":1})"));
    Device d(cloud);
    auto r = d.wait(k_db_read, d.client->read("games/1_4/g"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.field("error"), "Permission denied");
}

// A complete player node in which only the uid and progress vary, so tests can compare those two
// fields and leave the rest alone.
std::string player(const std::string& uid, const std::string& progress) {
    return json{{"uid", uid},  {"puzzle", "1,2,3,4"}, {"progress", progress}, {"time", 3},
                {"status", 1}, {"name", "N"},         {"photo", ""},          {"trophy", 0}}
        .dump();
}

TEST(CloudWatch, WatchesAtAndBelowTheWrittenPathSeeTheirNode) {
    LocalCloud cloud;
    Device host(cloud), guest(cloud);
    std::string h = host.sign_up(), g = guest.sign_up();
    const std::string game = "games/1_4/" + h + "123";

    // The host watches its waiting game before the matchmaker has made it.
    RequestId at = host.client->watch(game);
    // A second watch inside the first one's node, to show which changes reach both and which reach
    // only the upper one.
    RequestId below = host.client->watch(game + "/p2");
    // Both watches post the same kind, so results are told apart by request id; the comparison
    // adds 1 for a match and 0 otherwise.
    auto count = [&](RequestId id) {
        std::size_t n = 0;
        for (const auto& r : host.sink.of_kind(k_db_watch)) n += r.request == id;
        return n;
    };
    // Later results overwrite earlier ones, which leaves the newest node of that watch, or an
    // empty result if it has had none.
    auto last = [&](RequestId id) {
        engine::AsyncResult out;
        for (const auto& r : host.sink.of_kind(k_db_watch))
            if (r.request == id) out = r;
        return out;
    };
    // A new watch reports its node straight away even when there is none: ok is false and the data
    // is "null". These first deliveries are why the counts below start from 1.
    ASSERT_TRUE(host.pump_until([&] { return count(at) && count(below); }));
    EXPECT_FALSE(last(at).ok);
    EXPECT_EQ(last(at).data, "null");
    EXPECT_EQ(last(at).path, game);

    // Written as the admin because a player may not create the game: the first test has such a
    // write to a p1 node refused with 401.
    ASSERT_TRUE(cloud.admin_put(game, json{{"expiry", 99},
                                           {"rematch", 0},
                                           {"p1", json::parse(player(h, ""))},
                                           {"p2", json::parse(player(g, ""))}}
                                          .dump()));
    // The counts are compared for equality, so a surplus delivery here pushes one past its number
    // and a later wait runs out.
    ASSERT_TRUE(host.pump_until([&] { return count(at) == 2 && count(below) == 2; }));
    EXPECT_TRUE(last(at).ok);
    // A watch delivers its own node, not the change that touched it: the lower one has uid at the
    // top of its data, while the upper one has the same player under "p2".
    EXPECT_EQ(json::parse(last(below).data)["uid"], g);

    // The guest writes its own player node: every watch on the way sees it.
    auto w = guest.wait(k_db_write, guest.client->write_node(game + "/p2", player(g, "0,1,2,3")));
    ASSERT_TRUE(w.ok) << w.field("error");
    ASSERT_TRUE(host.pump_until([&] { return count(at) == 3 && count(below) == 3; }));
    EXPECT_EQ(json::parse(last(below).data)["progress"], "0,1,2,3");
    EXPECT_EQ(json::parse(last(at).data)["p2"]["progress"], "0,1,2,3");

    // The winner text is beside p2: the p2 watch stays quiet.
    auto win = guest.wait(k_db_write, guest.client->write_text(game + "/winner", "2_" + g));
    ASSERT_TRUE(win.ok) << win.field("error");
    ASSERT_TRUE(host.pump_until([&] { return count(at) == 4; }));
    // The absence of a result cannot be waited for, so the host is pumped for another 200 ms to
    // let a stray delivery to the p2 watch show itself.
    host.pump_until([] { return false; }, 200);
    EXPECT_EQ(count(below), 3u);
    EXPECT_EQ(json::parse(last(at).data)["winner"], "2_" + g);

    // A multi-path update that touches the opponent's node is refused whole.
    auto mixed = guest.wait(
        k_db_write,
        guest.client->update_node(
            game, json{{"p2/progress", "0,1,2,3:1,1,1,1"}, {"p1/progress", "x"}}.dump()));
    EXPECT_FALSE(mixed.ok);
    EXPECT_EQ(mixed.status, 401);
    // The guest could write p2/progress by itself, as it did above, so the old value still being
    // there shows that the refused p1 key stopped the whole update.
    EXPECT_EQ(json::parse(cloud.admin_get(game + "/p2/progress")), "0,1,2,3");

    // Takes effect inside the call, which is why the count is checked without pumping.
    host.client->remove_all_watches();
    EXPECT_EQ(host.client->watch_count(), 0u);
}

TEST(CloudWatch, AWatchSurvivesACloudRestartAndDeliversTheNodeAgain) {
    LocalCloud cloud;
    Device d(cloud);
    std::string uid = d.sign_up();
    const std::string path = "users/" + uid + "/profile";
    ASSERT_TRUE(d.wait(k_db_write, d.client->write_node(path, R"({"coin":1})")).ok);
    RequestId id = d.client->watch(path);
    // The first delivery must be in before the restart; otherwise the second one counted below
    // could not be put down to the reconnection.
    ASSERT_TRUE(d.pump_until([&] { return d.sink.count(k_db_watch) == 1; }));

    ASSERT_TRUE(cloud.restart()) << "the cloud would not start again on its port";
    // The node is delivered again once the watch is back, and changes flow as before.
    ASSERT_TRUE(d.pump_until([&] { return d.sink.count(k_db_watch) == 2; }));
    ASSERT_TRUE(cloud.admin_put(path, R"({"coin":2})"));
    ASSERT_TRUE(d.pump_until([&] { return d.sink.count(k_db_watch) == 3; }));
    auto w = d.sink.of_kind(k_db_watch);
    EXPECT_EQ(w[0].data, R"({"coin":1})");
    EXPECT_EQ(w[1].data, R"({"coin":1})");
    EXPECT_EQ(w[2].data, R"({"coin":2})");
    // Reconnecting does not make a new request: the node delivered again carries the id that
    // watch() first returned, so a handler needs no new registration.
    for (const auto& r : w) EXPECT_EQ(r.request, id);
    EXPECT_EQ(d.sink.count(k_db_watch_cancel), 0u);
    // One connection that the restart broke and one that replaced it.
    EXPECT_EQ(d.client->watch_connections(), 2);
}

TEST(CloudAuth, TokensAreRefreshedBeforeExpiryAndAfterTheCloudCallsThemExpired) {
    // Two clocks that start level, so the test can move them together for an ordinary expiry and
    // apart for a clock difference. They are declared before the cloud and the device, which keep
    // pointers to them.
    core::FakeClock cloud_clock(1'700'000'000'000), device_clock(1'700'000'000'000);
    LocalCloudOptions options;
    options.clock = &cloud_clock;
    options.tick_ms = 50;
    LocalCloud cloud(options);
    Device d(cloud, &device_clock);
    std::string uid = d.sign_up();
    const std::string path = "users/" + uid + "/profile";
    ASSERT_TRUE(d.wait(k_db_write, d.client->write_node(path, R"({"coin":1})")).ok);
    std::string first = d.wait(k_id_token, d.client->request_id_token()).data;

    // Fifty-six minutes on both sides: the device refreshes by itself, before expiry.
    cloud_clock.advance_seconds(56 * 60);
    device_clock.advance_seconds(56 * 60);
    // Gives the client some frames in which to notice that the held token is close to expiry and
    // to replace it.
    d.pump_until([] { return false; }, 200);
    std::string second = d.wait(k_id_token, d.client->request_id_token()).data;
    EXPECT_NE(second, first);
    ASSERT_TRUE(d.wait(k_db_read, d.client->read(path)).ok);

    // The cloud's clock runs two hours ahead of the device's: the device's token looks
    // good to it, the cloud calls it expired, and the request goes through after a refresh.
    RequestId watch = d.client->watch(path);
    ASSERT_TRUE(d.pump_until([&] { return d.sink.count(k_db_watch) == 1; }));
    // Only the cloud's clock moves. The device judges its token by its own clock and sees no
    // reason to refresh, so the refresh has to be set off by the cloud's refusal.
    cloud_clock.advance_seconds(2 * 3600);
    auto r = d.wait(k_db_read, d.client->read(path));
    EXPECT_TRUE(r.ok) << r.field("error");
    EXPECT_EQ(r.data, R"({"coin":1})");
    // The open watch gets auth_revoked, refreshes and comes back with the node.
    ASSERT_TRUE(d.pump_until([&] { return d.sink.count(k_db_watch) == 2; }));
    EXPECT_EQ(d.sink.of_kind(k_db_watch).back().request, watch);
    EXPECT_EQ(d.sink.count(k_db_watch_cancel), 0u);
    EXPECT_EQ(d.client->user_id(), uid);
}

TEST(CloudAuth, AReturningPlayerKeepsItsUserAcrossRestartsOfTheGame) {
    LocalCloud cloud;
    // Plays the part of the device's storage: it is declared outside the inner block, so it
    // outlives the first client and is handed to the second.
    MemoryCredentialStore disk;
    std::string uid;
    {
        Device first_run(cloud, nullptr, &disk);
        uid = first_run.sign_up();
        ASSERT_TRUE(first_run
                        .wait(k_db_write, first_run.client->write_node("users/" + uid + "/profile",
                                                                       R"({"coin":9})"))
                        .ok);
    }
    ASSERT_TRUE(disk.stored().has_value());
    Device second_run(cloud, nullptr, &disk);
    // Checked before any pumping: the stored user is loaded while the client is built, so the id
    // is known without asking the cloud.
    EXPECT_EQ(second_run.client->user_id(), uid);
    auto again = second_run.wait(k_auth, second_run.client->sign_in_anonymously());
    EXPECT_EQ(again.field("uid"), uid);
    // The second run begins without an identity token, so this read also shows that the stored
    // credentials are enough to obtain one.
    auto r = second_run.wait(k_db_read, second_run.client->read("users/" + uid + "/profile"));
    EXPECT_TRUE(r.ok) << r.field("error");
    EXPECT_EQ(r.data, R"({"coin":9})");
}

TEST(CloudAuth, FacebookLinkKeepsTheUserAndAnAccountLinkedElsewhereSwitchesUsers) {
    LocalCloud cloud(with_dev_facebook());
    Device a(cloud), b(cloud);
    DevFacebookLogin fb_a(a.transport, a.sink, cloud.url(), "Ann Lee Example");
    DevFacebookLogin fb_b(b.transport, b.sink, cloud.url(), "Ann Lee Example");
    std::string ua = a.sign_up(), ub = b.sign_up();
    ASSERT_NE(ua, ub);

    fb_a.login({"public_profile"});
    // login() only starts the work; the outcome comes as a k_facebook_login result once the client
    // has been pumped.
    EXPECT_EQ(fb_a.status(), k_facebook_processing);
    ASSERT_TRUE(a.pump_until([&] { return a.sink.count(k_facebook_login) == 1; }));
    EXPECT_EQ(a.sink.of_kind(k_facebook_login)[0].field("status"), k_facebook_authorised);
    auto link = a.wait(k_auth, a.client->link_facebook(fb_a.access_token()));
    EXPECT_TRUE(link.ok) << link.field("error");
    EXPECT_EQ(link.field("op"), k_auth_link);
    EXPECT_EQ(link.field("uid"), ua) << "a link keeps the user";

    auto graph = a.wait(k_graph, fb_a.graph_request(k_graph_me_request));
    ASSERT_TRUE(graph.ok) << graph.field("error");
    EXPECT_EQ(graph.path, k_graph_me_request);
    json me = json::parse(graph.data);
    EXPECT_EQ(me["name"], "Ann Lee Example");
    // The address comes from the profile answer and goes to load_picture unchanged, and the
    // result's path repeats it, so a caller can match a picture to its address.
    std::string picture = me["picture"]["data"]["url"];
    auto pic = a.wait(k_picture, a.client->load_picture(picture));
    EXPECT_TRUE(pic.ok) << pic.field("error");
    EXPECT_EQ(pic.path, picture);
    // The PNG signature starts with the byte 0x89, which is not valid text, so this would catch
    // bytes altered on the way. The escape ends after 89 because P is not a hex digit.
    EXPECT_TRUE(pic.data.starts_with("\x89PNG")) << "the picture's bytes as they came";

    // The same Facebook account on another user: the link fails, and signing in with it
    // after a sign-out switches to the account's own user. The second device logs in as the
    // player does on it, with the player's own token; without it, it is refused.
    fb_b.login({"public_profile"});
    ASSERT_TRUE(b.pump_until([&] { return b.sink.count(k_facebook_login) == 1; }));
    EXPECT_EQ(fb_b.status(), k_facebook_failed) << "a name alone is not the player";
    // Without this the failed login would still be counted, and the wait for the second login
    // would end at once, before its token had arrived.
    b.sink.clear();
    fb_b.set_own_token(fb_a.access_token());
    fb_b.login({"public_profile"});
    ASSERT_TRUE(b.pump_until([&] { return b.sink.count(k_facebook_login) == 1; }));
    auto refused = b.wait(k_auth, b.client->link_facebook(fb_b.access_token()));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.field("error"), "FEDERATED_USER_ID_ALREADY_LINKED");
    // A refused link changes nothing locally: the device is still signed in as its own anonymous
    // user.
    EXPECT_EQ(b.client->user_id(), ub);
    b.client->sign_out();
    EXPECT_EQ(b.client->user_id(), "");
    auto switched = b.wait(k_auth, b.client->sign_in_with_facebook(fb_b.access_token()));
    EXPECT_TRUE(switched.ok) << switched.field("error");
    EXPECT_EQ(switched.field("uid"), ua);
    // The switch must reach the store as well, or the next start of the game would load a
    // different user.
    EXPECT_EQ(b.store->stored()->uid, ua);

    auto unlink = a.wait(k_auth, a.client->unlink_facebook());
    EXPECT_TRUE(unlink.ok) << unlink.field("error");
    EXPECT_EQ(a.client->user_id(), ua) << "unlinking keeps the user";
}

TEST(CloudServices, ConfigurationPushAndPlainPosts) {
    LocalCloud cloud(with_dev_facebook());
    Device d(cloud);
    // Started before anyone signs up, to show that configuration is fetched without credentials.
    RequestId early = d.client->fetch_remote_config();  // needs no user
    auto config = d.wait(k_remote_config, early);
    EXPECT_TRUE(config.ok) << config.field("error");
    EXPECT_EQ(config.data, R"({"initCoin":100})");
    EXPECT_EQ(config.field("state"), "UPDATE");
    auto again = d.wait(k_remote_config, d.client->fetch_remote_config());
    EXPECT_EQ(again.data, R"({"initCoin":100})") << "an unchanged configuration keeps its value";

    std::string uid = d.sign_up();
    auto token = d.wait(k_device_token, d.client->request_device_token());
    ASSERT_TRUE(token.ok) << token.field("error");
    ASSERT_FALSE(token.data.empty());
    // The messages are sent only once the channel is open, so the test does not depend on what
    // becomes of a message sent while it is closed.
    ASSERT_TRUE(d.pump_until([&] { return d.client->push_stream_open(); }));
    auto fcm = d.wait(k_db_write,
                      d.client->write_node(
                          "users/" + uid + "/fcm",
                          json{{"token", token.data}, {"os", "No Browser,iOS or Android"}}.dump()));
    EXPECT_TRUE(fcm.ok);
    ASSERT_TRUE(cloud.send_push(token.data, R"({"game":"g1","category":"1_4"})"));
    // The title is what separates the two: this message arrives as k_push_notification, the one
    // before it, which has none, as k_push.
    ASSERT_TRUE(cloud.send_push(token.data, R"({"uid":"x"})", "Your turn"));
    ASSERT_TRUE(d.pump_until(
        [&] { return d.sink.count(k_push) == 1 && d.sink.count(k_push_notification) == 1; }));
    EXPECT_EQ(json::parse(d.sink.of_kind(k_push)[0].data)["game"], "g1");
    EXPECT_EQ(d.sink.of_kind(k_push_notification)[0].field("title"), "Your turn");

    // Asked again, the same token comes back without a new registration.
    auto same = d.wait(k_device_token, d.client->request_device_token());
    EXPECT_EQ(same.data, token.data);

    // Logging an event posts no result, so there is nothing to wait for here; the check is the
    // search of the log at the end of the test. The type of each value picks the alternative of
    // the variant.
    d.client->log_event(
        "gameResult",
        {{"category", std::string("1_4")}, {"guess", std::int64_t{5}}, {"time", std::int64_t{61}}});
    auto post = d.wait(
        k_http, d.client->http_post(cloud.url() + "/dev/facebook/token",
                                    {{"Content-Type", "application/json"}}, R"({"name":"Bo"})"));
    EXPECT_EQ(post.status, 200);
    EXPECT_TRUE(post.ok);
    EXPECT_TRUE(json::parse(post.data).contains("access_token"));
    // An HTTP error is still an answer: ok is false, but the status is kept, so a caller can tell
    // a 404 from a request that got no answer.
    auto missing = d.wait(k_http, d.client->http_post(cloud.url() + "/no/such/endpoint", {}, "{}"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.status, 404);
    // Events are sent in the background, so a little more pumping leaves time for a refusal to be
    // logged before the log is searched.
    d.pump_until([] { return false; }, 100);
    EXPECT_FALSE(d.logged("analytics")) << "the cloud refused the analytics batch";
}

}  // namespace
}  // namespace tavrik::net
