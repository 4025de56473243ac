// RuleExpr: one expression of the rules language, parsed once at start-up and evaluated
// against snapshots of the tree before and after a write.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavrik::server {

using Json = nlohmann::json;
using Path = std::vector<std::string>;

// Read access to one state of the tree (before or after a write). find() returns nullptr for
// a missing node; the pointer stays valid for the lifetime of the view.
class TreeView {
public:
    virtual ~TreeView() = default;
    virtual const Json* find(const Path& path) const = 0;
};

// Everything an expression can name.
struct RuleScope {
    const Json* auth = nullptr;  // nullptr when signed out: `auth == null`
    std::int64_t now = 0;
    const TreeView* before = nullptr;  // `data`, `root`
    const TreeView* after = nullptr;   // `newData`; equals before for reads
    const Path* location = nullptr;    // where the rule stands
    const std::vector<std::pair<std::string, std::string>>* captures = nullptr;  // "$uid" → key
};

class RuleExpr {
public:
    // Parses an expression; `known_captures` are the $names in scope at its location, so a
    // misspelt variable fails at start-up, not at the first request.
    static Result<RuleExpr> parse(std::string_view text,
                                  const std::vector<std::string>& known_captures);
    static RuleExpr constant(bool value);

    RuleExpr();
    ~RuleExpr();
    RuleExpr(RuleExpr&&) noexcept;
    RuleExpr& operator=(RuleExpr&&) noexcept;

    // True only when the expression evaluates to the boolean true; errors (a missing
    // member, a type mismatch) count as false, as in the hosted rules.
    bool allows(const RuleScope& scope) const;

    // Whether the result can change with the tree's content (uses data, newData or root),
    // or only with who asks and where.
    bool reads_tree() const { return m_reads_tree; }
    const std::string& text() const { return m_text; }

    struct Node;

private:
    std::unique_ptr<Node> m_root;
    bool m_reads_tree = false;
    std::string m_text;
};

}  // namespace tavrik::server
