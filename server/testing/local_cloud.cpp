// Starting, restarting and seeding an in-process tavrik-cloud for tests.
#include "server/testing/local_cloud.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "server/push.h"
#include "server/server.h"
#include "server/tree_access.h"

namespace tavrik::server::testing {

using nlohmann::json;

namespace {

// Runs a Server inside the test process, its settings and data under one temporary folder that
// lasts as long as the LocalCloud. The first start lets the system choose a port, and a restart
// builds a new Server on that port and folder, so clients can keep their URL. The administrator
// and push calls skip HTTP: they hand the Server a callback and block on a future until it has
// run.
server::Path to_path(const std::string& path) {
    server::Path out;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        // Empty segments are dropped, so "/users//a/" gives {users, a}, and "" or "/" gives an
        // empty Path.
        if (slash > i) out.push_back(path.substr(i, slash - i));
        i = slash + 1;
    }
    return out;
}

}  // namespace

LocalCloud::LocalCloud(LocalCloudOptions options) : m_options(std::move(options)) {
    char pattern[] = "/tmp/tavrik-local-cloud-XXXXXX";
    if (char* made = ::mkdtemp(pattern)) m_dir = made;
    // The text goes in as a JSON string, not as a nested object. The temporary stream is closed at
    // the end of this statement, so the file is complete before start() names it to the server.
    std::ofstream(m_dir + "/config.json") << json{{"kx_config", m_options.config_text}}.dump();
    start(0);
}

LocalCloud::~LocalCloud() {
    stop();
    std::error_code ignored;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
}

bool LocalCloud::start(std::uint16_t port) {
    server::Options o;
    o.port = port;
    o.data_dir = m_dir + "/data";
    o.config_file = m_dir + "/config.json";
    o.answer_delay_ms = m_options.answer_delay_ms;
    o.tick_ms = m_options.tick_ms;
    o.clock = m_options.clock;
    o.full_sync = false;  // tests need no power-loss durability
    // Games and fault proxies of the tests open many connections from one address.
    o.connection_rate = {};
    o.dev_facebook = m_options.dev_facebook;
    m_server = std::make_unique<server::Server>(o);
    auto started = m_server->start();
    if (!started) return false;
    // Set on success only, so a failed restart keeps the old port for another try.
    m_port = *started;
    return true;
}

void LocalCloud::stop() {
    if (m_server) m_server->stop();
}

bool LocalCloud::restart() {
    stop();
    // The old Server is destroyed before a new one is built on the same port and folder.
    m_server.reset();
    return start(m_port);
}

std::string LocalCloud::url() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}
std::string LocalCloud::project_id() const {
    // start() leaves project_id at its default, so a default Options holds the value in use.
    return server::Options{}.project_id;
}

bool LocalCloud::admin_put(const std::string& path, const std::string& text) {
    std::promise<bool> done;
    m_server->tree_access().put(to_path(path), json::parse(text), std::nullopt,
                                [&](Result<server::WriteOutcome> r) { done.set_value(r.ok()); });
    // Waiting here keeps `done` alive for the callback, which holds it by reference.
    return done.get_future().get();
}

std::string LocalCloud::admin_get(const std::string& path) {
    std::promise<std::string> done;
    m_server->tree_access().get(to_path(path), [&](Result<server::NodeValue> r) {
        // A bare error is not valid JSON, so it differs from a stored string, which dump() returns
        // in quotes.
        done.set_value(r.ok() ? r->value.dump() : std::string("error"));
    });
    return done.get_future().get();
}

bool LocalCloud::send_push(const std::string& device_token, const std::string& data_json,
                           const std::string& title) {
    server::PushMessage message;
    message.token = device_token;
    message.data = json::parse(data_json);
    // Without a title the message carries data alone.
    if (!title.empty()) message.notification = json{{"title", title}, {"body", ""}};
    std::promise<bool> done;
    m_server->push().send(message, [&](Result<std::string> r) { done.set_value(r.ok()); });
    return done.get_future().get();
}

}  // namespace tavrik::server::testing
