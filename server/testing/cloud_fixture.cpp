// The per-test cloud: temporary data folder, fake clock, start and restart.
#include "server/testing/cloud_fixture.h"

#include <ftw.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "protocol/cloud.h"

namespace tavrik::server::testing {

// Gives a gtest case a running Server over a folder of its own: SetUp fills the options and starts
// it, TearDown stops it. Folder, clock and options outlive a single Server, so stop_cloud followed
// by start_cloud brings up a new one on the same data and the same time. The sign-up and
// administrator helpers go through the HTTP client, so they need a started cloud.
TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tavrik-cloud-test-XXXXXX";
    if (char* made = ::mkdtemp(templ.data())) m_path = made;
}

TempFolder::~TempFolder() {
    // FTW_DEPTH visits a folder's contents before the folder, so remove() finds it empty; FTW_PHYS
    // removes a symbolic link itself and does not follow it.
    if (m_path.empty()) return;
    ::nftw(
        m_path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

TestClock::TestClock()
    : m_now(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count()) {}

void CloudFixture::SetUp() {
    // With an empty path data_dir would become /cloud at the root of the file system.
    ASSERT_FALSE(m_folder.path().empty());
    m_options.data_dir = m_folder.path() + "/cloud";
    m_options.clock = &m_clock;
    m_options.tick_ms = 20;
    m_options.threads = 2;
    // Tests sign many users up and open many connections from one address; the limits are
    // tested on their own.
    m_options.connection_rate = {};
    m_options.sign_up_limit = {};
    m_options.dev_facebook_token_limit = {};
    m_options.analytics_limit = {};
    // Runs after the settings above, so a test's override has the last word.
    adjust(m_options);
    start_cloud();
}

void CloudFixture::TearDown() {
    stop_cloud();
}

void CloudFixture::start_cloud() {
    m_client.reset();
    m_server = std::make_unique<Server>(m_options);
    auto started = m_server->start();
    ASSERT_TRUE(started.ok()) << started.error().message;
    m_port = started.value();
    m_client = std::make_unique<TestClient>(m_port);
}

void CloudFixture::stop_cloud() {
    m_client.reset();
    // Null when the test has already stopped the cloud itself, or when SetUp failed before
    // starting it.
    if (m_server) m_server->stop();
    m_server.reset();
}

TestUser CloudFixture::sign_up() {
    auto r = http().post(std::string(protocol::k_sign_up) + "?key=test",
                         R"({"returnSecureToken":true})");
    // EXPECT, since gtest's ASSERT macros need a function returning void; a body that is no JSON
    // object gives a TestUser of empty strings.
    EXPECT_EQ(r.status, 200) << r.body;
    auto j = r.json();
    TestUser u;
    if (!j.is_object()) return u;
    u.uid = j.value("localId", "");
    u.id_token = j.value("idToken", "");
    u.refresh_token = j.value("refreshToken", "");
    return u;
}

std::string CloudFixture::target(const std::string& path, const std::string& credential,
                                 const std::string& extra_query) {
    std::string t = "/" + path + ".json";
    std::string q;
    if (!credential.empty()) q = "auth=" + credential;
    // Path users/a with credential T and extra_query x=1 ends as /users/a.json?auth=T&x=1, and
    // without the credential as /users/a.json?x=1.
    if (!extra_query.empty()) q += (q.empty() ? "" : "&") + extra_query;
    if (!q.empty()) t += "?" + q;
    return t;
}

void CloudFixture::admin_put(const std::string& path, const std::string& json_text) {
    auto r = http().put(target(path, admin()), json_text);
    ASSERT_EQ(r.status, 200) << path << ": " << r.body;
}

Json CloudFixture::admin_get(const std::string& path) {
    auto r = http().get(target(path, admin()));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
}

}  // namespace tavrik::server::testing
