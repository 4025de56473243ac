// Sign-in requests of the identity endpoints and the refresh-token flow.
#include "net/auth_session.h"

#include <nlohmann/json.hpp>

#include "net/kinds.h"
#include "protocol/cloud.h"
#include "protocol/path.h"

namespace tavrik::net {

using nlohmann::json;

namespace {

// Keeps one cloud user signed in: it sends the identity requests, holds the resulting tokens and
// posts each outcome through the client context. Work that needs a token goes through
// with_token(), which answers at once or queues the caller behind a single shared refresh.
// Sign-ins end in adopt() and sign-outs in forget_user(); both raise m_generation, and each answer
// compares the generation it was sent under with the current one, so a late answer cannot
// overwrite a newer user. Credentials are written to the store whenever they change, but the
// identity token lives in memory only.
std::string text_of(const json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    return {};
}

// Lifetimes arrive as text or as a number, and text_of() levels the two: "3600" and 3600 both give
// 3600. A missing, negative or non-digit value gives 0, so the token counts as expired at once.
// Reading stops once the value passes ten million, which keeps the later multiplication by 1000
// far from overflow.
std::int64_t seconds_of(const json& doc, const char* key) {
    std::string text = text_of(doc, key);
    std::int64_t s = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        if (s > 10'000'000) return s;  // absurdly long; the margin logic copes
        s = s * 10 + (c - '0');
    }
    return s;
}

// Codes of the refresh endpoint that mean the stored credential will never work again.
bool credential_dead(const std::string& code) {
    return code == "INVALID_REFRESH_TOKEN" || code == "TOKEN_EXPIRED" || code == "USER_DISABLED" ||
           code == "USER_NOT_FOUND" || code == "INVALID_GRANT_TYPE" ||
           code == "MISSING_REFRESH_TOKEN";
}

// A body that is not JSON, or is JSON but no object, becomes an empty object. Lookups then find
// nothing, and callers handle it like an answer with missing fields.
json parse_object(const std::string& body) {
    json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
    return doc.is_object() ? doc : json::object();
}

}  // namespace

AuthSession::AuthSession(ClientContext& context, CredentialStore& store,
                         std::int64_t refresh_margin_ms, std::uint64_t seed)
    : m_ctx(context),
      m_store(store),
      m_margin_ms(refresh_margin_ms),
      m_refresh_backoff(BackoffPolicy{1000, 60000, 2.0}, seed ^ 0xA5A5A5A5u) {
    // A user is restored only when both the uid and the refresh token are present, since one is
    // useless without the other. The device token is taken either way, because it can be stored
    // while nobody is signed in.
    if (auto stored = m_store.load()) {
        m_device_token = stored->device_token;
        if (!stored->uid.empty() && !stored->refresh_token.empty()) {
            m_uid = stored->uid;
            m_refresh_token = stored->refresh_token;
            m_provider = stored->provider;
        }
    }
}

// With a margin of 60000 and an expiry at 3600000, the token is good up to 3539999 and no longer
// at 3540000.
bool AuthSession::token_good() const {
    return !m_id_token.empty() && m_ctx.now_ms() + m_margin_ms < m_expires_at_ms;
}

void AuthSession::with_token(TokenWaiter fn) {
    if (!signed_in()) {
        fn(TokenOutcome{true, {}, {}});
        return;
    }
    if (token_good()) {
        fn(TokenOutcome{true, m_id_token, {}});
        return;
    }
    // Queued before the refresh starts, so the caller is in the list whenever the answer comes.
    // The back-off time is not consulted here: it holds back tick(), while a caller who needs a
    // token triggers a request right away.
    m_waiters.push_back(std::move(fn));
    start_refresh();
}

void AuthSession::with_fresh_token(TokenWaiter fn) {
    // An empty token is never good, so a signed-in caller is sent on to a refresh, or joins the
    // one already running.
    m_id_token.clear();
    with_token(std::move(fn));
}

void AuthSession::tick() {
    if (!signed_in() || m_refreshing) return;
    // After a start from stored credentials no token is fetched until somebody asks for one; from
    // then on tick() renews it ahead of its expiry.
    if (m_id_token.empty() && m_waiters.empty()) return;  // nothing needs one yet
    if (!token_good() && m_ctx.now_ms() >= m_retry_refresh_at_ms) start_refresh();
}

