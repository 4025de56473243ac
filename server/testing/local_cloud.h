// LocalCloud: a tavrik-cloud started in-process on a free loopback port with a fresh data
// folder, for the client's tests over real HTTP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"

namespace tavrik::server {
class Server;
}

namespace tavrik::server::testing {

struct LocalCloudOptions {
    std::string config_text = R"({"initCoin":100})";  // served as kx_config
    int answer_delay_ms = 0;
    int tick_ms = 1000;                  // how often the cloud revokes expired stream tokens
    const core::Clock* clock = nullptr;  // the cloud's clock; nullptr = the system's
    bool dev_facebook = false;           // serve the development Facebook provider
};

class LocalCloud {
public:
    explicit LocalCloud(LocalCloudOptions options = {});
    ~LocalCloud();  // stops the cloud and removes its folder

    server::Server& server() { return *m_server; }
    std::string url() const;
    std::string project_id() const;

    // Stops the cloud (every connection and stream drops) and starts it again on the same
    // port and data; false when it would not start.
    bool restart();
    void stop();

    // Administrator access to the tree, in-process; each waits for the cloud's answer.
    bool admin_put(const std::string& path, const std::string& json);
    std::string admin_get(const std::string& path);  // JSON text, "null" when missing
    // Sends a push message to a device token; false when the cloud refused it.
    bool send_push(const std::string& device_token, const std::string& data_json,
                   const std::string& title = {});

private:
    bool start(std::uint16_t port);

    LocalCloudOptions m_options;
    std::string m_dir;
    std::uint16_t m_port = 0;
    std::unique_ptr<server::Server> m_server;
};

}  // namespace tavrik::server::testing
