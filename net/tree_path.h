// Paths of the realtime tree: checking and normalising them, turning them into REST
// addresses, and applying watch events to a locally held copy of a node.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace tavrik::net {

using PathSegments = std::vector<std::string>;

// Splits "users/abc/profile" (leading, trailing and doubled slashes ignored) into its
// keys, checking every key and the depth with the cloud's own rules (protocol/path.h).
// The root is "" or "/" and has no keys.
Result<PathSegments> split_path(std::string_view path);

// The normal form of a path that results report: keys joined by "/", no leading or
// trailing slash ("" for the root).
std::string join_path(const PathSegments& segments);

// "<base>/<key>/<key>.json" with each key percent-encoded; base has no trailing "/".
std::string rest_url(std::string_view base, const PathSegments& segments);

// Sets the value at `at` below root (null deletes, and objects left empty disappear), as
// the tree itself does. Nulls inside value are dropped first.
void set_in_tree(nlohmann::json& root, const PathSegments& at, nlohmann::json value);
// The value at `at` below root, or nullptr when there is none.
const nlohmann::json* find_in_tree(const nlohmann::json& root, const PathSegments& at);

// A locally held copy of a watched node, kept current by the stream's events. Paths in
// events are relative to the watched node ("/" is the node itself).
//
// `put` replaces the value at its path; `patch` replaces each named child under its path
// (a child name may itself be a path "a/b"). A null value deletes, and objects left empty
// disappear, so the copy always reads as the server's node would.
class NodeCopy {
public:
    NodeCopy();
    ~NodeCopy();
    NodeCopy(const NodeCopy&);
    NodeCopy& operator=(const NodeCopy&);
    NodeCopy(NodeCopy&&) noexcept;
    NodeCopy& operator=(NodeCopy&&) noexcept;

    // Applies one event's JSON data {"path":…,"data":…}. Fails, leaving the copy as it
    // was, when the text is not that shape or a path in it is not a valid path.
    Status apply_put(std::string_view event_data);
    Status apply_patch(std::string_view event_data);

    bool exists() const;
    std::string dump() const;  // the node as compact JSON text, "null" when missing
    const nlohmann::json& value() const;
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tavrik::net