void AuthSession::start_refresh() {
    // One refresh at a time; later callers just wait in m_waiters for the same answer.
    if (m_refreshing) return;
    m_refreshing = true;
    HttpRequest req;
    req.method = "POST";
    req.url = m_ctx.endpoint(protocol::k_refresh_token);
    req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    // The body is a form, so characters such as & or + in the token must be encoded or they would
    // change its meaning.
    req.body =
        "grant_type=refresh_token&refresh_token=" + protocol::percent_encode(m_refresh_token);
    req.timeout_ms = m_ctx.request_timeout_ms;
    std::uint64_t generation = m_generation;
    m_ctx.transport.start(std::move(req), m_life.guard([this, generation](HttpResponse&& r) {
        finish_refresh(r, generation);
    }));
}

void AuthSession::finish_refresh(const HttpResponse& response, std::uint64_t generation) {
    // The flag and the list are cleared before any waiter is called. A waiter may call
    // with_token() again, which can then start a new refresh and queue into a fresh list instead
    // of the one being walked.
    m_refreshing = false;
    std::vector<TokenWaiter> waiters;
    waiters.swap(m_waiters);
    // Callers of a new user may also be queued here, as the old request kept start_refresh() from
    // sending another. Going through with_token() again starts the refresh they need, or hands out
    // an empty token if nobody is signed in now.
    if (generation != m_generation) {
        // The user changed meanwhile; whoever waited gets the current user's token.
        for (auto& w : waiters) with_token(std::move(w));
        return;
    }
    json doc = parse_object(response.body);
    std::string id_token = text_of(doc, "id_token");
    if (response.ok() && !id_token.empty()) {
        m_refresh_backoff.reset();
        m_id_token = std::move(id_token);
        // An expires_in of 3600 puts the expiry 3600000 ms after the answer arrived, not after the
        // request was sent.
        m_expires_at_ms = m_ctx.now_ms() + seconds_of(doc, "expires_in") * 1000;
        std::string rotated = text_of(doc, "refresh_token");
        // The service may replace the refresh token. The new one is stored at once, otherwise the
        // next start would load the old one.
        if (!rotated.empty() && rotated != m_refresh_token) {
            m_refresh_token = std::move(rotated);
            save();
        }
        for (auto& w : waiters) w(TokenOutcome{true, m_id_token, {}});
        return;
    }
    std::string code = answer_error(response);
    // Both conditions are needed to sign the user out: a 4xx status and a code known to be final.
    // A server error or an unknown code leaves the user in place.
    if (response.status >= 400 && response.status < 500 && credential_dead(code)) {
        m_ctx.log("CLOUD: the stored sign-in is no longer valid (" + code + "); signed out");
        // The user is forgotten before the result is posted, so the posted uid is empty. The
        // request number is 0 because no sign-in call asked for this result.
        forget_user();
        post_auth(k_auth_refresh, 0, false, code);
        for (auto& w : waiters) w(TokenOutcome{false, {}, code});
        return;
    }
    // The cloud could not be reached or failed: keep the user, try again later.
    m_retry_refresh_at_ms = m_ctx.now_ms() + m_refresh_backoff.next_delay_ms();
    m_ctx.log("CLOUD: token refresh failed (" + code + "); will retry");
    // Waiters are not kept for the retry; each one gets the failure now and has to ask again. The
    // retry from tick() happens only while an older identity token is still held or new waiters
    // have come.
    for (auto& w : waiters) w(TokenOutcome{false, {}, code});
}

// The uid is read at the moment of posting, so callers must finish changing the user first. A
// failure always carries an error text, "FAILED" if none was given.
void AuthSession::post_auth(const char* op, std::uint64_t request, bool ok,
                            const std::string& error) {
    auto r = make_result(k_auth, request, {}, ok);
    r.fields["op"] = op;
    r.fields["uid"] = m_uid;
    if (!ok) r.fields["error"] = error.empty() ? "FAILED" : error;
    m_ctx.post(std::move(r));
}

// Takes over a complete set of credentials. Raising the generation makes answers still under way
// for the previous user stale, and the back-off starts over because earlier failures concerned
// another credential.
void AuthSession::adopt(Tokens t) {
    ++m_generation;
    m_uid = std::move(t.uid);
    m_id_token = std::move(t.id_token);
    m_refresh_token = std::move(t.refresh_token);
    m_provider = std::move(t.provider);
    m_expires_at_ms = m_ctx.now_ms() + t.expires_in_s * 1000;
    m_refresh_backoff.reset();
    m_retry_refresh_at_ms = 0;
    save();
}

// Writes the whole record each time, device token included, so a change to one field keeps the
// others.
void AuthSession::save() {
    m_store.save(StoredCredentials{m_uid, m_refresh_token, m_provider, m_device_token});
}

