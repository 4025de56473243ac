// CloudFixture: a tavrik-cloud on loopback in a fresh data folder, with a fake clock, for
// each test; and helpers to sign users up and to reach the tree as administrator.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "server/server.h"
#include "server/testing/test_client.h"

namespace tavrik::server::testing {

struct TestUser {
    std::string uid;
    std::string id_token;
    std::string refresh_token;
};

// A fresh temporary folder, removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The clock a test's cloud runs on: the real time when the test starts, then moved only by
// the test. Thread-safe.
class TestClock final : public core::Clock {
public:
    TestClock();
    std::int64_t now_ms() const override { return m_now.load(); }
    void advance_ms(std::int64_t ms) { m_now.fetch_add(ms); }

private:
    std::atomic<std::int64_t> m_now;
};

class CloudFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Called by SetUp before the cloud starts; tests may change options first by
    // overriding this.
    virtual void adjust(Options& options) { (void)options; }

    // Starts (or restarts after stop_cloud) the cloud on the same data folder.
    void start_cloud();
    void stop_cloud();

    std::uint16_t port() const { return m_port; }
    const std::string& admin() const { return m_server->admin_token(); }
    Server& server() { return *m_server; }
    TestClient& http() { return *m_client; }

    TestUser sign_up();
    // "/<path>.json?auth=<credential>" (no auth parameter when the credential is empty).
    static std::string target(const std::string& path, const std::string& credential,
                              const std::string& extra_query = {});
    // Writes as administrator and checks the write went through.
    void admin_put(const std::string& path, const std::string& json_text);
    Json admin_get(const std::string& path);

    TempFolder m_folder;
    TestClock m_clock;
    Options m_options;

private:
    std::unique_ptr<Server> m_server;
    std::unique_ptr<TestClient> m_client;
    std::uint16_t m_port = 0;
};

}  // namespace tavrik::server::testing
