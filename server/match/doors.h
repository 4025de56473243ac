// The matchmaker's doors to the cloud besides the tree: checking a player's ID token and
// sending push messages, each in-process or over the REST shapes, so the matchmaker can run
// inside tavrik-cloud or as a separate worker.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "server/identity.h"
#include "server/match/http_client.h"
#include "server/push.h"

namespace tavrik::server::match {

// Checks an ID token and gives the uid it was issued to. ErrorKind::auth for a bad, expired
// or unknown token; ::network when the identity service could not be asked. `done` runs
// once, on any thread.
class TokenVerifier {
public:
    virtual ~TokenVerifier() = default;
    virtual void verify(const std::string& id_token,
                        std::function<void(Result<std::string>)> done) = 0;
};

// In-process: the cloud's own Identity.
std::unique_ptr<TokenVerifier> make_local_verifier(const Identity& identity);

// Over REST: accounts:lookup with the token, as the identity service's own check.
std::unique_ptr<TokenVerifier> make_rest_verifier(HttpClient& client, std::string api_key);

// Push over REST: messages:send of the project with the administrator token as bearer.
std::unique_ptr<PushSender> make_rest_push(HttpClient& client, std::string project_id,
                                           std::function<std::string()> credential);

}  // namespace tavrik::server::match