void AuthSession::forget_user() {
    ++m_generation;
    m_uid.clear();
    m_id_token.clear();
    m_refresh_token.clear();
    m_provider.clear();
    m_expires_at_ms = 0;
    // A device token must survive a sign-out. It is then saved with an empty uid, which the
    // constructor reads as nobody signed in.
    if (m_device_token.empty())
        m_store.clear();
    else
        save();
}

void AuthSession::set_device_token(std::string token) {
    if (token == m_device_token) return;
    m_device_token = std::move(token);
    save();
}

void AuthSession::sign_out() {
    // A refresh in flight belongs to the old generation; its answer is dropped.
    forget_user();
}

void AuthSession::sign_in_anonymously(std::uint64_t request) {
    if (signed_in()) {
        // The user on this device stays the user: a returning player keeps its id.
        post_auth(k_auth_anonymous, request, true, {});
        return;
    }
    // Callers who arrive during a sign-up add their number and return. If requests 4, 5 and 6 come
    // in before the answer, one account is created and three results are posted.
    m_signup_requests.push_back(request);
    if (m_signing_up) return;  // one sign-up answers every caller
    m_signing_up = true;
    HttpRequest req;
    req.method = "POST";
    req.url = m_ctx.endpoint(protocol::k_sign_up);
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = R"({"returnSecureToken":true})";
    req.timeout_ms = m_ctx.request_timeout_ms;
    std::uint64_t generation = m_generation;
    m_ctx.transport.start(std::move(req), m_life.guard([this, generation](HttpResponse&& r) {
        m_signing_up = false;
        std::vector<std::uint64_t> requests;
        requests.swap(m_signup_requests);
        json doc = parse_object(r.body);
        // All three fields are required: without a refresh token the new user could not be kept
        // beyond the first identity token.
        bool ok = r.ok() && !text_of(doc, "localId").empty() && !text_of(doc, "idToken").empty() &&
                  !text_of(doc, "refreshToken").empty();
        std::string error;
        if (!ok) error = answer_error(r);
        if (ok && generation == m_generation) {
            adopt(Tokens{text_of(doc, "localId"), text_of(doc, "idToken"),
                         text_of(doc, "refreshToken"), std::string(protocol::k_provider_anonymous),
                         seconds_of(doc, "expiresIn")});
        } else if (ok) {
            // Someone signed in or out while this was under way; that choice stands.
            ok = signed_in();
            if (!ok) error = "SIGNED_OUT";
        }
        if (!ok) m_ctx.log("CLOUD: anonymous sign-in failed (" + error + ")");
        for (auto id : requests) post_auth(k_auth_anonymous, id, ok, error);
    }));
}

// Serves both sign-in and linking: a non-empty id_token asks for the Facebook account to be
// attached to that user. The op text is captured as a pointer and must outlive the request, which
// the k_auth_ constants passed here do.
void AuthSession::sign_in_with_idp(std::uint64_t request, const char* op, std::string access_token,
                                   std::string id_token) {
    // postBody is itself a form string inside the JSON, hence the percent encoding of the access
    // token.
    json body = {{"postBody", "access_token=" + protocol::percent_encode(access_token) +
                                  "&providerId=" + std::string(protocol::k_provider_facebook)},
                 {"requestUri", "http://localhost"},
                 {"returnSecureToken", true},
                 {"returnIdpCredential", true}};
    if (!id_token.empty()) body["idToken"] = id_token;
    HttpRequest req;
    req.method = "POST";
    req.url = m_ctx.endpoint(protocol::k_sign_in_with_idp);
    req.headers.push_back({"Content-Type", "application/json"});
    // By default dump() throws on text that is not valid UTF-8; the replace handler substitutes
    // such bytes instead.
    req.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    req.timeout_ms = m_ctx.request_timeout_ms;
    std::uint64_t generation = m_generation;
    bool linking = !id_token.empty();
    m_ctx.transport.start(std::move(req), m_life.guard([=, this](HttpResponse&& r) {
        json doc = parse_object(r.body);
        bool ok = r.ok() && !text_of(doc, "localId").empty() && !text_of(doc, "idToken").empty();
        std::string error = ok ? std::string() : answer_error(r);
        // The hosted service answers an already-linked account with 200 and a flag.
        if (ok && !text_of(doc, "errorMessage").empty()) {
            ok = false;
            error = text_of(doc, "errorMessage");
        }
        // Checked before the uid comparison below, so that m_uid is still the user the request was
        // made for.
        if (ok && generation != m_generation) {
            ok = false;
            error = "SIGNED_OUT";
        }
        if (ok && linking && text_of(doc, "localId") != m_uid) {
            ok = false;  // a link must keep the user; anything else is not a link
            error = "FEDERATED_USER_ID_ALREADY_LINKED";
        }
        if (ok) {
            std::string refresh = text_of(doc, "refreshToken");
            // An answer without a refresh token keeps the held one. adopt() runs before
            // post_auth(), so the result names the new uid.
            adopt(Tokens{text_of(doc, "localId"), text_of(doc, "idToken"),
                         refresh.empty() ? m_refresh_token : refresh,
                         std::string(protocol::k_provider_facebook), seconds_of(doc, "expiresIn")});
        } else {
            m_ctx.log(std::string("CLOUD: Facebook ") + op + " failed (" + error + ")");
        }
        post_auth(op, request, ok, error);
    }));
}

