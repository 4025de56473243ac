// Remote configuration, analytics and the push channel through HTTP.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "protocol/cloud.h"
#include "server/sqlite.h"
#include "server/testing/cloud_fixture.h"

namespace tavrik::server::testing {
namespace {

// Drives remote configuration, analytics, push and the rate limits over HTTP against a running
// cloud. ServicesTest supplies a configuration file and small helpers that build each request, and
// the tests compare status codes and JSON answers. RateLimitTest adds tight limits on top and
// moves m_clock by hand, so a limit recovers without waiting. Two paths stop and start the cloud
// on the same data: one to prove that device tokens are stored, the other to count rows directly
// in the database.
class ServicesTest : public CloudFixture {
protected:
    void adjust(Options& options) override {
        const std::string file = m_folder.path() + "/config.json";
        // kx_config is a string that itself holds JSON, so the fetch test expects the text
        // {"fee":[1,2]} back and not a nested object.
        std::ofstream(file) << R"({"kx_config":"{\"fee\":[1,2]}","other":"x"})";
        options.config_file = file;
    }

    TestResponse fetch(const HeaderList& headers = {}) {
        return http().post(
            protocol::config_fetch_path("tavrik-local"),
            R"({"app_instance_id":"i","app_id":"a","language_code":"en","sdk_version":"1"})",
            headers);
    }

    TestResponse collect(const Json& body) {
        return http().post(std::string(protocol::k_analytics_collect), body.dump());
    }

