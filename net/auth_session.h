// AuthSession: the signed-in user of one cloud client: sign-up, provider sign-in, link,
// unlink, sign-out, and identity tokens kept fresh with the refresh token. Internal to
// net/; HttpCloudClient exposes it through CloudClient.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/backoff.h"
#include "net/client_context.h"
#include "net/credentials.h"

namespace tavrik::net {

// What a caller of with_token() gets: ok with a token, ok with "" (nobody is signed in, so
// the request goes out without credentials), or a failure (the token could not be
// refreshed now).
struct TokenOutcome {
    bool ok = false;
    std::string token;
    std::string error;
};

class AuthSession {
public:
    // Loads the stored user, if any; its identity token is fetched on first use.
    AuthSession(ClientContext& context, CredentialStore& store, std::int64_t refresh_margin_ms,
                std::uint64_t seed);

    bool signed_in() const { return !m_uid.empty(); }
    const std::string& uid() const { return m_uid; }

    using TokenWaiter = std::function<void(const TokenOutcome&)>;
    // Calls fn with a token good for at least the refresh margin: at once (inside this
    // call) when the held one is, otherwise once a refresh ends.
    void with_token(TokenWaiter fn);
    // The cloud refused the held token (expired early, revoked): refresh, then call fn.
    void with_fresh_token(TokenWaiter fn);

    void sign_in_anonymously(std::uint64_t request);
    void sign_in_with_facebook(std::uint64_t request, std::string access_token);
    void link_facebook(std::uint64_t request, std::string access_token);
    void unlink_facebook(std::uint64_t request);
    void sign_out();
    void request_id_token(std::uint64_t request);

    // Starts a refresh when the held token is within the margin of its expiry, so the game
    // rarely waits for one; failed refreshes are retried with back-off.
    void tick();

    // The device token is stored with the user's credentials (see StoredCredentials).
    const std::string& device_token() const { return m_device_token; }
    void set_device_token(std::string token);

private:
    struct Tokens {
        std::string uid, id_token, refresh_token, provider;
        std::int64_t expires_in_s = 0;
    };
    void start_refresh();
    void finish_refresh(const HttpResponse& response, std::uint64_t generation);
    void post_auth(const char* op, std::uint64_t request, bool ok, const std::string& error);
    void sign_in_with_idp(std::uint64_t request, const char* op, std::string access_token,
                          std::string id_token);
    void adopt(Tokens tokens);
    void save();
    void forget_user();
    bool token_good() const;

    ClientContext& m_ctx;
    CredentialStore& m_store;
    std::int64_t m_margin_ms;
    Lifeline m_life;

    std::string m_uid;
    std::string m_provider;
    std::string m_refresh_token;
    std::string m_id_token;
    std::int64_t m_expires_at_ms = 0;
    std::string m_device_token;

    // A sign-out or a new sign-in starts a new generation: answers to requests of an
    // older one no longer touch the user.
    std::uint64_t m_generation = 1;
    bool m_refreshing = false;
    std::vector<TokenWaiter> m_waiters;
    Backoff m_refresh_backoff;
    std::int64_t m_retry_refresh_at_ms = 0;

    bool m_signing_up = false;
    std::vector<std::uint64_t> m_signup_requests;
};

}  // namespace tavrik::net
