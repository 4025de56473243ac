// Tree: the realtime JSON tree held in memory, the stored form of written data, ETags and
// ordered queries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavrik::server {

using Json = nlohmann::json;
using Path = std::vector<std::string>;

// A node whose ETag a write requires (protocol::k_header_if_match_nodes).
struct WriteCondition {
    Path path;
    std::string etag;
};

// The node below `node` at the keys of `path` from index `from` on; nullptr when missing.
const Json* find_below(const Json* node, const Path& path, std::size_t from = 0);

// Whether `prefix` is `path` or one of its ancestors.
bool is_prefix(const Path& prefix, const Path& path);
// "/a/b" relative notation of `path` below `base` (base must be a prefix); "/" when equal.
std::string relative_path(const Path& base, const Path& path);

// The tree never stores null, empty objects or arrays: a missing node reads as null, and a
// node whose last child goes away disappears with it. Not thread-safe: its owner locks.
class Tree {
public:
    // The node at `path`, or nullptr when it does not exist.
    const Json* find(const Path& path) const;
    // A copy of the node at `path`, null when missing.
    Json get(const Path& path) const;

    // Replaces the node at `path` with `value`, which must be in stored form (see
    // prepare_value); null deletes. Ancestors that held a plain value become objects and
    // ancestors left empty vanish. Returns the node that was there (null when missing).
    Json replace(const Path& path, Json value);

    const Json& root() const { return m_root; }
    void reset(Json root) { m_root = std::move(root); }

private:
    Json m_root;  // null when the tree is empty
};

// What written data may refer to while it is turned into stored form.
struct WriteContext {
    std::int64_t now_ms = 0;
    // The current node at a path, for {".sv":{"increment":n}}; nullptr when missing.
    std::function<const Json*(const Path&)> current;
};

// Turns written JSON into stored form for the location `base`: arrays become objects keyed
// "0", "1", ...; nulls and empty objects vanish; {".sv":"timestamp"} and
// {".sv":{"increment":n}} resolve; every key is checked and nothing may lie deeper than the
// tree's depth limit. Fails with a message fit for a 400 answer.
Result<Json> prepare_value(Json value, const Path& base, const WriteContext& context);

// The ETag of a node (nullptr for a missing one): a digest of its compact JSON text, so
// equal content gives equal tags across restarts.
std::string etag_of(const Json* node);

// The hosted tree's key order: keys that are 32-bit integers first, by value, then the
// rest by their UTF-8 bytes. Negative, zero, positive like strcmp.
int compare_keys(std::string_view a, std::string_view b);
// The hosted tree's value order: null, false, true, numbers, strings, objects.
int compare_values(const Json& a, const Json& b);

struct Query {
    enum class Order { none, key, value, child };
    Order order = Order::none;
    Path child;  // for Order::child
    std::optional<Json> start_at, end_at, equal_to;
    std::optional<std::size_t> limit_first, limit_last;
    bool shallow = false;

    bool filters() const { return order != Order::none || shallow; }
};

// The children of `node` that the query selects, as an object (null when none).
Json run_query(const Json* node, const Query& query);

}  // namespace tavrik::server
