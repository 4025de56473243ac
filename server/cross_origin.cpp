// Origin checks and preflight answers.
#include "server/cross_origin.h"

#include <array>
#include <cctype>

namespace tavrik::server {

namespace {

// Sorts a request's Origin header into none, allowed, same or foreign, and builds the answers for
// a preflight and for a refused origin. check_origin() alone judges the origin; preflight_answer()
// looks only at the method and headers asked for, so the origin has to be judged separately. This
// text is what a browser is told, while method_taken() tests against a list of its own, so the two
// must be changed together.
constexpr std::string_view k_methods = "GET, HEAD, PUT, PATCH, POST, DELETE";

// Request headers a page of an allowed origin may send: what the game's own client sends.
constexpr std::array<std::string_view, 9> k_headers = {
    "content-type",  "authorization",   "accept",        "x-firebase-etag",       "if-match",
    "if-none-match", "idempotency-key", "cache-control", "x-http-method-override"};

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast matters: std::tolower is undefined for negative values, which a plain char can
        // hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool method_taken(std::string_view method) {
    for (std::string_view m : {"GET", "HEAD", "PUT", "PATCH", "POST", "DELETE"})
        if (method == m) return true;
    return false;
}

bool header_taken(std::string_view name) {
    for (std::string_view h : k_headers)
        if (iequal(name, h)) return true;
    return false;
}

}  // namespace

OriginCheck check_origin(std::string_view origin, std::string_view host,
                         const std::vector<std::string>& allowed) {
    if (origin.empty()) return OriginCheck::none;
    for (const std::string& a : allowed)
        if (iequal(origin, a)) return OriginCheck::allowed;
    // "scheme://authority": the page came from this cloud when the authority is the Host the
    // browser asked for. The scheme is not compared: a front proxy may end TLS.
    const auto sep = origin.find("://");
    // An origin without "://", such as the "null" browsers send for opaque origins, cannot be
    // matched to a host; neither can anything when the Host is missing.
    if (sep == std::string_view::npos || host.empty()) return OriginCheck::foreign;
    const std::string_view authority = origin.substr(sep + 3);
    return iequal(authority, host) ? OriginCheck::same : OriginCheck::foreign;
}

HttpResponse preflight_answer(std::string_view origin, std::string_view method,
                              std::string_view headers) {
    HttpResponse r;
    r.content_type.clear();
    bool ok = method_taken(trim(method));
    std::string_view rest = headers;
    while (ok && !rest.empty()) {
        const auto comma = rest.find(',');
        // With no comma left, `comma` is npos and substr takes the whole remainder as the last
        // name.
        const std::string_view name = trim(rest.substr(0, comma));
        // Empty items, as in "accept,,if-match", are passed over; one unknown name refuses the
        // whole preflight.
        if (!name.empty() && !header_taken(name)) ok = false;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (!ok) {
        r = HttpResponse::error(403, "that method or header is not taken from other origins");
        return r;
    }
    r.status = 204;
    r.headers.push_back({"Access-Control-Allow-Methods", std::string(k_methods)});
    // Repeats the list as the browser sent it, since each name in it has just been checked.
    if (!trim(headers).empty())
        r.headers.push_back({"Access-Control-Allow-Headers", std::string(trim(headers))});
    r.headers.push_back({"Access-Control-Max-Age", "600"});
    (void)origin;  // the transport adds Access-Control-Allow-Origin for allowed origins
    return r;
}

HttpResponse foreign_origin_refusal() {
    return HttpResponse::error(403, "requests from pages of other sites are not served");
}

}  // namespace tavrik::server
