// The matchmaking test cloud and its scripted devices.
#include "server/match/testing/match_fixture.h"

#include "protocol/cloud.h"

namespace tavrik::server::match::testing {

void MatchFixture::SetUp() {
    CloudFixture::SetUp();
    if (HasFatalFailure()) return;
    m_match_options.background = false;
    m_match_options.seed = 42;
    m_match_options.workers = 4;
    m_match_options.pairing.expiry_s = 3600;
    m_match_options.rematch_window_s = 60;
    // The fixture's games expire within the hour: reminders would come first at every sweep.
    m_match_options.remind_before_s = 0;
    m_match_options.bot.delay_ms = 20000;
    m_match_options.bot.guess_ms = 1000;
    m_match_options.bot.strength = 1.0;
    m_match_options.bot.api_key = "test";
    adjust_match(m_match_options);
    m_verifier = make_local_verifier(server().identity());
    start_service();
}

void MatchFixture::start_service() {
    MatchBackend backend;
    backend.tree = &server().tree_access();
    backend.verifier = m_verifier.get();
    backend.push = &server().push();
    backend.clock = &m_clock;
    backend.public_url = "http://127.0.0.1:" + std::to_string(port());
    m_service = std::make_unique<MatchService>(backend, m_match_options);
    auto started = m_service->start();
    ASSERT_TRUE(started.ok()) << started.error().message;
    server().set_handler(m_match_options.path, m_service->endpoint());
}

void MatchFixture::restart_service() {
    stop_service();
    m_service.reset();
    start_service();
}

void MatchFixture::restart_cloud() {
    m_streams.clear();
    stop_service();
    m_service.reset();
    stop_cloud();
    start_cloud();
    m_verifier = make_local_verifier(server().identity());
    start_service();
}

void MatchFixture::TearDown() {
    m_streams.clear();
    stop_service();
    CloudFixture::TearDown();
}

void MatchFixture::stop_service() {
    if (m_service) m_service->stop();
}

WorkerOptions MatchFixture::worker_options() {
    WorkerOptions wo;
    wo.cloud_url = "http://127.0.0.1:" + std::to_string(port());
    wo.admin_token = admin();
    wo.api_key = "test";
    wo.match = m_match_options;
    wo.clock = &m_clock;
    wo.http.new_connections_per_address = {};  // as the fixture's cloud
    return wo;
}

Device MatchFixture::device(const std::string& name, const std::string& photo) {
    Device d;
    d.user = sign_up();
    d.name = name;
    const Json user = {{"profile", {{"nickname", name}, {"imageUrl", photo}, {"trophy", 1000}}},
                       {"match", ""}};
    auto written = http().put(target("users/" + d.uid(), d.user.id_token), user.dump());
    EXPECT_EQ(written.status, 200) << written.body;
    auto reg = http().post(std::string(protocol::k_push_register), "{}",
                           {{"Authorization", "Bearer " + d.user.id_token}});
    EXPECT_EQ(reg.status, 200) << reg.body;
    d.push_token = reg.json().value("token", "");
    const Json fcm = {{"token", d.push_token}, {"os", "No Browser,iOS or Android"}};
    auto stored = http().put(target("users/" + d.uid() + "/fcm", d.user.id_token), fcm.dump());
    EXPECT_EQ(stored.status, 200) << stored.body;
    return d;
}

std::string MatchFixture::match_text(const std::string& category, const std::string& code,
                                     int trophies, const std::string& uid) {
    return category + "|" + code + "|" + std::to_string(trophies) + "|" + uid + "||0";
}

TestResponse MatchFixture::find_match(const Device& device, const std::string& category,
                                      const std::string& code, int trophies) {
    const Json body = {{"uid", device.uid()},
                       {"match", match_text(category, code, trophies, device.uid())},
                       {"token", device.user.id_token}};
    return find_match_raw(body.dump());
}

TestResponse MatchFixture::find_match_raw(const std::string& body) {
    return http().post(m_match_options.path, body, {{"Content-Type", "application/json"}});
}

Json MatchFixture::next_push(const Device& device, int timeout_ms) {
    auto& stream = m_streams[device.uid()];
    if (!stream) {
        stream = std::make_unique<TestStream>(
            port(), std::string(protocol::k_push_stream) + "?token=" + device.push_token);
        EXPECT_EQ(stream->status(), 200) << stream->error_body();
    }
    auto event = stream->next_data(timeout_ms);
    if (!event || !event->data.is_object() || !event->data.contains("data")) return Json::object();
    return event->data["data"];
}

TestResponse MatchFixture::write_side(const Device& device, const std::string& category,
                                      const std::string& game_id, const std::string& key,
                                      const Json& node) {
    return http().put(target("games/" + category + "/" + game_id + "/" + key, device.user.id_token),
                      node.dump());
}

TestResponse MatchFixture::write_text(const Device& device, const std::string& path,
                                      const std::string& text) {
    return http().put(target(path, device.user.id_token), Json(text).dump());
}

}  // namespace tavrik::server::match::testing