void AuthSession::sign_in_with_facebook(std::uint64_t request, std::string access_token) {
    sign_in_with_idp(request, k_auth_facebook, std::move(access_token), {});
}

void AuthSession::link_facebook(std::uint64_t request, std::string access_token) {
    if (!signed_in()) {
        post_auth(k_auth_link, request, false, "NOT_SIGNED_IN");
        return;
    }
    // Linking takes two requests at most: a refresh if the held token is not good, then the
    // sign-in call carrying that token.
    with_token(m_life.guard([this, request, access_token](const TokenOutcome& t) {
        // The user may sign out while the token is awaited. with_token() then reports ok with an
        // empty token, which has to count as a failure here.
        if (!t.ok || t.token.empty()) {
            post_auth(k_auth_link, request, false, t.ok ? "NOT_SIGNED_IN" : t.error);
            return;
        }
        sign_in_with_idp(request, k_auth_link, access_token, t.token);
    }));
}

void AuthSession::unlink_facebook(std::uint64_t request) {
    if (!signed_in()) {
        post_auth(k_auth_unlink, request, false, "NOT_SIGNED_IN");
        return;
    }
    with_token(m_life.guard([this, request](const TokenOutcome& t) {
        if (!t.ok || t.token.empty()) {
            post_auth(k_auth_unlink, request, false, t.ok ? "NOT_SIGNED_IN" : t.error);
            return;
        }
        json body = {{"idToken", t.token},
                     {"deleteProvider", json::array({std::string(protocol::k_provider_facebook)})},
                     {"returnSecureToken", true}};
        HttpRequest req;
        req.method = "POST";
        req.url = m_ctx.endpoint(protocol::k_update);
        req.headers.push_back({"Content-Type", "application/json"});
        req.body = body.dump();
        req.timeout_ms = m_ctx.request_timeout_ms;
        std::uint64_t generation = m_generation;
        m_ctx.transport.start(std::move(req), m_life.guard([=, this](HttpResponse&& r) {
            json doc = parse_object(r.body);
            // An answer may leave out localId, but if it names a user, that must be the current
            // one.
            bool ok = r.ok() && generation == m_generation &&
                      (text_of(doc, "localId").empty() || text_of(doc, "localId") == m_uid);
            std::string error =
                ok ? std::string() : (generation != m_generation ? "SIGNED_OUT" : answer_error(r));
            if (ok) {
                // The uid stays the same after an unlink, so the fields are changed in place
                // without adopt(), and other requests under way keep their generation.
                m_provider = std::string(protocol::k_provider_anonymous);
                std::string id_token = text_of(doc, "idToken");
                std::string refresh = text_of(doc, "refreshToken");
                // Token and expiry are replaced together; if the answer has no new token, the old
                // pair stays in use.
                if (!id_token.empty()) {
                    m_id_token = id_token;
                    m_expires_at_ms = m_ctx.now_ms() + seconds_of(doc, "expiresIn") * 1000;
                }
                if (!refresh.empty()) m_refresh_token = refresh;
                save();
            } else {
                m_ctx.log("CLOUD: Facebook unlink failed (" + error + ")");
            }
            post_auth(k_auth_unlink, request, ok, error);
        }));
    }));
}

void AuthSession::request_id_token(std::uint64_t request) {
    with_token(m_life.guard([this, request](const TokenOutcome& t) {
        // For with_token() an empty token is a valid outcome, but this caller asked for the token
        // itself, so having no user becomes a failure.
        bool ok = t.ok && !t.token.empty();
        auto r = make_result(k_id_token, request, {}, ok, ok ? t.token : std::string());
        if (!ok) r.fields["error"] = t.ok ? "NOT_SIGNED_IN" : t.error;
        m_ctx.post(std::move(r));
    }));
}

}  // namespace tavrik::net
