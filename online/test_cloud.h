// TestCloud: a tavrik-cloud started in-process in a fresh folder on a free loopback port,
// stopped and removed by its destructor, with administrator access to the tree and a reader of
// the analytics events it stored. For the tests of the game's cloud writers and of the tavrik
// program against a real cloud.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/server.h"
#include "server/tree_access.h"

namespace tavrik::online::testing {

using nlohmann::json;

// A tavrik-cloud in a fresh folder on a free loopback port, stopped and removed at the end.
class Cloud {
public:
    Cloud() {
        char pattern[] = "/tmp/tavrik-online-test-XXXXXX";
        if (char* made = ::mkdtemp(pattern)) m_dir = made;
        server::Options o;
        o.data_dir = m_dir + "/data";
        o.full_sync = false;
        m_server = std::make_unique<server::Server>(o);
        auto port = m_server->start();
        EXPECT_TRUE(port.ok()) << (port.ok() ? "" : port.error().message);
        if (port.ok()) m_url = "http://127.0.0.1:" + std::to_string(*port);
    }
    ~Cloud() {
        m_server->stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    const std::string& url() const { return m_url; }
    // The running cloud, for tests that serve an endpoint of their own in it.
    server::Server& server() { return *m_server; }

    void admin_put(const std::string& path, const json& value) {
        std::promise<bool> done;
        m_server->tree_access().put(
            split(path), value, std::nullopt,
            [&](Result<server::WriteOutcome> r) { done.set_value(r.ok()); });
        ASSERT_TRUE(done.get_future().get()) << path;
    }
    json admin_get(const std::string& path) {
        std::promise<json> done;
        m_server->tree_access().get(split(path), [&](Result<server::NodeValue> r) {
            done.set_value(r.ok() ? r->value : json("read failed"));
        });
        return done.get_future().get();
    }
    // The analytics events the cloud has stored, as (name, params) in arrival order.
    std::vector<std::pair<std::string, json>> events() {
        std::vector<std::pair<std::string, json>> out;
        sqlite3* db = nullptr;
        const std::string file = m_dir + "/data/tavrik.db";
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT name, params FROM analytics_events ORDER BY id", -1,
                                   &st, nullptr) == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW) {
                    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                    const auto* params = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                    out.emplace_back(name ? name : "", json::parse(params ? params : "null"));
                }
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

private:
    static server::Path split(const std::string& path) {
        server::Path out;
        std::size_t i = 0;
        while (i <= path.size()) {
            std::size_t slash = std::min(path.find('/', i), path.size());
            if (slash > i) out.push_back(path.substr(i, slash - i));
            i = slash + 1;
        }
        return out;
    }

    std::string m_dir;
    std::string m_url;
    std::unique_ptr<server::Server> m_server;
};

}  // namespace tavrik::online::testing
