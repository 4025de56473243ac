// ServiceFrame: what each of the cloud's own POST services runs in: the door its endpoints
// hand requests through, the worker pool that answers them, a sweep thread, and the endpoints
// at their paths. And answer_once(): a request applied under its Idempotency-Key.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http.h"
#include "server/match/idempotency.h"
#include "server/match/matchmaker.h"
#include "server/match/post_endpoint.h"
#include "server/match/ticker.h"
#include "server/match/worker_pool.h"
#include "server/request_parse.h"

namespace tavrik::server::match {

class ServiceFrame {
public:
    using Serve = std::function<HttpResponse(const HttpRequest&)>;

    ServiceFrame() = default;
    ~ServiceFrame() { stop(); }
    ServiceFrame(const ServiceFrame&) = delete;
    ServiceFrame& operator=(const ServiceFrame&) = delete;

    // Opens the door: each request is answered by `serve` on one of `workers` threads (503
    // past `max_pending` queued). With `sweep`, it also runs every `sweep_every` on a thread of
    // its own. Nothing when already started.
    void start(int workers, std::size_t max_pending, Serve serve, std::function<void()> sweep = {},
               std::chrono::milliseconds sweep_every = std::chrono::milliseconds(1000)) {
        if (m_workers) return;
        m_workers = std::make_unique<WorkerPool>(workers, max_pending);
        {
            std::lock_guard lock(m_door->mutex);
            // Shared, as queued jobs outlive the door's function once stop() closes it.
            m_door->admit = [pool = m_workers.get(),
                             serve = std::make_shared<Serve>(std::move(serve))](
                                const std::shared_ptr<Exchange>& ex) {
                return pool->post([serve, ex] { ex->respond((*serve)(ex->request())); });
            };
        }
        if (sweep) m_sweeping.start(std::max(sweep_every, std::chrono::milliseconds(1)), sweep);
    }

    // The endpoints answer 503 from now on; queued requests are answered, then the threads
    // stop. Safe to call twice.
    void stop() {
        {
            std::lock_guard lock(m_door->mutex);
            m_door->admit = nullptr;
        }
        m_sweeping.stop();
        if (m_workers) m_workers->stop();
    }

    // One endpoint per path, `service` naming it in 503 answers. They may outlive the frame.
    std::vector<std::pair<std::string, std::shared_ptr<HttpHandler>>> endpoints(
        std::initializer_list<std::string_view> paths, const std::string& service) const {
        std::vector<std::pair<std::string, std::shared_ptr<HttpHandler>>> out;
        for (std::string_view path : paths)
            out.emplace_back(std::string(path),
                             std::make_shared<PostEndpoint>(m_door, std::string(path), service));
        return out;
    }

private:
    std::shared_ptr<Door> m_door = std::make_shared<Door>();
    std::unique_ptr<WorkerPool> m_workers;
    Ticker m_sweeping;
};

// Applies a request of `uid` once under its Idempotency-Key `key` ("" for none): a repeat gets
// the kept answer, otherwise `apply` runs with the claimed ticket (nullptr without a key), to
// seal its 200 answer into the write that makes its effect. `body` is the request without its
// token (what a device may change between tries).
inline HttpResponse answer_once(
    IdempotentAnswers& answers, const std::string& uid, const std::string& key, const Json& body,
    const std::function<Answer(const IdempotentAnswers::Ticket*)>& apply) {
    std::optional<IdempotentAnswers::Ticket> ticket;
    if (!key.empty()) {
        Json meaning = body;
        meaning.erase("token");
        auto begun = answers.begin(uid, key, meaning.dump());
        if (begun.answer) return std::move(*begun.answer);
        ticket = std::move(begun.ticket);
    }
    const Answer answer = apply(ticket ? &*ticket : nullptr);
    if (ticket) answers.finish(*ticket, answer.status, answer.body);
    return json_response(answer.status, answer.body);
}

}  // namespace tavrik::server::match
