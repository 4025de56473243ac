// DevFacebook: the development stand-in for the Facebook login and Graph API. It issues
// access tokens for named test users, answers the Graph "me" request and serves each test
// user's picture, so sign-in with a provider works without the real service.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "core/clock.h"
#include "server/http.h"
#include "server/journal.h"

namespace tavrik::server {

struct ProviderUser {
    std::string id;
    std::string name;
};

// What the identity service needs of a provider: who an access token belongs to.
class IdentityProvider {
public:
    virtual ~IdentityProvider() = default;
    virtual Result<ProviderUser> user_for_token(const std::string& access_token) const = 0;
};

class DevFacebook final : public IdentityProvider {
public:
    DevFacebook(Journal& journal, const core::Clock& clock);

    // Before the journal starts: creates its tables and loads users and tokens.
    Status load();

    Result<ProviderUser> user_for_token(const std::string& access_token) const override;

    // Serves k_dev_facebook_token, k_graph_me and k_dev_facebook_picture; false when the
    // path is none of them. A token for a new name makes that test user; a token for a name
    // already made is given only for one of its own unexpired tokens ("access_token" in the
    // body), as the real provider asks its user to log in: a name alone never signs anyone
    // in as the player linked to it.
    bool handle(const std::shared_ptr<Exchange>& exchange);

    std::int64_t token_lifetime_ms = 60LL * 24 * 3600 * 1000;

    // "scheme://host[:port]" of this cloud, for picture links. Thread-safe.
    void set_public_origin(std::string origin);

private:
    void issue_token(const std::shared_ptr<Exchange>& exchange);
    // Under m_mutex: the test user called `name`, made now (`created`) when there is none;
    // false when there is one and `own_token` is not one of its unexpired access tokens.
    bool user_named_locked(const std::string& name, const std::string& own_token,
                           ProviderUser& user, bool& created);
    void graph_me(const std::shared_ptr<Exchange>& exchange);
    void picture(const std::shared_ptr<Exchange>& exchange, std::string_view rest);
    std::string origin() const;

    Journal& m_journal;
    const core::Clock& m_clock;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, ProviderUser> m_by_id;
    std::unordered_map<std::string, std::string> m_id_by_name;
    struct TokenInfo {
        std::string user_id;
        std::int64_t expires_ms;
    };
    std::unordered_map<std::string, TokenInfo> m_tokens;  // by the token's digest
    std::string m_public_origin = "http://127.0.0.1";
};

// A small PNG picture (width × height, 8-bit RGB) of a disc in `fg` on `bg`.
std::string disc_png(int width, int height, std::uint32_t fg, std::uint32_t bg);

}  // namespace tavrik::server
