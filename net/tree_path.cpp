// Key checks, path normalisation, REST addresses and the event-driven node copy.
#include "net/tree_path.h"

#include <nlohmann/json.hpp>

#include "protocol/path.h"

namespace tavrik::net {

using nlohmann::json;

// Turns path strings into key lists and REST addresses, and edits JSON trees at the places those
// keys name. Splitting, joining and encoding come from the protocol layer; the functions here
// adapt its results. An event for NodeCopy passes through parse_event, drop_nulls and then set_at,
// which prunes emptied objects after the change; set_in_tree takes the last two steps for a
// caller's own tree. A null root stands for a missing node, and set_at relies on nulls inside the
// value having been stripped beforehand.
Result<PathSegments> split_path(std::string_view path) {
    PathSegments out;
    const char* problem = nullptr;
    if (!protocol::split_path(path, out, &problem))
        return make_error(ErrorKind::invalid,
                          std::string(problem ? problem : "bad path") + ": " + std::string(path));
    return out;
}

std::string join_path(const PathSegments& segments) {
    return protocol::join_path(segments);
}

std::string rest_url(std::string_view base, const PathSegments& segments) {
    return std::string(base) + protocol::rest_target(segments);
}

namespace {

// Removes the empty objects a delete leaves on the way from the root to the changed place.
void prune(json& node, const PathSegments& at, std::size_t depth) {
    if (depth >= at.size() || !node.is_object()) return;
    auto it = node.find(at[depth]);
    if (it == node.end()) return;
    // Children are cleaned before their parent is tested, so emptiness travels upward: after b/c/d
    // is deleted from {"b":{"c":{"d":2}}}, c is empty and goes, which leaves b empty, and b goes
    // too. The root is not erased here; set_at turns it into null itself.
    prune(*it, at, depth + 1);
    if (it->is_null() || (it->is_object() && it->empty())) node.erase(it);
}

void set_at(json& root, const PathSegments& at, json value) {
    if (at.empty()) {
        root = std::move(value);
        if (root.is_object() && root.empty()) root = nullptr;
        return;
    }
    // A delete must not create parents, so the walk stops one key short of the end and gives up
    // when a step is absent or is a leaf.
    if (value.is_null()) {
        json* node = &root;
        for (std::size_t i = 0; i + 1 < at.size(); ++i) {
            if (!node->is_object()) return;  // nothing there to delete
            auto it = node->find(at[i]);
            if (it == node->end()) return;
            node = &*it;
        }
        if (node->is_object()) node->erase(at.back());
    } else {
        json* node = &root;
        for (const auto& key : at) {
            // A leaf or null on the way gives way to an object: putting 1 at a/b into {"a":5}
            // gives {"a":{"b":1}}. The [] below adds a missing key as null, which the next turn
            // converts.
            if (!node->is_object()) *node = json::object();
            node = &(*node)[key];
        }
        *node = std::move(value);
    }
    // Needed after writes as well as deletes, because a value that drop_nulls reduced to {} has
    // just been stored.
    prune(root, at, 0);
    if (root.is_object() && root.empty()) root = nullptr;
}

// Parses {"path": "...", "data": ...} into the path and the value.
Result<std::pair<PathSegments, json>> parse_event(std::string_view text) {
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        return make_error(ErrorKind::parse, "event data is not a JSON object");
    auto path = doc.find("path");
    if (path == doc.end() || !path->is_string())
        return make_error(ErrorKind::parse, "event data has no path");
    auto segments = split_path(path->get_ref<const std::string&>());
    if (!segments) return segments.error();
    auto data = doc.find("data");
    // Absent data reads as null, so a put without it deletes the node at its path.
    json value = data == doc.end() ? json(nullptr) : std::move(*data);
    return std::make_pair(std::move(segments).value(), std::move(value));
}

// Server values can carry objects that hold nulls; a stored tree never does, so strip them
// here rather than letting the copy differ from a fresh read.
void drop_nulls(json& value) {
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end();) {
        // Depth first, so an object whose members all vanish is seen as empty in turn:
        // {"a":null,"b":{"c":null}} becomes {}. Arrays are not entered.
        drop_nulls(*it);
        if (it->is_null() || (it->is_object() && it->empty()))
            it = value.erase(it);
        else
            ++it;
    }
}

}  // namespace

void set_in_tree(json& root, const PathSegments& at, json value) {
    drop_nulls(value);
    set_at(root, at, std::move(value));
}

const json* find_in_tree(const json& root, const PathSegments& at) {
    const json* node = &root;
    for (const auto& key : at) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    // A stored null counts as absent. The returned pointer leads into root and is good only while
    // that tree is unchanged.
    return node->is_null() ? nullptr : node;
}

struct NodeCopy::Impl {
    // Default-constructed json is null, so a new copy starts as a missing node.
    json node;
};

NodeCopy::NodeCopy() : m(std::make_unique<Impl>()) {}
NodeCopy::~NodeCopy() = default;
NodeCopy::NodeCopy(const NodeCopy& other) : m(std::make_unique<Impl>(*other.m)) {}
NodeCopy& NodeCopy::operator=(const NodeCopy& other) {
    if (this != &other) *m = *other.m;
    return *this;
}
// A move hands over the Impl and leaves the source without one; assign to the source by move
// before calling its methods again.
NodeCopy::NodeCopy(NodeCopy&&) noexcept = default;
NodeCopy& NodeCopy::operator=(NodeCopy&&) noexcept = default;

Status NodeCopy::apply_put(std::string_view event_data) {
    auto event = parse_event(event_data);
    if (!event) return event.error();
    auto& [at, value] = event.value();
    drop_nulls(value);
    set_at(m->node, at, std::move(value));
    return Ok{};
}

Status NodeCopy::apply_patch(std::string_view event_data) {
    auto event = parse_event(event_data);
    if (!event) return event.error();
    auto& [at, value] = event.value();
    if (!value.is_object()) return make_error(ErrorKind::parse, "patch data is not an object");
    // Check every child path first so a bad one leaves the copy untouched.
    std::vector<std::pair<PathSegments, json>> changes;
    for (auto& [key, child] : value.items()) {
        auto rel = split_path(key);
        // A key such as "/" splits into no segments and would name the patched node itself instead
        // of a child, so it is refused too.
        if (!rel || rel->empty()) return make_error(ErrorKind::parse, "bad child in patch: " + key);
        PathSegments full = at;
        full.insert(full.end(), rel->begin(), rel->end());
        drop_nulls(child);
        changes.emplace_back(std::move(full), std::move(child));
    }
    for (auto& [full, child] : changes) set_at(m->node, full, std::move(child));
    return Ok{};
}

bool NodeCopy::exists() const {
    return !m->node.is_null();
}
std::string NodeCopy::dump() const {
    // Invalid UTF-8 is written as the replacement character; the default handler would throw.
    return m->node.dump(-1, ' ', false, json::error_handler_t::replace);
}
const json& NodeCopy::value() const {
    return m->node;
}
void NodeCopy::clear() {
    m->node = nullptr;
}

}  // namespace tavrik::net
