// HttpClient: HTTP/1.1 requests and event streams to one cloud over reused keep-alive
// connections, on an event-loop thread of its own, for the REST tree access, the REST
// identity and push doors, and the bot players.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "server/http.h"

namespace tavrik::server::match {

struct ClientOptions {
    int connect_timeout_ms = 5000;
    int request_timeout_ms = 15000;          // writing the request and reading the whole answer
    std::size_t max_body_bytes = 64u << 20;  // larger answers fail
    std::size_t max_idle = 64;               // idle connections kept for reuse
};

struct ClientResponse {
    int status = 0;
    std::vector<Header> headers;  // names in lower case
    std::string body;

    // The first header of that name (give it in lower case), "" when absent.
    std::string_view header(std::string_view lower_name) const;
};

// An open event stream; close() ends it. No frame is handed over once close() has returned,
// except one already being handed over on the client's thread.
class ClientStream {
public:
    virtual ~ClientStream() = default;
    virtual void close() = 0;
};

struct StreamHandlers {
    // Each whole frame ("event: …\ndata: …"), without the blank line that ends it.
    std::function<void(std::string_view frame)> on_frame;
    // Once, when the stream ends by itself: an answer other than 200 (ErrorKind::auth for 401,
    // ::network otherwise, with the answer's body as message), a dropped connection or the
    // client stopping. Not called after close().
    std::function<void(Error)> on_end;
};

class HttpClient {
public:
    // `base_url` is "http://host:port" (the host a name or an IPv4 address; resolved once,
    // here). Only plain HTTP: a hosted cloud needs TLS in front of this.
    static Result<std::unique_ptr<HttpClient>> create(std::string_view base_url,
                                                      ClientOptions options = {});

    ~HttpClient();  // stops
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends `request` (method, target with query, headers, body; Host and Content-Length are
    // added) and calls `done` once on the client's thread with the answer, whatever its
    // status, or with ErrorKind::network when no answer came. A request that fails on a
    // reused connection before any byte of the answer arrived is sent once more on a fresh
    // one, since the cloud may have closed the idle connection.
    void request(HttpRequest request, std::function<void(Result<ClientResponse>)> done);

    // Opens an event stream (adds "Accept: text/event-stream").
    std::shared_ptr<ClientStream> stream(HttpRequest request, StreamHandlers handlers);

    // Ends every connection, fails what is in flight (each callback still runs once) and
    // joins the thread. Later requests fail at once. Safe to call twice.
    void stop();

    const std::string& base_url() const;

private:
    HttpClient();
    struct Impl;
    std::shared_ptr<Impl> m;
};

// Whether a response body is JSON, and the value; the message says why not.
Result<nlohmann::json> json_body(const ClientResponse& response);

}  // namespace tavrik::server::match
