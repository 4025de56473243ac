// The development Facebook login over tavrik-cloud, and the scripted fake.
#include "net/facebook.h"

#include <nlohmann/json.hpp>

#include "net/client_context.h"
#include "protocol/cloud.h"

namespace tavrik::net {

using nlohmann::json;

// Logs a test user in over HTTP and sends Graph requests, and below that does the same from a
// script for tests. In both classes login() sets the status to processing and returns, and the
// outcome reaches the sink later: from the transport's callback in the first, from pump() in the
// second. A logout() in between drops the login's outcome, so no login result is posted for it.
DevFacebookLogin::DevFacebookLogin(HttpTransport& transport, engine::AsyncSink& sink,
                                   std::string cloud_url, std::string test_user)
    : m_transport(transport),
      m_sink(sink),
      m_cloud_url(std::move(cloud_url)),
      m_test_user(std::move(test_user)),
      m_life(std::make_unique<Lifeline>()) {}

// Defined here because the header only declares Lifeline, and unique_ptr needs the complete type
// to delete it.
DevFacebookLogin::~DevFacebookLogin() = default;

void DevFacebookLogin::login(const std::vector<std::string>& permissions) {
    (void)permissions;  // the development accounts grant every permission
    if (m_status == k_facebook_processing) return;
    m_status = k_facebook_processing;
    m_token.clear();
    HttpRequest req;
    req.method = "POST";
    req.url = m_cloud_url + std::string(protocol::k_dev_facebook_token);
    req.headers.push_back({"Content-Type", "application/json"});
    // A test user already made gives a new token only for one of its own: the last one
    // this login was given, as a device keeps its provider's session.
    json body = {{"name", m_test_user}};
    if (!m_own_token.empty()) body["access_token"] = m_own_token;
    // The replace handler swaps invalid UTF-8 in the name for a substitute character; by default
    // dump() would throw.
    req.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    std::uint64_t generation = ++m_generation;
    m_transport.start(std::move(req), m_life->guard([this, generation](HttpResponse&& r) {
        // If a login takes generation 1, a logout makes it 2 and a new login takes 3, the late
        // answer to the first no longer matches and cannot overwrite the newer state.
        if (generation != m_generation) return;
        json doc = json::parse(r.body, nullptr, /*allow_exceptions=*/false);
        std::string token;
        if (r.ok() && doc.is_object() && doc.contains("access_token") &&
            doc["access_token"].is_string())
            token = doc["access_token"].get<std::string>();
        m_status = token.empty() ? k_facebook_failed : k_facebook_authorised;
        if (!token.empty()) {
            m_own_token = token;
            // The token is passed as an argument because access_token() is still empty at this
            // point; m_token is set just below.
            if (on_own_token) on_own_token(m_test_user, token);
        }
        m_token = std::move(token);
        // The id is 0 because login() gives its caller no request id to match.
        auto result = make_result(k_facebook_login, 0, {}, !m_token.empty(), {}, r.status);
        result.fields["status"] = m_status;
        if (m_token.empty()) result.fields["error"] = answer_error(r);
        m_sink.post(std::move(result));
    }));
}

void DevFacebookLogin::logout() {
    ++m_generation;
    m_status = k_facebook_idle;
    m_token.clear();
}

RequestId DevFacebookLogin::graph_request(std::string_view path) {
    RequestId id = m_next_id++;
    std::string shown(path);
    std::string rest(path);
    // "me" and "/me" thus ask for the same URL, while the result carries the path as the caller
    // wrote it.
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    // "me?…" goes to the cloud's Graph endpoint for the signed-in test user.
    std::string base(protocol::k_graph_me);
    base.erase(base.size() - 2);  // the Graph version folder, without "me"
    HttpRequest req;
    req.url = m_cloud_url + base + rest;
    if (!m_token.empty())
        req.headers.push_back({std::string(protocol::k_header_authorization), "Bearer " + m_token});
    // There is no generation check here, so a Graph answer is posted even after a logout.
    m_transport.start(std::move(req), m_life->guard([this, id, shown](HttpResponse&& r) {
        auto result = make_result(k_graph, id, shown, r.ok(), std::move(r.body), r.status);
        if (!r.ok()) result.fields["error"] = answer_error(r);
        m_sink.post(std::move(result));
    }));
    return id;
}

// ---- fake -----------------------------------------------------------------------------

void FakeFacebookLogin::login(const std::vector<std::string>& permissions) {
    if (m_status == k_facebook_processing) return;
    last_permissions = permissions;
    ++logins;
    m_status = k_facebook_processing;
    m_login_pending = true;
}

void FakeFacebookLogin::logout() {
    m_status = k_facebook_idle;
    m_login_pending = false;
}

RequestId FakeFacebookLogin::graph_request(std::string_view path) {
    RequestId id = m_next_id++;
    graph_paths.emplace_back(path);
    // The outcome is fixed now and not at pump(), so a request made before the login has been
    // pumped fails with 401 even if that login then succeeds.
    bool ok = m_status == k_facebook_authorised && m_graph_status >= 200 && m_graph_status < 300;
    auto r = make_result(k_graph, id, std::string(path), ok, ok ? m_graph_body : std::string(),
                         m_status == k_facebook_authorised ? m_graph_status : 401);
    if (!ok) r.fields["error"] = "graph request failed";
    m_pending.push_back(std::move(r));
    return id;
}

void FakeFacebookLogin::pump() {
    if (m_login_pending) {
        m_login_pending = false;
        // m_fail is read here, so a test may still change the script between login() and pump().
        m_status = m_fail ? k_facebook_failed : k_facebook_authorised;
        auto r = make_result(k_facebook_login, 0, {}, !m_fail, {}, m_fail ? 0 : 200);
        r.fields["status"] = m_status;
        m_sink.post(std::move(r));
    }
    // Graph answers go out after the login result, in the order they were requested.
    while (!m_pending.empty()) {
        m_sink.post(std::move(m_pending.front()));
        m_pending.pop_front();
    }
}

}  // namespace tavrik::net
