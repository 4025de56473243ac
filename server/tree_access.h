// TreeAccess: the one door through which the cloud's own services (the matchmaker, the
// sweeper, bot players) reach the realtime tree, with administrator rights. In-process it
// is the tree itself; over REST (with the administrator token) the same code can run as a
// separate, stateless worker against any tree that speaks the REST shapes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "server/tree.h"

namespace tavrik::server {

class TreeService;

struct NodeValue {
    nlohmann::json value;  // null when the node does not exist
    std::string etag;
};

// The outcome of a write; a failed condition is an outcome, not an error.
struct WriteOutcome {
    bool applied = true;
    // Applied: the data as written (server values resolved) with the node's new ETag.
    // Not applied: the node as it is, with its ETag.
    NodeValue current;
};

// One event of a watch: "put" or "patch" with a path relative to the watched node, as on
// the wire (protocol/cloud.h); "cancel" ends it.
struct TreeEvent {
    std::string event;
    std::string path;
    nlohmann::json data;
};

class TreeWatch {
public:
    virtual ~TreeWatch() = default;
    // Stops the events; none arrive after this returns... except one already being handed
    // over on another thread.
    virtual void cancel() = 0;
};

// Every callback runs exactly once, on a thread of the implementation's choosing (possibly
// the caller's, before the call returns). Callbacks may start further operations but must
// not block. Errors: ErrorKind::invalid (400: bad path or data), network or io (the tree
// could not be reached or could not store).
class TreeAccess {
public:
    using Done = std::function<void(Result<WriteOutcome>)>;

    virtual ~TreeAccess() = default;

    virtual void get(const Path& path, std::function<void(Result<NodeValue>)> done) = 0;
    // Replaces the node; with `if_match`, only when its ETag still matches.
    virtual void put(const Path& path, nlohmann::json value, std::optional<std::string> if_match,
                     Done done) = 0;
    // Multi-path update below `path` (keys may be paths; null deletes), all or nothing.
    virtual void patch(const Path& path, nlohmann::json updates,
                       std::optional<std::string> if_match, Done done) = 0;
    virtual void remove(const Path& path, std::optional<std::string> if_match, Done done) = 0;
    // Multi-path update below `base`, made only when every node of `conditions` (full paths;
    // none: always) still has its ETag: so changes of several subtrees are one atomic write
    // as conditional as a write of one node. Applied: `current` is the echo with the first
    // condition's node's new ETag. Not applied: the first node whose ETag differed.
    virtual void patch_if(const Path& base, nlohmann::json updates,
                          std::vector<WriteCondition> conditions, Done done) = 0;
    // The children of the node that the ordered query selects, as an object (null: none).
    virtual void query(const Path& path, const Query& query,
                       std::function<void(Result<nlohmann::json>)> done) = 0;
    // The node now ("put" at "/"), then every change, until cancelled.
    virtual std::shared_ptr<TreeWatch> watch(const Path& path,
                                             std::function<void(const TreeEvent&)> on_event) = 0;
};

// The in-process door: straight to the tree, as administrator.
std::unique_ptr<TreeAccess> make_local_tree_access(TreeService& tree);

// Parses one frame of the watch protocol ("event: …\ndata: …\n\n") into an event.
Result<TreeEvent> parse_event_frame(std::string_view frame);

}  // namespace tavrik::server
