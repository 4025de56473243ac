// The services' POST endpoint and the profile text clip.
#include "server/match/post_endpoint.h"

#include "server/request_parse.h"

namespace tavrik::server::match {

// Checks the path, then the method, then the door, and answers for the first check that fails; an
// admitted exchange is left for the service to answer. The two clips shorten UTF-8 text without
// splitting a character.
void PostEndpoint::handle(std::shared_ptr<Exchange> exchange) {
    auto refuse = [&](int status, const std::string& message) {
        exchange->respond(json_response(status, Json{{"error", message}}));
    };
    const HttpRequest& req = exchange->request();
    if (req.path() != m_path) return refuse(404, "no such endpoint");
    if (req.method != "POST") return refuse(405, "POST only");
    bool stopped = false;
    bool admitted = false;
    {
        // Held across both the test and the call, so a service that takes this mutex to empty
        // `admit` cannot do so in between.
        std::lock_guard lock(m_door->mutex);
        stopped = !m_door->admit;
        admitted = !stopped && m_door->admit(exchange);
    }
    if (stopped) return refuse(503, m_service + " is stopped");
    if (!admitted) refuse(503, m_service + " is busy; try again");
}

std::string clip(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    // text[end] is the first byte dropped; the cut moves back while that byte continues a
    // character, so a two-byte letter with max 1 leaves "".
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string clip_chars(std::string text, std::size_t max) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < max && end < text.size(); ++n) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    text.resize(end);
    return text;
}

}  // namespace tavrik::server::match
