// HttpCloudClient with its watches on one shared stream, against a real tavrik-cloud: one
// connection for many watches, each watch's results as a stream of its own would post them, a
// watch added or cancelled without disturbing the others, a cloud restart and a failing network.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "net/http_cloud_client.h"
#include "net/kinds.h"
#include "net/testing/pump.h"
#include "net/testing/recording_sink.h"
#include "server/testing/local_cloud.h"
#include "tools/fault_proxy/fault_proxy.h"

namespace tavrik::net {
namespace {

using nlohmann::json;
using server::testing::LocalCloud;

struct SharingDevice {
    // `url` instead of the cloud's own, for a proxy in front of it.
    explicit SharingDevice(const LocalCloud& cloud, std::string url = {},
                           std::int64_t idle_timeout_ms = 90000) {
        HttpCloudClientOptions options;
        options.settings.cloud_url = url.empty() ? cloud.url() : url;
        options.settings.project_id = cloud.project_id();
        options.reconnect = BackoffPolicy{50, 400, 2.0};
        options.stream_idle_timeout_ms = idle_timeout_ms;
        options.share_watch_streams = true;
        options.log = [this](const std::string& line) { log.push_back(line); };
        client = std::make_unique<HttpCloudClient>(transport, sink, store, options);
    }
    bool pump_until(const std::function<bool()>& done, int deadline_ms = 8000) {
        return testing::pump_until(*client, done, deadline_ms);
    }
    void pump_for(int ms) {
        pump_until([] { return false; }, ms);
    }
    std::string sign_up() {
        RequestId id = client->sign_in_anonymously();
        EXPECT_TRUE(pump_until([&] { return sink.for_request(k_auth, id).has_value(); }));
        return sink.for_request(k_auth, id)->field("uid");
    }
    // How many k_db_watch results each watch has posted.
    std::map<RequestId, std::size_t> posts() const {
        std::map<RequestId, std::size_t> out;
        for (const auto& r : sink.of_kind(k_db_watch)) ++out[r.request];
        return out;
    }
    engine::AsyncResult last(RequestId id) const {
        engine::AsyncResult out;
        for (const auto& r : sink.of_kind(k_db_watch))
            if (r.request == id) out = r;
        return out;
    }

