// MatchFixture: a test cloud with the matchmaking side served inside it, and scripted devices
// that sign up, register for push and play through the public REST shapes, as the game does.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "server/match/doors.h"
#include "server/match/service.h"
#include "server/match/worker.h"
#include "server/testing/cloud_fixture.h"

namespace tavrik::server::match::testing {

using server::testing::Json;
using server::testing::TestClient;
using server::testing::TestResponse;
using server::testing::TestStream;
using server::testing::TestUser;

// One player's device: its account, its profile, and its push registration.
struct Device {
    TestUser user;
    std::string name;
    std::string push_token;
    std::string uid() const { return user.uid; }
};

class MatchFixture : public server::testing::CloudFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Called before the service is made; tests change its options here. The defaults: no
    // background thread (tests call the run_*() passes), short times, a fixed seed.
    virtual void adjust_match(MatchOptions& options) { (void)options; }

    MatchService& service() { return *m_service; }
    void stop_service();
    // A new service in place of the old one, with m_match_options (a restarted cloud).
    void restart_service();
    // The whole cloud stopped and started again on its data (its port changes), with a new
    // service; push streams are opened again on their next use.
    void restart_cloud();

    // Signs up, writes users/{uid} with this nickname and avatar, registers for push and
    // writes users/{uid}/fcm, all as the device itself.
    Device device(const std::string& name, const std::string& photo = "4");

    // "category|code|trophies|uid||0"
    static std::string match_text(const std::string& category, const std::string& code,
                                  int trophies, const std::string& uid);
    // POST find_match_http as the game sends it.
    TestResponse find_match(const Device& device, const std::string& category,
                            const std::string& code, int trophies = 1000);
    TestResponse find_match_raw(const std::string& body);

    // The data of the next push message that reaches the device, {} when none comes in
    // `timeout_ms`. Opens the device's stream on first use.
    Json next_push(const Device& device, int timeout_ms = 5000);

    // The device writes its player node of a game (update_p1), with its own ID token.
    TestResponse write_side(const Device& device, const std::string& category,
                            const std::string& game_id, const std::string& key, const Json& node);
    TestResponse write_text(const Device& device, const std::string& path, const std::string& text);

    Json tree_get(const std::string& path) { return admin_get(path); }

    // Options for a matchmaking worker apart from this cloud, reaching it over REST with
    // m_match_options and the test's clock.
    WorkerOptions worker_options();

    MatchOptions m_match_options;

private:
    void start_service();

    std::unique_ptr<TokenVerifier> m_verifier;
    std::unique_ptr<MatchService> m_service;
    std::map<std::string, std::unique_ptr<TestStream>> m_streams;  // by uid
};

}  // namespace tavrik::server::match::testing
