// Cloud: tavrik-cloud as a child process over a folder of a test's own, on loopback, with no bot
// (a waiting game waits for the other player), and the administrator's reads and writes straight
// to it, for the tests that drive the program's screens against a real cloud.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/child_server.h"
#include "net/http_transport.h"
#include "protocol/path.h"

namespace tavrik::app::testing {

class Cloud {
public:
    // `exe` is tavrik-cloud.
    Cloud(const std::string& exe, const std::string& dir)
        : m_process({exe, "--port", "0", "--host", "127.0.0.1", "--data", dir, "--no-bot",
                     "--per-address", "100000", "--sweep", "1"}) {
        std::ifstream token(dir + "/admin-token");
        std::getline(token, m_admin);
    }
    std::uint16_t port() const {
        const std::string p = m_process.port();
        return p.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(p));
    }
    bool running() const { return port() != 0 && !m_admin.empty(); }
    nlohmann::json get(const std::string& path) { return send("GET", path, ""); }
    nlohmann::json put(const std::string& path, const nlohmann::json& value) {
        return send("PUT", path, value.dump());
    }

private:
    nlohmann::json send(const std::string& method, const std::string& path, std::string body) {
        net::HttpRequest req;
        req.method = method;
        req.url = m_process.url() + "/" + path + ".json?auth=" + protocol::percent_encode(m_admin);
        req.body = std::move(body);
        req.timeout_ms = 5000;
        bool done = false;
        nlohmann::json out;
        m_http.start(std::move(req), [&](net::HttpResponse&& r) {
            done = true;
            if (r.ok()) out = nlohmann::json::parse(r.body, nullptr, false);
            if (out.is_discarded()) out = nullptr;
        });
        while (!done) {
            m_http.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    }
    ChildServer m_process;
    std::string m_admin;
    net::HttpTransport m_http;
};

}  // namespace tavrik::app::testing