    // Registers a device for the user and returns its token, or "" when the answer has none. With
    // `old` empty the field is left out, which asks for a new token; otherwise the device presents
    // the one it has.
    std::string register_device(const TestUser& user, const std::string& old = {}) {
        Json body = Json::object();
        if (!old.empty()) body["token"] = old;
        auto r = http().post(std::string(protocol::k_push_register), body.dump(),
                             {{"Authorization", "Bearer " + user.id_token}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("token", "");
    }

    // The credential is a parameter so that tests can send as the administrator, as a player or
    // with nothing after "Bearer ".
    TestResponse send(const std::string& token, const Json& data, const std::string& credential) {
        Json body = {{"message", {{"token", token}, {"data", data}}}};
        return http().post(protocol::push_send_path("tavrik-local"), body.dump(),
                           {{"Authorization", "Bearer " + credential}});
    }
};

TEST_F(ServicesTest, RemoteConfigurationWithETags) {
    auto r = fetch();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["state"], "UPDATE");
    EXPECT_EQ(r.json()["entries"]["kx_config"], R"({"fee":[1,2]})");
    EXPECT_EQ(r.json()["entries"]["other"], "x");
    const std::string etag = r.header("etag");
    ASSERT_FALSE(etag.empty());
    auto same = fetch({{"If-None-Match", etag}});
    // A matching ETag is still answered with 200; the state field, not the status, says that
    // nothing changed, and the entries are left out.
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(same.json()["state"], "NO_CHANGE");
    EXPECT_FALSE(same.json().contains("entries"));
    // An ETag the server does not recognise must bring the full answer again.
    EXPECT_EQ(fetch({{"If-None-Match", "etag-old"}}).json()["state"], "UPDATE");
}

TEST_F(ServicesTest, AnalyticsTakesEventsWithinTheLimits) {
    // The accepted body mixes text, whole numbers and a fraction as parameter values, so a check
    // that became too strict would fail here before the refusals are tried.
    const Json ok = {
        {"app_instance_id", "inst"},
        {"user_id", "u1"},
        {"events",
         {{{"name", "gameResult"}, {"params", {{"category", "2_6"}, {"guess", 7}, {"time", 93}}}},
          {{"name", "game"}, {"params", {{"category", "0_4"}, {"rematch", 0.0}}}}}}};
    EXPECT_EQ(collect(ok).status, 204);

    Json many_params = Json::object();
    // Numbers p0 to p25, which makes 26 parameters; the event list below is likewise 26 long, and
    // both must be refused.
    for (int i = 0; i < 26; ++i) many_params["p" + std::to_string(i)] = i;
    Json many_events = Json::array();
    for (int i = 0; i < 26; ++i) many_events.push_back({{"name", "e"}});
    struct Case {
        const char* name;
        Json body;
    };
    // Each body is meant to break a single rule and keep the rest valid, so a 400 points to the
    // rule in the case's name.
    const Case bad[] = {
        {"no app instance", {{"events", {{{"name", "game"}}}}}},
        {"no events", {{"app_instance_id", "i"}, {"events", Json::array()}}},
        {"event name too long",
         {{"app_instance_id", "i"}, {"events", {{{"name", std::string(41, 'a')}}}}}},
        {"event name with a space",
         {{"app_instance_id", "i"}, {"events", {{{"name", "bad name"}}}}}},
        {"too many params",
         {{"app_instance_id", "i"}, {"events", {{{"name", "e"}, {"params", many_params}}}}}},
        {"too many events", {{"app_instance_id", "i"}, {"events", many_events}}},
        {"param value too long",
         {{"app_instance_id", "i"},
          {"events", {{{"name", "e"}, {"params", {{"v", std::string(101, 'x')}}}}}}}},
        {"param value an object",
         {{"app_instance_id", "i"},
          {"events", {{{"name", "e"}, {"params", {{"v", {{"x", 1}}}}}}}}}},
        {"param name too long",
         {{"app_instance_id", "i"},
          {"events", {{{"name", "e"}, {"params", {{std::string(41, 'p'), 1}}}}}}}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        auto r = collect(c.body);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_TRUE(r.json().contains("error"));
    }
    // Posted directly because collect() dumps a Json value and so cannot produce text that fails
    // to parse.
    EXPECT_EQ(http().post(std::string(protocol::k_analytics_collect), "not json").status, 400);
}

TEST_F(ServicesTest, PushMessagesReachTheDeviceStream) {
    TestUser u = sign_up();
    const std::string token = register_device(u);
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(register_device(u, token), token);  // the same device keeps its token

    // A message sent while the device is away waits for it.
    auto sent = send(token, {{"game", "g1"}, {"category", "1_4"}}, admin());
    ASSERT_EQ(sent.status, 200) << sent.body;
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with this prefix.
    EXPECT_EQ(sent.json()["name"].get<std::string>().rfind("projects/tavrik-local/messages/", 0),
              0u);

    // Opened after the send on purpose: the first event it yields has to be the stored message g1.
    TestStream stream(port(), std::string(protocol::k_push_stream) + "?token=" + token);
    ASSERT_EQ(stream.status(), 200) << stream.error_body();
    auto ev = stream.next_data();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->name, "message");
    EXPECT_EQ(ev->data["data"]["game"], "g1");

    // This time the stream is already open, so g2 tests live delivery on the same connection.
    ASSERT_EQ(send(token, {{"game", "g2"}}, admin()).status, 200);
    ev = stream.next_data();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->data["data"]["game"], "g2");
}

TEST_F(ServicesTest, PushSendChecksItsInput) {
    TestUser u = sign_up();
    const std::string token = register_device(u);
    auto unknown = send("no-such-token", {{"a", "b"}}, admin());
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json()["error"]["details"][0]["errorCode"], "UNREGISTERED");
    EXPECT_EQ(send(token, {{"a", "b"}}, u.id_token).status, 401);  // players do not send
    EXPECT_EQ(send(token, {{"a", "b"}}, "").status, 401);
    EXPECT_EQ(send(token, {{"a", 5}}, admin()).status, 400);  // data values are strings
    // No Authorization header at all, unlike the empty bearer value above.
    EXPECT_EQ(http().post(std::string(protocol::k_push_register), "{}").status, 401);

    // A forgotten token is unregistered for the sender.
    auto gone = http().post(std::string(protocol::k_push_unregister), Json{{"token", token}}.dump(),
                            {{"Authorization", "Bearer " + u.id_token}});
    EXPECT_EQ(gone.status, 200) << gone.body;
    EXPECT_EQ(send(token, {{"a", "b"}}, admin()).status, 404);
    // Forgetting the token must close the receiving side too, not just sending.
    TestStream stream(port(), std::string(protocol::k_push_stream) + "?token=" + token);
    EXPECT_EQ(stream.status(), 404);
}