    HttpTransport transport;
    testing::RecordingSink sink;
    MemoryCredentialStore store;
    std::vector<std::string> log;
    std::unique_ptr<HttpCloudClient> client;
};

std::string game_node(const std::string& uid, int n) {
    return json{{"p1", {{"uid", uid}, {"progress", ""}}},
                {"p2", {{"uid", "opponent"}, {"progress", std::to_string(n)}}}}
        .dump();
}

TEST(SharedWatch, ManyWatchesShareOneConnectionAndEachPostsItsOwnNode) {
    LocalCloud cloud;
    SharingDevice d(cloud);
    const std::string uid = d.sign_up();
    ASSERT_FALSE(uid.empty());
    constexpr int k_games = 20;
    std::vector<std::string> paths;
    for (int i = 0; i < k_games; ++i) {
        paths.push_back("games/1_4/" + uid + "-" + std::to_string(i));
        ASSERT_TRUE(cloud.admin_put(paths.back(), game_node(uid, i)));
    }
    // The watches of one frame, as the game list makes them.
    std::vector<RequestId> ids;
    for (const auto& p : paths) ids.push_back(d.client->watch(p));
    ASSERT_TRUE(d.pump_until([&] { return d.posts().size() == paths.size(); }));
    EXPECT_EQ(d.client->watch_connections(), 1);
    EXPECT_EQ(d.client->watch_count(), paths.size());
    for (int i = 0; i < k_games; ++i) {
        SCOPED_TRACE(paths[static_cast<std::size_t>(i)]);
        const auto r = d.last(ids[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.path, paths[static_cast<std::size_t>(i)]);
        EXPECT_EQ(json::parse(r.data)["p2"]["progress"], std::to_string(i));
    }

    // The opponent moves in one game: that watch alone posts it.
    ASSERT_TRUE(cloud.admin_put(paths[7] + "/p2/progress", "\"0,1,2,3\""));
    ASSERT_TRUE(d.pump_until([&] { return d.posts()[ids[7]] == 2; }));
    d.pump_for(200);
    EXPECT_EQ(d.sink.count(k_db_watch), paths.size() + 1);
    EXPECT_EQ(json::parse(d.last(ids[7]).data)["p2"]["progress"], "0,1,2,3");

    // A watch added later reopens the stream with every watch; the others' nodes are the same,
    // so nothing is posted again for them. One of another player's game is cancelled alone.
    const std::string own = "users/" + uid;
    const std::string foreign = "games/1_4/stranger-game";
    ASSERT_TRUE(cloud.admin_put(foreign, game_node("stranger", 0)));
    const RequestId own_id = d.client->watch(own);
    const RequestId foreign_id = d.client->watch(foreign);
    ASSERT_TRUE(d.pump_until([&] {
        return d.posts().count(own_id) && d.sink.for_request(k_db_watch_cancel, foreign_id);
    }));
    EXPECT_EQ(d.client->watch_connections(), 2);
    EXPECT_EQ(d.sink.for_request(k_db_watch_cancel, foreign_id)->field("error"),
              "Permission denied");
    EXPECT_EQ(d.client->watch_count(), paths.size() + 1);
    ASSERT_TRUE(cloud.admin_put(paths[3] + "/p2/progress", "\"1,1,1,1\""));
    ASSERT_TRUE(d.pump_until([&] { return d.posts()[ids[3]] == 2; }));
    EXPECT_EQ(d.sink.count(k_db_watch), paths.size() + 3) << "a watch posted an unchanged node";
    EXPECT_FALSE(d.posts().count(foreign_id));

    // A lost connection: every watch posts its node again once the stream is back.
    const auto before = d.posts();
    ASSERT_TRUE(cloud.restart());
    ASSERT_TRUE(d.pump_until([&] {
        auto now = d.posts();
        for (RequestId id : ids)
            if (now[id] != before.at(id) + 1) return false;
        return now[own_id] == 2;
    }));
    EXPECT_EQ(d.client->watch_connections(), 3);

    d.client->remove_all_watches();
    EXPECT_EQ(d.client->watch_count(), 0u);
    const std::size_t seen = d.sink.count(k_db_watch);
    ASSERT_TRUE(cloud.admin_put(paths[0] + "/p2/progress", "\"2,2,2,2\""));
    d.pump_for(300);
    EXPECT_EQ(d.sink.count(k_db_watch), seen) << "a watch posted after remove_all_watches";
}

// Refused connections, 503s, answers lost and streams cut while the nodes change: once the
// network is good again every watch shows its node as the cloud holds it, none was ended and the
// client never gave up sharing.
TEST(SharedWatch, EveryWatchEndsOnTheCloudsNodeThroughAFailingNetwork) {
    LocalCloud cloud;
    fault_proxy::ProxyOptions o;
    o.target_port =
        static_cast<std::uint16_t>(std::stoi(cloud.url().substr(cloud.url().rfind(':') + 1)));
    o.seed = 12;
    auto proxy = fault_proxy::FaultProxy::start(o);
    ASSERT_TRUE(proxy);
    // A stream whose answer the proxy holds back is seen as silent and opened again.
    SharingDevice d(cloud, proxy->url(), 1500);
    const std::string uid = d.sign_up();
    ASSERT_FALSE(uid.empty());
    std::vector<std::string> paths;
    std::vector<RequestId> ids;
    for (int i = 0; i < 10; ++i) {
        paths.push_back("games/1_4/" + uid + "-f" + std::to_string(i));
        ASSERT_TRUE(cloud.admin_put(paths.back(), game_node(uid, 0)));
        ids.push_back(d.client->watch(paths.back()));
    }
    ASSERT_TRUE(d.pump_until([&] { return d.posts().size() == paths.size(); }));

    // The stream is asked for again when a watch joins and when the cloud restarts, each
    // time through the faults.
    proxy->set_share(0.5);
    for (int round = 1; round <= 30; ++round) {
        if (round % 3 == 0) {
            paths.push_back("games/1_4/" + uid + "-f" + std::to_string(paths.size()));
            ASSERT_TRUE(cloud.admin_put(paths.back(), game_node(uid, round)));
            ids.push_back(d.client->watch(paths.back()));
        }
        if (round == 15) {
            ASSERT_TRUE(cloud.restart());
        }
        const std::string& path = paths[static_cast<std::size_t>(round * 7) % paths.size()];
        ASSERT_TRUE(cloud.admin_put(path + "/p2/progress", json(std::to_string(round)).dump()));
        d.pump_for(60);
    }
    proxy->set_share(0);
    auto settled = [&] {
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (json::parse(d.last(ids[i]).data, nullptr, false) !=
                json::parse(cloud.admin_get(paths[i])))
                return false;
        return true;
    };
    ASSERT_TRUE(d.pump_until(settled, 15000)) << proxy->counts().json();
    std::printf("through the proxy: %d connections, %s\n", d.client->watch_connections(),
                proxy->counts().json().c_str());
    EXPECT_GT(proxy->counts().faults(), 0u);
    EXPECT_GT(d.client->watch_connections(), 1);
    EXPECT_EQ(d.sink.count(k_db_watch_cancel), 0u);
    EXPECT_EQ(d.client->watch_count(), paths.size());
    for (const auto& line : d.log)
        EXPECT_EQ(line.find("does not take several watches"), std::string::npos) << line;
}

TEST(SharedWatch, MoreWatchesThanOneStreamTakesGoOnMoreStreams) {
    LocalCloud cloud;
    SharingDevice d(cloud);
    const std::string uid = d.sign_up();
    std::vector<RequestId> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(d.client->watch("users/" + uid + "/profile/n" + std::to_string(i)));
    ASSERT_TRUE(d.pump_until([&] { return d.posts().size() == ids.size(); }));
    EXPECT_EQ(d.client->watch_connections(), 2);
}

}  // namespace
}  // namespace tavrik::net
