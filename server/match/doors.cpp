// Token checks and push sending, in-process and over REST.
#include "server/match/doors.h"

#include "protocol/cloud.h"
#include "server/request_parse.h"

namespace tavrik::server::match {

using nlohmann::json;

namespace {

// Implements the matchmaker's token check and push sending as adapters that turn each outcome into
// one Result for the caller's callback. The in-process verifier asks Identity and answers before
// verify returns, while the REST classes build a JSON POST, hand it to a shared HttpClient and
// answer from that client's callback. HTTP statuses are sorted into error kinds, so a caller can
// tell a refused token or device from a service that could not answer. Identity and HttpClient are
// held by reference and must outlive the objects made here.
class LocalVerifier final : public TokenVerifier {
public:
    explicit LocalVerifier(const Identity& identity) : m_identity(identity) {}
    void verify(const std::string& id_token,
                std::function<void(Result<std::string>)> done) override {
        auto v = m_identity.verify(id_token);
        if (!v.ok()) return done(v.error());
        done(v->uid);
    }

private:
    const Identity& m_identity;
};

// The identity service answers errors as {"error":{"message":"TOKEN_EXPIRED",...}}.
std::string identity_message(const ClientResponse& r) {
    // Falls back to the bare status when the body has another shape, so a 503 with an HTML page
    // becomes "HTTP 503".
    auto body = json_body(r);
    if (body.ok() && body->is_object() && body->contains("error") && (*body)["error"].is_object()) {
        const json& e = (*body)["error"];
        if (e.contains("message") && e["message"].is_string())
            return e["message"].get<std::string>();
    }
    return "HTTP " + std::to_string(r.status);
}

class RestVerifier final : public TokenVerifier {
public:
    RestVerifier(HttpClient& client, std::string api_key)
        : m_client(client), m_key(std::move(api_key)) {}

    void verify(const std::string& id_token,
                std::function<void(Result<std::string>)> done) override {
        // An empty token is refused without a request, and done then runs before verify returns.
        if (id_token.empty()) return done(make_error(ErrorKind::auth, "INVALID_ID_TOKEN"));
        HttpRequest req;
        req.method = "POST";
        req.target = std::string(protocol::k_lookup) + "?key=" + m_key;
        req.headers.push_back(Header{"Content-Type", "application/json"});
        req.body = dump_json(json{{"idToken", id_token}});
        // The callback owns done and captures nothing of this object, so answering does not need
        // the verifier to be alive still.
        m_client.request(std::move(req), [done = std::move(done)](Result<ClientResponse> r) {
            if (!r.ok()) return done(r.error());
            // Only 400 and 401 blame the token. Any other failure, say a 503, is a network error,
            // so an outage is not reported as a bad login.
            if (r->status == 400 || r->status == 401)
                return done(make_error(ErrorKind::auth, identity_message(*r)));
            if (r->status != 200) return done(make_error(ErrorKind::network, identity_message(*r)));
            auto body = json_body(*r);
            if (body.ok() && body->is_object() && body->contains("users") &&
                (*body)["users"].is_array() && !(*body)["users"].empty() &&
                (*body)["users"][0].is_object()) {
                const json& user = (*body)["users"][0];
                if (user.contains("localId") && user["localId"].is_string()) {
                    return done(user["localId"].get<std::string>());
                }
            }
            // A 200 without a usable localId says nothing about the token, hence network and not
            // auth.
            done(make_error(ErrorKind::network, "accounts:lookup answered without a user"));
        });
    }

private:
    HttpClient& m_client;
    std::string m_key;
};

class RestPush final : public PushSender {
public:
    RestPush(HttpClient& client, std::string project, std::function<std::string()> credential)
        : m_client(client), m_project(std::move(project)), m_credential(std::move(credential)) {}

    void send(const PushMessage& message, std::function<void(Result<std::string>)> done) override {
        json m = {{"token", message.token}, {"data", message.data}};
        // The member is left out altogether when the message has no notification, which makes it a
        // data-only push.
        if (message.notification) m["notification"] = *message.notification;
        HttpRequest req;
        req.method = "POST";
        req.target = protocol::push_send_path(m_project);
        req.headers.push_back(Header{"Content-Type", "application/json"});
        // The credential is fetched anew for each send, so a renewed token is picked up without
        // rebuilding the sender.
        req.headers.push_back(Header{"Authorization", "Bearer " + m_credential()});
        req.body = dump_json(json{{"message", m}});
        m_client.request(std::move(req), [done = std::move(done)](Result<ClientResponse> r) {
            if (!r.ok()) return done(r.error());
            auto body = json_body(*r);
            // Success needs both the 200 and a string name. A 200 without one falls through to the
            // network error at the end.
            if (r->status == 200 && body.ok() && body->is_object() && body->contains("name") &&
                (*body)["name"].is_string()) {
                return done((*body)["name"].get<std::string>());
            }
            // Kept apart as not_found so the caller can recognise a device token that is gone. A
            // 404 without that word ends as a network error.
            if (r->status == 404 && r->body.find("UNREGISTERED") != std::string::npos) {
                return done(make_error(ErrorKind::not_found, "UNREGISTERED"));
            }
            if (r->status == 400) return done(make_error(ErrorKind::invalid, r->body));
            done(make_error(ErrorKind::network,
                            "messages:send answered HTTP " + std::to_string(r->status)));
        });
    }

private:
    HttpClient& m_client;
    std::string m_project;
    std::function<std::string()> m_credential;
};

}  // namespace

std::unique_ptr<TokenVerifier> make_local_verifier(const Identity& identity) {
    return std::make_unique<LocalVerifier>(identity);
}

std::unique_ptr<TokenVerifier> make_rest_verifier(HttpClient& client, std::string api_key) {
    return std::make_unique<RestVerifier>(client, std::move(api_key));
}

std::unique_ptr<PushSender> make_rest_push(HttpClient& client, std::string project_id,
                                           std::function<std::string()> credential) {
    return std::make_unique<RestPush>(client, std::move(project_id), std::move(credential));
}

}  // namespace tavrik::server::match
