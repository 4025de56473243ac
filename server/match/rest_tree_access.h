// The REST door to the tree: TreeAccess over the tree's REST and event-stream shapes, so the
// matchmaker can run as a separate worker against any tree that speaks them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/match/http_client.h"
#include "server/tree_access.h"

namespace tavrik::server::match {

// Every call sends `credential()` as "Authorization: Bearer": the administrator token for the
// matchmaker, a user's ID token for a player. `client` must outlive the door and every watch
// it opens. Errors: ErrorKind::invalid for 400, ::auth for 401, ::network for no answer or
// any other status. A watch's stream that ends (dropped connection, token refused) delivers
// one "cancel" event.
std::unique_ptr<TreeAccess> make_rest_tree_access(HttpClient& client,
                                                  std::function<std::string()> credential);

// The query parameters of `query` ("orderBy=%22trophy%22&startAt=5"), "" for none.
std::string query_string(const Query& query);

}  // namespace tavrik::server::match
