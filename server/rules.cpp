// The rules tree: parsing the rules file and walking it for reads and writes.
#include "server/rules.h"

#include "protocol/path.h"
#include "server/json_text.h"
#include "server/own_files.h"

namespace tavrik::server {

using Captures = std::vector<std::pair<std::string, std::string>>;

// Turns the rules JSON into a tree of parsed expressions and decides from it whether one caller
// may read a path or make a set of writes. Loading goes from file to text to JSON to parse_node,
// which fills the tree that m_root owns. Each decision starts at the root and takes one child_rule
// step per path segment, growing the location and the captured names that expressions see through
// a RuleScope. Writes are judged against the tree before and an OverlayView of the tree after,
// which borrows the base tree and the write list, so both must outlive it.
constexpr std::size_t k_max_rules_bytes = 16u << 20;

struct Rules::Node {
    // Absent is not the same as false: an absent .validate demands nothing, while a false one
    // rejects the data. An absent .read or .write grants nothing and the walk goes on.
    std::optional<RuleExpr> read, write, validate;
    std::map<std::string, std::unique_ptr<Node>> children;
    // Keeps its leading $, the same spelling that goes to RuleExpr::parse and into the captures of
    // a walk.
    std::string wildcard_name;
    std::unique_ptr<Node> wildcard;
};

namespace {

Result<RuleExpr> parse_rule(const Json& value, const std::vector<std::string>& captures,
                            const std::string& where) {
    if (value.is_boolean()) return RuleExpr::constant(value.get<bool>());
    if (!value.is_string()) {
        return make_error(ErrorKind::invalid, where + ": a rule is a string or a boolean");
    }
    // captures holds the $ names bound above this rule: for rules/users/$uid/.read it is the one
    // entry "$uid".
    auto expr = RuleExpr::parse(value.get<std::string>(), captures);
    if (!expr.ok()) return make_error(ErrorKind::invalid, where + ": " + expr.error().message);
    return expr;
}

Status parse_node(const Json& value, Rules::Node& node, std::vector<std::string>& captures,
                  const std::string& where, std::size_t depth) {
    if (!value.is_object()) return make_error(ErrorKind::invalid, where + ": expected an object");
    if (depth > protocol::k_max_depth)
        return make_error(ErrorKind::invalid, where + ": rules nested too deeply");
    for (const auto& [key, child] : value.items()) {
        const std::string at = where + "/" + key;
        if (key == ".read" || key == ".write" || key == ".validate") {
            auto expr = parse_rule(child, captures, at);
            if (!expr.ok()) return expr.error();
            auto& slot = key == ".read" ? node.read : key == ".write" ? node.write : node.validate;
            slot = std::move(expr.value());
        } else if (key == ".indexOn") {
            // Queries here scan the node; an index changes nothing but speed.
        } else if (!key.empty() && key[0] == '$') {
            if (node.wildcard)
                return make_error(ErrorKind::invalid, at + ": a second $ variable at one level");
            // The length test comes first, so a lone $ is refused before the rest of the name is
            // looked at.
            if (key.size() < 2 || !protocol::valid_key(key.substr(1))) {
                return make_error(ErrorKind::invalid, at + ": bad $ variable name");
            }
            node.wildcard_name = key;
            node.wildcard = std::make_unique<Rules::Node>();
            // The name is in scope only while the subtree below the $ key is parsed. It is popped
            // before the status check, so siblings parsed later do not see it.
            captures.push_back(key);
            auto st = parse_node(child, *node.wildcard, captures, at, depth + 1);
            captures.pop_back();
            if (!st.ok()) return st;
        } else {
            if (!protocol::valid_key(key))
                return make_error(ErrorKind::invalid, at + ": not a valid key");
            auto sub = std::make_unique<Rules::Node>();
            auto st = parse_node(child, *sub, captures, at, depth + 1);
            if (!st.ok()) return st;
            node.children.emplace(key, std::move(sub));
        }
    }
    return Ok{};
}

// The rule node for `key` below `node`: a literal key wins over the $ variable, which then
// captures the key.
const Rules::Node* child_rule(const Rules::Node* node, const std::string& key, Captures& captures) {
    auto it = node->children.find(key);
    if (it != node->children.end()) return it->second.get();
    if (node->wildcard) {
        // Only this branch adds an entry. With a literal child "all" and the variable "$id", key
        // "all" leaves captures alone and key "x7" adds ("$id", "x7"). A caller that goes on to a
        // sibling must drop the entry again.
        captures.emplace_back(node->wildcard_name, key);
        return node->wildcard.get();
    }
    return nullptr;
}

// What stays fixed during one decision; location and captures change from step to step and are
// passed in. A read uses the same tree for before and after.
struct Walk {
    const Caller& caller;
    const TreeView& before;
    const TreeView& after;
    std::int64_t now;

