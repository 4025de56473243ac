// Which pages in a browser may read the cloud's answers: its own origin always, other origins
// only when named by the operator, with the preflight answers browsers ask of those.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

namespace tavrik::server {

enum class OriginCheck {
    none,     // no Origin header: not a browser page's cross-site call
    same,     // the page was served by this cloud (the Origin names the Host asked for)
    allowed,  // an origin the operator named
    foreign,  // any other page, including the opaque "null" origin
};

// How a request with `origin` (the Origin header, "" when absent) sent to `host` (the Host
// header) stands against the origins named in `allowed` (exact "scheme://host[:port]").
OriginCheck check_origin(std::string_view origin, std::string_view host,
                         const std::vector<std::string>& allowed);

// The answer to a preflight (OPTIONS with Access-Control-Request-Method) from an allowed
// origin: 204 naming the methods and the asked-for headers the cloud takes, or 403 when the
// method or a header is not one of them.
HttpResponse preflight_answer(std::string_view origin, std::string_view method,
                              std::string_view headers);

// The refusal of a request from a foreign page.
HttpResponse foreign_origin_refusal();

}  // namespace tavrik::server