// The token is registered before the restart and used after it, so it must have been stored on
// disk and loaded again. admin() is asked again after the restart, and the send must be accepted
// with it.
TEST_F(ServicesTest, DeviceTokensSurviveARestart) {
    TestUser u = sign_up();
    const std::string token = register_device(u);
    stop_cloud();
    start_cloud();
    EXPECT_EQ(send(token, {{"a", "b"}}, admin()).status, 200);
}

class NoConfigTest : public CloudFixture {};

TEST_F(NoConfigTest, WithoutAConfigurationFileThereIsNoTemplate) {
    auto r = http().post(protocol::config_fetch_path("p"), "{}");
    // Having no configuration is a normal answer with its own state, not an HTTP error.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["state"], "NO_TEMPLATE");
}

class RateLimitTest : public ServicesTest {
protected:
    void adjust(Options& options) override {
        // Keeps the base class's configuration file, which this override would otherwise drop.
        ServicesTest::adjust(options);
        options.dev_facebook = true;
        // The first number is the burst and the second the calls regained per second: {3, 1} lets
        // three sign-ups through, refuses the fourth and allows one more after a second.
        options.sign_up_limit = {3, 1};
        options.dev_facebook_token_limit = {2, 1};
        options.analytics_limit = {4, 1};
        options.analytics_max_rows = 5;
    }

    // Stops the cloud before reading, since stop() commits what is still queued, and starts it
    // again so the fixture is left running. A result of -1 means the query failed, which an empty
    // table, giving 0, does not.
    int count_rows() {
        stop_cloud();
        auto db = Database::open(m_options.data_dir + "/tavrik.db", false);
        int n = -1;
        if (db.ok()) {
            auto st = db->prepare("SELECT COUNT(*) FROM analytics_events");
            if (st.ok() && st->step()) n = static_cast<int>(st->column_int(0));
        }
        start_cloud();
        return n;
    }
};

// Calls that create something each time are limited per address: past the burst they are
// answered 429 until the bucket fills again, one call a second.
TEST_F(RateLimitTest, CreatingCallsAreLimitedPerAddress) {
    const std::string sign_up_body = R"({"returnSecureToken":true})";
    const std::string token_body = R"({"name":"Anyone"})";
    const Json event = {{"app_instance_id", "i"}, {"events", {{{"name", "game"}}}}};
    // The burst values repeat those set in adjust() and must change together with them.
    const struct {
        const char* name;
        std::function<int()> call;
        int burst;
    } limited[] = {
        {"sign-up",
         [&] { return http().post(std::string(protocol::k_sign_up), sign_up_body).status; }, 3},
        {"development token",
         [&] {
             return http().post(std::string(protocol::k_dev_facebook_token), token_body).status;
         },
         2},
        {"analytics", [&] { return collect(event).status; }, 4},
    };
    for (const auto& l : limited) {
        SCOPED_TRACE(l.name);
        // Checks only that the limiter lets the call through; other failures are not its concern.
        for (int i = 0; i < l.burst; ++i) EXPECT_NE(l.call(), 429) << "call " << i;
        EXPECT_EQ(l.call(), 429);
    }
    auto refused = http().post(std::string(protocol::k_sign_up), sign_up_body);
    EXPECT_EQ(refused.json()["error"]["message"], "TOO_MANY_ATTEMPTS_TRY_LATER");
    m_clock.advance_ms(1000);
    // Two sign-ups were refused before the clock moved, yet one second buys exactly one call, so
    // refused calls must not count against the address.
    EXPECT_EQ(limited[0].call(), 200);
    EXPECT_EQ(limited[0].call(), 429);
}

TEST_F(RateLimitTest, AnalyticsKeepsOnlyTheNewestRows) {
    for (int i = 0; i < 8; ++i) {
        // Each round gives back one call, so eight events pass a limit whose burst is 4.
        m_clock.advance_ms(1000);
        const Json event = {{"app_instance_id", "i"}, {"events", {{{"name", "game"}}}}};
        ASSERT_EQ(collect(event).status, 204);
    }
    // Eight events were stored against a maximum of 5, so three rows must have been removed.
    EXPECT_EQ(count_rows(), 5);
}

}  // namespace
}  // namespace tavrik::server::testing
