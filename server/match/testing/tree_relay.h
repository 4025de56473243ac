// TreeRelay: a door to the tree that passes every call on to another, for tests that step in
// on a few of them (a write that fails, a request slipped in before one).
#pragma once

#include "server/tree_access.h"

namespace tavrik::server::match::testing {

class TreeRelay : public TreeAccess {
public:
    explicit TreeRelay(TreeAccess& tree) : m_tree(tree) {}

    void get(const Path& p, std::function<void(Result<NodeValue>)> done) override {
        m_tree.get(p, std::move(done));
    }
    void put(const Path& p, nlohmann::json v, std::optional<std::string> m, Done done) override {
        m_tree.put(p, std::move(v), std::move(m), std::move(done));
    }
    void patch(const Path& p, nlohmann::json v, std::optional<std::string> m, Done done) override {
        m_tree.patch(p, std::move(v), std::move(m), std::move(done));
    }
    void patch_if(const Path& p, nlohmann::json v, std::vector<WriteCondition> c,
                  Done done) override {
        m_tree.patch_if(p, std::move(v), std::move(c), std::move(done));
    }
    void remove(const Path& p, std::optional<std::string> m, Done done) override {
        m_tree.remove(p, std::move(m), std::move(done));
    }
    void query(const Path& p, const Query& q,
               std::function<void(Result<nlohmann::json>)> done) override {
        m_tree.query(p, q, std::move(done));
    }
    std::shared_ptr<TreeWatch> watch(const Path& p,
                                     std::function<void(const TreeEvent&)> on_event) override {
        return m_tree.watch(p, std::move(on_event));
    }

protected:
    TreeAccess& m_tree;
};

}  // namespace tavrik::server::match::testing
