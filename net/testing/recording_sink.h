// RecordingSink: an AsyncSink that keeps every posted result, for tests of the network
// layer and of screens that use the fake client.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/async.h"

namespace tavrik::net::testing {

class RecordingSink final : public engine::AsyncSink {
public:
    void post(engine::AsyncResult result) override {
        std::lock_guard lock(m_mutex);
        m_results.push_back(std::move(result));
    }

    std::vector<engine::AsyncResult> results() const {
        std::lock_guard lock(m_mutex);
        return m_results;
    }
    std::vector<engine::AsyncResult> of_kind(std::string_view kind) const {
        std::lock_guard lock(m_mutex);
        std::vector<engine::AsyncResult> out;
        for (const auto& r : m_results)
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    // The result for a request id, if it has come.
    std::optional<engine::AsyncResult> for_request(std::string_view kind, std::uint64_t id) const {
        std::lock_guard lock(m_mutex);
        for (const auto& r : m_results)
            if (r.kind == kind && r.request == id) return r;
        return std::nullopt;
    }
    std::size_t count(std::string_view kind) const { return of_kind(kind).size(); }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_results.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<engine::AsyncResult> m_results;
};

}  // namespace tavrik::net::testing
