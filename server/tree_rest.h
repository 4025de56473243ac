// The realtime tree's REST and event-stream shapes over TreeService.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/http.h"
#include "server/rules.h"
#include "server/tree_service.h"

namespace tavrik::server {

// Who a credential names: the administrator, a signed-in user (until expires_ms), or
// nobody when the credential is empty. `error` is set for a bad or expired credential.
struct CallerCheck {
    Caller caller;
    std::int64_t expires_ms = 0;
    std::string error;  // "" when the credential is acceptable
};
using Authenticate = std::function<CallerCheck(const std::string& credential)>;

// Serves one request for a path ending in ".json".
void serve_tree(const std::shared_ptr<Exchange>& exchange, TreeService& tree,
                const Authenticate& authenticate);

}  // namespace tavrik::server
