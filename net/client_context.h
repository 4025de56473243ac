// ClientContext: what the parts of HttpCloudClient share (transport, sink, settings,
// clock, log), and Lifeline, which keeps late callbacks away from parts that are gone.
// Internal to net/.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "engine/async.h"
#include "net/http_transport.h"
#include "net/settings.h"

namespace tavrik::net {

struct ClientContext {
    HttpTransport& transport;
    engine::AsyncSink& sink;
    const CloudSettings& settings;
    const core::Clock& clock;
    std::function<void(const std::string&)> log;
    std::int64_t request_timeout_ms = 30000;

    // Results wait here until the end of the client's pump(), so none is ever posted from
    // inside the call that started its work.
    std::vector<engine::AsyncResult> outbox;

    std::int64_t now_ms() const { return clock.now_ms(); }
    void post(engine::AsyncResult result) { outbox.push_back(std::move(result)); }
    void flush() {
        std::vector<engine::AsyncResult> ready;
        ready.swap(outbox);
        for (auto& r : ready) sink.post(std::move(r));
    }
    // "<cloud><path>?key=K" or "<cloud><path>" when no API key is set.
    std::string endpoint(std::string_view path) const;
};

// An owner holds a Lifeline; callbacks that may outlive the owner (a transfer's end, a
// token waiter) are wrapped by guard() and then do nothing once the owner is gone.
class Lifeline {
public:
    template <class F>
    auto guard(F f) const {
        return [life = std::weak_ptr<char>(m_life), f = std::move(f)](auto&&... args) mutable {
            if (life.lock()) f(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<char> m_life = std::make_shared<char>(0);
};

// Builds an AsyncResult in one expression.
engine::AsyncResult make_result(const char* kind, std::uint64_t request, std::string path, bool ok,
                                std::string data = {}, int status = 0);

// The error text of a cloud answer: the "error" string of a tree answer or the
// "error.message" code of an identity answer (up to " :"), else the transport's reason,
// else "HTTP <status>".
std::string answer_error(const HttpResponse& response);

}  // namespace tavrik::net
