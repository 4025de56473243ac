// Fuzz target: HTTP requests for the realtime tree ("/<path>.json" with orderBy, equalTo,
// limitToFirst, shallow, print, ...), read by the cloud's request parser and served by its
// REST layer with the game's rules over a small tree of users and games. A credential of
// "admin" is the administrator, "uid:<id>" a player signed in as <id>, anything else is
// refused as a bad token. Every request must be answered exactly once, with a known status,
// and every 200 answer to a read must be JSON.
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "server/default_rules.h"
#include "server/http_server.h"
#include "server/journal.h"
#include "server/json_text.h"
#include "server/rules.h"
#include "server/tree_rest.h"
#include "server/tree_service.h"

namespace {

using namespace tavrik::server;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "server_rest_query: %s\n", what);
    std::abort();
}

// One request's exchange: records the answer and whether a stream was opened.
class FuzzExchange final : public Exchange {
public:
    explicit FuzzExchange(HttpRequest request) : m_request(std::move(request)) {}
    const HttpRequest& request() const override { return m_request; }
    void respond(HttpResponse response) override {
        std::lock_guard lock(m_mutex);
        ++m_answers;
        m_response = std::move(response);
        m_done.notify_all();
    }
    std::shared_ptr<EventSink> open_stream(std::function<void()>) override {
        std::lock_guard lock(m_mutex);
        ++m_answers;
        m_streamed = true;
        m_done.notify_all();
        return nullptr;  // the watch ends at once, as when the peer went away
    }
    // Waits for the answer; the tree answers writes from its journal's thread.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_answers > 0; });
    }
    int answers() {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }
    bool streamed() {
        std::lock_guard lock(m_mutex);
        return m_streamed;
    }
    const HttpResponse& response() const { return m_response; }

private:
    HttpRequest m_request;
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_answers = 0;
    bool m_streamed = false;
    HttpResponse m_response;
};

constexpr const char* k_start_tree = R"({
  "users": {"u1": {"profile": {"nickname": "One", "coin": 5}, "match": ""},
            "u2": {"profile": {"nickname": "Two", "coin": 9}, "match": "2|1234|5|u2||0"}},
  "games": {"2_4": {"gu1": {"id": "gu1", "type": 2, "color": 4, "expiry": 1700000999000,
      "rematch": 0,
      "p1": {"uid": "u1", "puzzle": "1234", "progress": "", "time": 0, "status": 1,
             "name": "One", "photo": "1", "trophy": 5},
      "p2": {"uid": "u2", "puzzle": "4321", "progress": "1111", "time": 3, "status": 1,
             "name": "Two", "photo": "2", "trophy": 7}}}},
  "ended_games": {"e1": {"winner": 1, "p1": {"uid": "u1"}, "p2": {"uid": "u2"}}},
  "list": {"k1": {"s": 3}, "k2": {"s": 1}, "k3": {"s": "x"}, "10": true}
})";

CallerCheck authenticate(const std::string& credential) {
    CallerCheck out;
    if (credential.empty()) return out;
    if (credential == "admin") {
        out.caller.admin = true;
    } else if (credential.rfind("uid:", 0) == 0) {
        const std::string uid = credential.substr(4);
        out.caller.set_auth({{"uid", uid}, {"provider", "anonymous"}, {"token", {{"sub", uid}}}});
        out.expires_ms = 1'800'000'000'000;
    } else {
        out.error = "Could not parse auth token.";
    }
    return out;
}

bool known_status(int status) {
    for (int s : {200, 204, 304, 400, 401, 405, 412, 500})
        if (status == s) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HttpLimits limits;
    limits.max_body_bytes = 4096;
    const ReadRequests read =
        read_requests(std::string_view(reinterpret_cast<const char*>(data), size), limits, 0);
    if (read.requests.empty()) return 0;

    const tavrik::core::FakeClock clock(1'700'000'000'000);
    auto rules = Rules::parse_text(k_default_rules);
    check(rules.ok(), "the game's rules do not parse");
    auto journal = Journal::open(":memory:", false);
    check(journal.ok(), "no journal");
    TreeService tree(std::move(rules.value()), **journal, clock);
    check(tree.load().ok(), "the tree does not load");
    (*journal)->start([&tree] { tree.on_storage_failure(); });
    {
        auto seed = std::make_shared<FuzzExchange>(
            HttpRequest{"PUT", "/.json?auth=admin&print=silent", {}, k_start_tree, "127.0.0.1"});
        serve_tree(seed, tree, authenticate);
        seed->wait();
        check(seed->response().status == 204, "the start tree was not written");
    }
    for (const HttpRequest& request : read.requests) {
        // The cloud's router hands the tree only the paths that end in ".json".
        const std::string_view path = request.path();
        if (path.size() < 5 || path.substr(path.size() - 5) != ".json") continue;
        auto exchange = std::make_shared<FuzzExchange>(request);
        serve_tree(exchange, tree, authenticate);
        exchange->wait();
        (*journal)->after_durable([](bool) {}, true);
        check(exchange->answers() == 1, "a request answered more than once");
        if (exchange->streamed()) continue;
        const HttpResponse& r = exchange->response();
        check(known_status(r.status), "an unknown status");
        if (r.status == 200 && request.method == "GET")
            check(parse_json(r.body, 512).ok(), "a read answered with text that is not JSON");
    }
    (*journal)->stop();
    return 0;
}
