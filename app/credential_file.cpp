// Reading and writing the sealed credential file.
#include "app/credential_file.h"

#include <cstdio>

namespace tavrik::app {

namespace {
constexpr const char* k_file = "credentials.bin";
constexpr const char* k_key = "credentials";
}  // namespace

// A missing file, or one that does not load, returns nothing without a message here; the line on
// stderr is for a map that loaded but gave no usable credential.
std::optional<net::StoredCredentials> CredentialFile::load() {
    if (!m_files.exists(k_file)) return std::nullopt;
    auto map = m_files.load(k_file);
    if (!map) return std::nullopt;
    for (const auto& entry : map.value()) {
        if (entry.key != k_key || !entry.value.is_text()) continue;
        auto decoded = net::decode_credentials(entry.value.text());
        // An entry that fails to decode does not end the search: the loop goes on to the next one.
        if (decoded) return std::move(decoded).value();
    }
    std::fprintf(stderr, "SAVE: the credential file holds no credential; signing in afresh\n");
    return std::nullopt;
}

// The map is built afresh with one entry, not merged with what was stored. A failed write is only
// logged, so the caller cannot tell.
void CredentialFile::save(const net::StoredCredentials& credentials) {
    files::MapValue::Map map;
    map.push_back({k_key, files::MapValue(net::encode_credentials(credentials))});
    const Status saved = m_files.save(k_file, map);
    if (!saved)
        std::fprintf(stderr, "SAVE: the credential was not stored: %s\n",
                     saved.error().message.c_str());
}

namespace {
constexpr const char* k_dev_facebook_file = "dev_facebook.bin";
}  // namespace

// An empty string stands for no file, a file that did not load, and no text entry for this user
// alike.
std::string load_dev_facebook_token(files::SecureMapFiles& files, const std::string& user) {
    if (!files.exists(k_dev_facebook_file)) return {};
    auto map = files.load(k_dev_facebook_file);
    if (!map) return {};
    for (const auto& entry : map.value())
        if (entry.key == user && entry.value.is_text()) return entry.value.text();
    return {};
}

void save_dev_facebook_token(files::SecureMapFiles& files, const std::string& user,
                             const std::string& token) {
    files::MapValue::Map map;
    // The other users' entries are carried over and this user's is dropped before the new one is
    // appended, so a user has one token: saving ann over ann and bea gives bea, then ann.
    if (files.exists(k_dev_facebook_file)) {
        if (auto old = files.load(k_dev_facebook_file))
            for (auto& entry : old.value())
                if (entry.key != user) map.push_back(std::move(entry));
    }
    map.push_back({user, files::MapValue(token)});
    if (const Status saved = files.save(k_dev_facebook_file, map); !saved)
        std::fprintf(stderr, "SAVE: the development Facebook token was not stored: %s\n",
                     saved.error().message.c_str());
}

// The development tokens are in a file of their own and stay.
void CredentialFile::clear() {
    if (m_files.exists(k_file)) (void)m_files.remove(k_file);
}

}  // namespace tavrik::app
