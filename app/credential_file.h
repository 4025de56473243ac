// CredentialFile: the signed-in user's credential kept in a sealed file of the data folder,
// so a returning player keeps its cloud user id across runs.
#pragma once

#include "net/credentials.h"
#include "platform/files/secure_map.h"

namespace tavrik::app {

// The credential is sealed like every other file of the game (the refresh token is a
// secret); a file that cannot be opened reads as nothing stored and is logged by the file
// layer. `files` must outlive the store.
class CredentialFile final : public net::CredentialStore {
public:
    explicit CredentialFile(files::SecureMapFiles& files) : m_files(files) {}
    std::optional<net::StoredCredentials> load() override;
    void save(const net::StoredCredentials& credentials) override;
    void clear() override;

private:
    files::SecureMapFiles& m_files;
};

// The development Facebook's token of each test user this install logged in as, sealed like
// the credentials: a test user already made logs in again only with one of its own tokens.
std::string load_dev_facebook_token(files::SecureMapFiles& files, const std::string& user);
void save_dev_facebook_token(files::SecureMapFiles& files, const std::string& user,
                             const std::string& token);

}  // namespace tavrik::app
