// The separate matchmaking worker: REST doors, the service and its own listener.
#include "server/match/worker.h"

#include "server/http_server.h"
#include "server/match/rest_tree_access.h"

namespace tavrik::server::match {

// Builds the matchmaking service on top of one HTTP client and puts a listener in front of it. The
// tree, verifier and push doors are made from that client, the service gets raw pointers to them,
// and the listener gets the service's endpoint. Members are destroyed in reverse order, so each
// user goes before what it uses.
struct MatchWorker::Impl {
    core::SystemClock system_clock;
    std::unique_ptr<HttpClient> client;
    std::unique_ptr<TreeAccess> tree;
    std::unique_ptr<TokenVerifier> verifier;
    std::unique_ptr<PushSender> push;
    std::unique_ptr<MatchService> service;
    std::shared_ptr<HttpHandler> endpoint;
    std::unique_ptr<HttpServer> http;
    std::uint16_t port = 0;
};

MatchWorker::MatchWorker() : m(std::make_unique<Impl>()) {}

MatchWorker::~MatchWorker() {
    stop();
}

Result<std::unique_ptr<MatchWorker>> MatchWorker::start(WorkerOptions options) {
    // An early return below destroys this half-built worker, whose destructor calls stop(); that
    // is why stop() tests each pointer.
    std::unique_ptr<MatchWorker> worker(new MatchWorker());
    Impl& w = *worker->m;
    auto client = HttpClient::create(options.cloud_url);
    if (!client.ok()) return client.error();
    w.client = std::move(client.value());
    // Each lambda keeps its own copy of the token, since options ends with this call.
    const std::string admin = options.admin_token;
    w.tree = make_rest_tree_access(*w.client, [admin] { return admin; });
    w.verifier = make_rest_verifier(*w.client, options.api_key);
    w.push = make_rest_push(*w.client, options.project_id, [admin] { return admin; });
    MatchBackend backend;
    backend.tree = w.tree.get();
    backend.verifier = w.verifier.get();
    backend.push = w.push.get();
    // A clock passed in is only borrowed and has to outlive the worker.
    backend.clock = options.clock ? options.clock : &w.system_clock;
    backend.public_url = options.cloud_url;
    w.service = std::make_unique<MatchService>(backend, options.match);
    if (auto st = w.service->start(); !st.ok()) return st.error();
    w.endpoint = w.service->endpoint();
    w.http = std::make_unique<HttpServer>(options.http, *w.endpoint, options.http_threads);
    auto bound = w.http->start(options.host, options.port);
    if (!bound.ok()) return bound.error();
    // Kept because options.port may be 0, and only the listener knows the port it got.
    w.port = bound.value();
    return worker;
}

std::uint16_t MatchWorker::port() const {
    return m->port;
}
MatchService& MatchWorker::service() {
    return *m->service;
}

void MatchWorker::stop() {
    // Goes from the outside in: requests cease before the service stops, and the client its doors
    // use stops last.
    if (m->http) m->http->stop();
    if (m->service) m->service->stop();
    if (m->client) m->client->stop();
}

}  // namespace tavrik::server::match
