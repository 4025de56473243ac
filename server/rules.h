// Rules: the JSON rules file (.read, .write, .validate under "rules"), parsed once and
// checked on every read, write and watch.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "server/rule_expr.h"
#include "server/tree.h"

namespace tavrik::server {

// Who asks. Administrators bypass the rules; everyone else is `auth` to them.
struct Caller {
    bool admin = false;
    // nullptr when signed out, else {"uid","provider","token":{claims}}. Shared: every request
    // and watch made with one token sees the same value, so a caller copies in a few steps.
    std::shared_ptr<const Json> auth;

    bool signed_in() const { return auth != nullptr; }
    // `auth` from a JSON value; null is signed out.
    void set_auth(Json value);
};

// The tree after a write, without copying the tree: the written nodes laid over the
// current ones. Ancestors of a written node are assembled on first use and kept.
class OverlayView final : public TreeView {
public:
    // `writes` must not overlap (no path a prefix of another); values in stored form.
    OverlayView(const TreeView& base, const std::vector<std::pair<Path, Json>>& writes);
    ~OverlayView() override;
    const Json* find(const Path& path) const override;

private:
    const TreeView& m_base;
    const std::vector<std::pair<Path, Json>>& m_writes;
    mutable std::map<Path, std::unique_ptr<Json>> m_assembled;
};

class TreeReadView final : public TreeView {
public:
    explicit TreeReadView(const Tree& tree) : m_tree(tree) {}
    const Json* find(const Path& path) const override { return m_tree.find(path); }

private:
    const Tree& m_tree;
};

class Rules {
public:
    // Parses {"rules":{…}}. Every expression is parsed here, so a bad rules file stops the
    // cloud at start-up with the location of the fault.
    static Result<Rules> parse(const Json& document);
    static Result<Rules> parse_text(std::string_view text);
    static Result<Rules> load_file(const std::string& path);

    Rules();
    ~Rules();
    Rules(Rules&&) noexcept;
    Rules& operator=(Rules&&) noexcept;

    // A read is allowed when a .read on the way from the root to `path` allows it.
    bool can_read(const Caller& caller, const Path& path, const TreeView& tree,
                  std::int64_t now) const;

    // A write of every path in `writes` (the values it leaves, null for deletes) is allowed
    // when, for each path, a .write on the way from the root to it allows it and the node
    // of the highest .validate on that way (or the path itself) passes every .validate at
    // and below it, as the data would be after the write. Nodes left missing skip theirs.
    bool can_write(const Caller& caller, const std::vector<std::pair<Path, Json>>& writes,
                   const TreeView& before, std::int64_t now) const;

    // Whether reading `path` may change with the tree's content (some .read on the way
    // consults data or root); if not, only the caller's identity decides it.
    bool read_depends_on_tree(const Path& path) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
};

}  // namespace tavrik::server
