// Identity: accounts, sign-up, provider sign-in and linking, token refresh, and the check
// of ID tokens that every other part of the cloud relies on. Served at the paths of the
// hosted identity service's local emulator.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/clock.h"
#include "server/dev_facebook.h"
#include "server/http.h"
#include "server/journal.h"
#include "server/jwt.h"
#include "server/keys_per_owner.h"
#include "server/rules.h"

namespace tavrik::server {

struct VerifiedToken {
    std::string uid;
    std::string provider;  // "anonymous" or "facebook.com"
    std::int64_t expires_ms = 0;
    // The rules' view of the token, {"uid","provider","token":{claims}}, made once per token.
    Caller caller;
};

class Identity {
public:
    Identity(Journal& journal, JwtSigner signer, const core::Clock& clock,
             const IdentityProvider& facebook, std::string project_id, std::string api_key);

    // Before the journal starts: creates the tables and loads accounts and refresh tokens.
    Status load();

    // Checks an ID token: signature, issuer, audience, expiry, and that its account exists.
    // ErrorKind::auth with "TOKEN_EXPIRED" or "INVALID_ID_TOKEN". Verified tokens are kept
    // in a bounded cache, so a request costs a lookup, not a signature check.
    Result<VerifiedToken> verify(std::string_view id_token) const;
    // The same check, answered with the cached result itself: what every tree request pays,
    // so a repeated token costs a hash and a comparison, not a copy of its claims.
    Result<std::shared_ptr<const VerifiedToken>> verify_shared(std::string_view id_token) const;

    // Serves the accounts:* and token paths; false when the path is none of them.
    bool handle(const std::shared_ptr<Exchange>& exchange);

    // Issues an ID token for an existing account (tests, the matchmaker's bot players).
    Result<std::string> id_token_for(const std::string& uid) const;
    // When the account was made (ms since 1970), nullopt for no such account.
    std::optional<std::int64_t> created_ms(const std::string& uid) const;
    // Creates an anonymous account at once (tests and in-process players); the answer's
    // idToken and refreshToken follow when durable.
    void sign_up(std::function<void(Result<nlohmann::json>)> done);

    std::int64_t token_lifetime_s = 3600;

    // Refresh tokens one account keeps (every provider sign-in issues one); past it the
    // oldest stops refreshing. Set before load().
    std::size_t max_refresh_tokens = 32;

    // "scheme://host[:port]" of this cloud, for the development provider's picture links, so
    // a Host header a client made up never ends in a stored picture address. Thread-safe.
    void set_public_origin(std::string origin);

private:
    struct Account {
        std::string uid;
        std::int64_t created_ms = 0;
        std::int64_t last_login_ms = 0;
        std::string fb_id;  // "" when not linked
        std::string display_name;
        std::string photo_url;
    };

    void do_sign_up(const std::shared_ptr<Exchange>& exchange);
    void sign_in_with_idp(const std::shared_ptr<Exchange>& exchange);
    void lookup(const std::shared_ptr<Exchange>& exchange);
    void update(const std::shared_ptr<Exchange>& exchange);
    void refresh(const std::shared_ptr<Exchange>& exchange);

    std::string mint_locked(const Account& account) const;
    // Ends the account's Facebook link, and with it every refresh token issued through
    // Facebook, in memory (persist() with revoke_facebook forgets them on disk). Under m_mutex.
    void drop_facebook_locked(Account& account);
    static nlohmann::json provider_info(const Account& account);
    // Stores the account, the refresh token issued with it (when `refresh_digest` is set)
    // and, when `revoke_facebook`, forgets the account's tokens issued through Facebook.
    // `dropped`: refresh tokens (digests) that fell past max_refresh_tokens, forgotten in the
    // same commit.
    void persist(const Account& account, const std::string& refresh_digest,
                 const std::string& provider, bool revoke_facebook,
                 std::function<void(bool ok)> done, std::vector<std::string> dropped = {});
    // Under m_mutex: a new refresh token of `uid`; returns the digests it pushed out.
    std::vector<std::string> add_refresh_locked(const std::string& uid, const std::string& digest,
                                                std::string provider);
    std::string picture_url_locked(const std::string& fb_id) const;

    // What a Facebook sign-in made of the accounts: the account signed in (linked, found or
    // new), and what persist() is to store with it.
    struct FacebookSignIn {
        Account account;
        bool is_new = false;
        bool revoke_old_link = false;  // the account was linked to another Facebook user
        std::string id_token;
        std::vector<std::string> dropped;  // refresh tokens pushed out by the new one
    };
    // Under m_mutex: signs `user` in to the account `link_uid` links it to ("" for none), to
    // the account it is linked to, or to a new one, with the refresh token `digest` added and
    // an ID token minted. False, changing nothing, when `user` is linked to another account
    // than `link_uid`.
    bool facebook_sign_in_locked(const ProviderUser& user, const std::string& link_uid,
                                 const std::string& digest, std::int64_t now, FacebookSignIn& out);

    Journal& m_journal;
    JwtSigner m_signer;
    const core::Clock& m_clock;
    const IdentityProvider& m_facebook;
    std::string m_project;
    std::string m_api_key;

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Account> m_accounts;       // by uid
    std::unordered_map<std::string, std::string> m_uid_by_fb;  // provider id → uid
    struct RefreshToken {
        std::string uid;
        std::string provider;  // the sign-in that issued it: "anonymous" or "facebook.com"
    };
    std::unordered_map<std::string, RefreshToken> m_refresh;  // by the token's digest
    KeysPerOwner m_refresh_by_uid{0};                         // digests, oldest first
    std::string m_public_origin = "http://127.0.0.1";
    struct CachedToken {
        std::string text;
        std::shared_ptr<const VerifiedToken> token;
    };
    // By the token's hash, taken before the lock; a token whose hash another holds replaces it.
    mutable std::unordered_map<std::size_t, CachedToken> m_verified;
};

}  // namespace tavrik::server