    bool allows(const RuleExpr& expr, const Path& location, const Captures& captures) const {
        RuleScope scope;
        scope.auth = caller.auth.get();
        scope.now = now;
        scope.before = &before;
        scope.after = &after;
        scope.location = &location;
        scope.captures = &captures;
        return expr.allows(scope);
    }

    // Every .validate at `location` and below, where new data exists, must pass.
    bool validate(const Rules::Node& node, Path& location, Captures& captures,
                  std::size_t depth) const {
        const Json* value = after.find(location);
        // Missing data passes before its rule is run, so a deleted node is not judged by its own
        // .validate. A .validate higher up, where data remains, can still demand the child.
        if (!value) return true;
        if (node.validate && !allows(*node.validate, location, captures)) return false;
        if (!value->is_object() || depth > protocol::k_max_depth) return true;
        // With no rules further down, the children of a large value need not be visited.
        if (node.children.empty() && !node.wildcard) return true;
        for (auto it = value->begin(); it != value->end(); ++it) {
            // Without the cut back to this mark, the next sibling would still carry the previous
            // sibling's key under the same $ name.
            const std::size_t mark = captures.size();
            const Rules::Node* sub = child_rule(&node, it.key(), captures);
            if (sub) {
                location.push_back(it.key());
                const bool ok = validate(*sub, location, captures, depth + 1);
                location.pop_back();
                if (!ok) return false;
            }
            captures.resize(mark);
        }
        return true;
    }
};

}  // namespace

void Caller::set_auth(Json value) {
    // Makes a new shared value instead of changing the old one, so copies of this Caller made
    // earlier keep theirs.
    auth = value.is_null() ? nullptr : std::make_shared<const Json>(std::move(value));
}

OverlayView::OverlayView(const TreeView& base, const std::vector<std::pair<Path, Json>>& writes)
    : m_base(base), m_writes(writes) {}

OverlayView::~OverlayView() = default;

// With a write at a/b, a/b/c is looked up inside the written value, a/x comes from the base, and a
// is assembled from the base node and the write.
const Json* OverlayView::find(const Path& path) const {
    bool below = false;
    for (const auto& [p, v] : m_writes) {
        // The first hit is final: write paths do not overlap, so no other write can change this
        // value.
        if (is_prefix(p, path)) return find_below(&v, path, p.size());
        below = below || is_prefix(path, p);
    }
    if (!below) return m_base.find(path);
    // The returned pointer stays good for the life of the view, because map entries are not
    // replaced and later calls reuse them.
    auto it = m_assembled.find(path);
    if (it == m_assembled.end()) {
        const Json* current = m_base.find(path);
        Tree copy;
        copy.reset(current ? *current : Json());
        for (const auto& [p, v] : m_writes) {
            // The copy is rooted at path, so the shared part is cut off: for path a, a write at
            // a/b/c changes the copy at b/c.
            if (is_prefix(path, p))
                copy.replace(Path(p.begin() + static_cast<long>(path.size()), p.end()), v);
        }
        it = m_assembled.emplace(path, std::make_unique<Json>(copy.root())).first;
    }
    return it->second->is_null() ? nullptr : it->second.get();
}

// Defined here, where Node is complete, because a unique_ptr cannot delete the type that the
// header only declares.
Rules::Rules() = default;
Rules::~Rules() = default;
Rules::Rules(Rules&&) noexcept = default;
Rules& Rules::operator=(Rules&&) noexcept = default;

Result<Rules> Rules::parse(const Json& document) {
    if (!document.is_object() || !document.contains("rules") || document.size() != 1) {
        return make_error(ErrorKind::invalid,
                          "a rules file is an object with the one key \"rules\"");
    }
    Rules rules;
    rules.m_root = std::make_unique<Node>();
    std::vector<std::string> captures;
    auto st = parse_node(document["rules"], *rules.m_root, captures, "rules", 0);
    if (!st.ok()) return st.error();
    return rules;
}

Result<Rules> Rules::parse_text(std::string_view text) {
    auto doc = parse_json(text, 64);
    if (!doc.ok()) return make_error(ErrorKind::parse, "rules: " + doc.error().message);
    return parse(doc.value());
}

Result<Rules> Rules::load_file(const std::string& path) {
    auto text = read_whole_file(path, k_max_rules_bytes);
    if (!text.ok()) return text.error();
    auto rules = parse_text(text.value());
    if (!rules.ok()) return make_error(rules.error().kind, path + ": " + rules.error().message);
    return rules;
}

bool Rules::can_read(const Caller& caller, const Path& path, const TreeView& tree,
                     std::int64_t now) const {
    if (caller.admin) return true;
    // Rules without a parsed tree, such as a default-constructed object, refuse everyone but
    // administrators.
    if (!m_root) return false;
    Walk walk{caller, tree, tree, now};
    Captures captures;
    Path location;
    const Node* node = m_root.get();
    for (std::size_t d = 0;; ++d) {
        // Asked at the root, at each step and at the path itself. The first grant ends the walk,
        // so a deeper .read can add access but not take it away.
        if (node->read && walk.allows(*node->read, location, captures)) return true;
        if (d == path.size()) return false;
        node = child_rule(node, path[d], captures);
        if (!node) return false;
        location.push_back(path[d]);
    }
}

bool Rules::can_write(const Caller& caller, const std::vector<std::pair<Path, Json>>& writes,
                      const TreeView& before, std::int64_t now) const {
    if (caller.admin) return true;
    if (!m_root) return false;
    // One overlay holds all the writes, so each path is judged against the result of the whole
    // update.
    OverlayView after(before, writes);
    Walk walk{caller, before, after, now};
    for (const auto& [path, value] : writes) {
        Captures captures;
        Path location;
        const Node* node = m_root.get();
        bool granted = false;
        // The highest .validate on the way down: the whole node there, as it would be after
        // the write, is validated, so a write below a validated node cannot slip past it.
        const Node* checked = nullptr;
        Path checked_at;
        Captures checked_captures;
        for (std::size_t d = 0;; ++d) {
            if (!granted && node->write && walk.allows(*node->write, location, captures))
                granted = true;
            // Without a .validate on the way, the target itself is the start, so rules below it
            // still run. Location and captures are copied because the walk goes on changing them.
            if (!checked && (node->validate || d == path.size())) {
                checked = node;
                checked_at = location;
                checked_captures = captures;
            }
            if (d == path.size()) break;
            node = child_rule(node, path[d], captures);
            // Leaving the rules tree does not undo a grant from above, and a .validate already
            // found is still run.
            if (!node) break;
            location.push_back(path[d]);
        }
        if (!granted) return false;
        if (checked && !walk.validate(*checked, checked_at, checked_captures, checked_at.size()))
            return false;
    }
    return true;
}

// Takes the steps of can_read without evaluating anything. The answer leans to true: a constant
// true above a rule that reads the tree does not stop the walk.
bool Rules::read_depends_on_tree(const Path& path) const {
    if (!m_root) return false;
    Captures captures;
    const Node* node = m_root.get();
    for (std::size_t d = 0;; ++d) {
        if (node->read && node->read->reads_tree()) return true;
        if (d == path.size()) return false;
        node = child_rule(node, path[d], captures);
        if (!node) return false;
    }
}

}  // namespace tavrik::server
