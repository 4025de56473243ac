// JwtSigner: ES256 JSON Web Tokens under a P-256 key kept in the data folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavrik::server {

class JwtSigner {
public:
    // Loads the PEM key in `key_file`, or creates one (mode 0600) when the file is missing.
    static Result<JwtSigner> load_or_create(const std::string& key_file);

    JwtSigner();
    ~JwtSigner();
    JwtSigner(JwtSigner&&) noexcept;
    JwtSigner& operator=(JwtSigner&&) noexcept;

    // header.payload.signature for these claims. Safe from any thread.
    std::string sign(const nlohmann::json& claims) const;

    // The claims of a token this key signed; fails (ErrorKind::auth) for anything else:
    // malformed, another algorithm, a bad signature. Expiry is the caller's to check.
    Result<nlohmann::json> verify(std::string_view token) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
    std::string m_kid;
};

}  // namespace tavrik::server
