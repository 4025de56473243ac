// FacebookLogin: "log in with Facebook" (an access token for the cloud's sign-in) and the
// Graph request for the player's name and picture, with a desktop implementation over
// tavrik-cloud's development Facebook and a fake for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async.h"
#include "net/cloud_client.h"
#include "net/http_transport.h"
#include "net/kinds.h"

namespace tavrik::net {

class Lifeline;

// The Graph request the profile uses.
inline constexpr char k_graph_me_request[] = "me?fields=picture.height(145).width(145),name";

// Results go to the sink from the transport's or the fake's pump: k_facebook_login when a
// login ends (any outcome) and k_graph for a Graph request.
class FacebookLogin {
public:
    virtual ~FacebookLogin() = default;
    // Starts a login asking for the permissions; does nothing while one is PROCESSING.
    virtual void login(const std::vector<std::string>& permissions) = 0;
    virtual void logout() = 0;
    // k_facebook_idle, k_facebook_processing, k_facebook_authorised or k_facebook_failed.
    virtual std::string status() const = 0;
    // The access token of an AUTHORISED login, "" otherwise. A credential: never log it.
    virtual std::string access_token() const = 0;
    // GETs a Graph path such as k_graph_me_request with the access token.
    virtual RequestId graph_request(std::string_view path) = 0;
};

// The desktop login: asks the cloud's development Facebook for the access token of a
// named test user (there is no Facebook dialog on this machine) and sends Graph requests
// to the cloud's Graph endpoint. Its transfers run when the shared transport is pumped
// (the cloud client's pump() does that).
class DevFacebookLogin final : public FacebookLogin {
public:
    // cloud_url as in CloudSettings; test_user names the development account to log in as.
    DevFacebookLogin(HttpTransport& transport, engine::AsyncSink& sink, std::string cloud_url,
                     std::string test_user);
    ~DevFacebookLogin() override;

    void login(const std::vector<std::string>& permissions) override;
    void logout() override;
    std::string status() const override { return m_status; }
    std::string access_token() const override { return m_token; }
    RequestId graph_request(std::string_view path) override;

    // A token the cloud gave this test user elsewhere (the player's other device): a test
    // user already made logs in again only with one of its own.
    void set_own_token(std::string token) { m_own_token = std::move(token); }
    // Told each new token the cloud gives, so the app can keep it across runs.
    std::function<void(const std::string& user, const std::string& token)> on_own_token;
    void set_test_user(std::string name) {
        if (name != m_test_user) m_own_token.clear();
        m_test_user = std::move(name);
    }

private:
    HttpTransport& m_transport;
    engine::AsyncSink& m_sink;
    std::string m_cloud_url;
    std::string m_test_user;
    std::string m_status = k_facebook_idle;
    std::string m_token;
    std::string m_own_token;  // the last token the cloud gave for m_test_user, kept past logout
    std::uint64_t m_generation = 0;  // a logout makes a login in flight moot
    RequestId m_next_id = 1;
    std::unique_ptr<Lifeline> m_life;
};

// A scripted login for tests: login() ends at the next pump() with the scripted outcome;
// Graph requests answer the scripted body.
class FakeFacebookLogin final : public FacebookLogin {
public:
    explicit FakeFacebookLogin(engine::AsyncSink& sink) : m_sink(sink) {}

    void login(const std::vector<std::string>& permissions) override;
    void logout() override;
    std::string status() const override { return m_status; }
    std::string access_token() const override {
        return m_status == k_facebook_authorised ? m_token : std::string();
    }
    RequestId graph_request(std::string_view path) override;
    // Posts what login() and graph_request() started.
    void pump();

    // Script: the next logins succeed with this token, or fail.
    void succeed_with(std::string token) {
        m_token = std::move(token);
        m_fail = false;
    }
    void fail_logins() { m_fail = true; }
    void set_graph_answer(int status, std::string body) {
        m_graph_status = status;
        m_graph_body = std::move(body);
    }

    std::vector<std::string> last_permissions;
    std::vector<std::string> graph_paths;
    int logins = 0;

private:
    engine::AsyncSink& m_sink;
    std::string m_status = k_facebook_idle;
    std::string m_token = "fake-facebook-token";
    bool m_fail = false;
    int m_graph_status = 200;
    std::string m_graph_body = R"({"id":"1","name":"Test Player","picture":{"data":{"url":""}}})";
    std::deque<engine::AsyncResult> m_pending;
    bool m_login_pending = false;
    RequestId m_next_id = 1;
};

}  // namespace tavrik::net
