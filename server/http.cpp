// Plain HTTP values of the cloud: request accessors, answer builders, event frames.
#include "server/http.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace tavrik::server {

// Implements the plain value side of HTTP: splitting a request's target, finding headers, building
// JSON answers, formatting event frames and handing over batched ones. The request accessors
// return views into the request's own strings, so those views must not outlive it or a change to
// it. FileBody owns its descriptor and closes it on destruction; a negative one means there is
// nothing to close.
FileBody::~FileBody() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string_view HttpRequest::path() const {
    std::string_view t = target;
    const auto q = t.find('?');
    return q == std::string_view::npos ? t : t.substr(0, q);
}

// Both "/me" and "/me?" give an empty query.
std::string_view HttpRequest::query() const {
    std::string_view t = target;
    const auto q = t.find('?');
    return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

// Compares exactly, so an upper-case letter in the argument finds nothing in lower-cased request
// headers. An empty result can also mean a header with an empty value; has_header() tells the two
// apart.
std::string_view HttpRequest::header(std::string_view lower_name) const {
    for (const auto& h : headers) {
        if (h.name == lower_name) return h.value;
    }
    return {};
}

bool HttpRequest::has_header(std::string_view lower_name) const {
    for (const auto& h : headers) {
        if (h.name == lower_name) return true;
    }
    return false;
}

void FrameBatch::send() {
    // Taken first: a share's hand-over may not add to this batch, but it must not see it half
    // sent either.
    auto parts = std::move(m_parts);
    // A moved-from vector is valid but its contents are unspecified, so it is cleared explicitly.
    // The destructor's own send() then finds nothing left to hand over twice.
    m_parts.clear();
    for (auto& [key, part] : parts) part->send();
}

// The body must already be serialised JSON; it is not checked or escaped here.
HttpResponse HttpResponse::json(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpResponse HttpResponse::error(int status, std::string_view message) {
    nlohmann::json body = {{"error", std::string(message)}};
    // Invalid UTF-8 in the message is replaced; the default handler would throw while the error
    // answer is being built.
    return json(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string sse_frame(std::string_view event, std::string_view data) {
    std::string out;
    // The fixed text is 7 + 7 + 2 = 16 bytes, so the frame fits without a second allocation.
    out.reserve(event.size() + data.size() + 16);
    out += "event: ";
    out += event;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

const char* status_text(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

}  // namespace tavrik::server
