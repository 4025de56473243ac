// HttpTransport in the browser build, until it speaks fetch: every request fails at the next
// pump with the error a desktop request without a network gets, so the game takes its
// "no network" paths (the same one callback path as every other failure).
#include <utility>

#include "net/http_transport.h"

namespace tavrik::net {

HttpTransport::HttpTransport() = default;
HttpTransport::~HttpTransport() = default;

TransferId HttpTransport::start(HttpRequest, Done done) {
    const TransferId id = m_next_id++;
    m_queued.push_back(Queued{id, std::move(done)});
    m_transfers.emplace(id, 0);
    return id;
}

void HttpTransport::cancel(TransferId id) {
    m_transfers.erase(id);
}

void HttpTransport::pump() {
    // Requests the callbacks start wait for the next pump, like a request that is still on
    // the wire.
    std::vector<Queued> due = std::exchange(m_queued, {});
    for (Queued& q : due) {
        if (m_transfers.erase(q.id) == 0) continue;  // cancelled
        HttpResponse response;
        response.error = "no network in this build";
        if (q.done) q.done(std::move(response));
    }
}

}  // namespace tavrik::net
