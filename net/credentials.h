// CredentialStore: where the signed-in user's long-lived credential survives restarts, so
// a returning player keeps its user id.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace tavrik::net {

// What the client needs to sign the same user in again without asking anyone.
// refresh_token is a secret: stores seal it, and nothing logs it. A record with an empty
// uid or refresh_token means "no user signed in" (it may still hold the device token,
// which belongs to the device, not to a user).
struct StoredCredentials {
    std::string uid;
    std::string refresh_token;
    std::string provider;      // "anonymous" or "facebook.com"
    std::string device_token;  // the push channel's token for this device, "" if none yet

    bool operator==(const StoredCredentials&) const = default;
};

// The app implements this over its sealed files; the client calls it on the game's thread
// when the user signs in or out and when the cloud rotates the refresh token.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Nothing stored (first start, signed out, or a store that cannot be read) is nullopt.
    virtual std::optional<StoredCredentials> load() = 0;
    virtual void save(const StoredCredentials& credentials) = 0;
    virtual void clear() = 0;
};

// For tests and for runs that must not touch the disk.
class MemoryCredentialStore final : public CredentialStore {
public:
    std::optional<StoredCredentials> load() override { return m_stored; }
    void save(const StoredCredentials& credentials) override {
        m_stored = credentials;
        ++saves;
    }
    void clear() override { m_stored.reset(); }

    const std::optional<StoredCredentials>& stored() const { return m_stored; }
    int saves = 0;

private:
    std::optional<StoredCredentials> m_stored;
};

// A text form for stores that keep bytes (a sealed file): compact JSON of the four fields.
std::string encode_credentials(const StoredCredentials& credentials);
// Fails for text that is not that form; missing fields read as "".
Result<StoredCredentials> decode_credentials(const std::string& text);

}  // namespace tavrik::net
