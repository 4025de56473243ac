// PostEndpoint: the HTTP face of one of the cloud's own services (matchmaking, the daily code):
// POST only, at one path, handed to the service through a door the service opens and closes,
// so the endpoint may outlive the service. And clip(), for texts taken from players' profiles.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/http.h"

namespace tavrik::server::match {

// The service's side: `admit` takes an exchange (false when too busy to queue it); empty while
// the service is stopped.
struct Door {
    std::mutex mutex;
    std::function<bool(const std::shared_ptr<Exchange>&)> admit;
};

class PostEndpoint final : public HttpHandler {
public:
    // `service` names the service in the 503 answers ("the matchmaker").
    PostEndpoint(std::shared_ptr<Door> door, std::string path, std::string service)
        : m_door(std::move(door)), m_path(std::move(path)), m_service(std::move(service)) {}

    // 404 off the path, 405 for another method, 503 while stopped or too busy.
    void handle(std::shared_ptr<Exchange> exchange) override;

private:
    std::shared_ptr<Door> m_door;
    std::string m_path;
    std::string m_service;
};

// At most `max` bytes of `text`, cut before a UTF-8 continuation byte.
std::string clip(std::string text, std::size_t max);
// `text` cut to its first `max` UTF-8 characters.
std::string clip_chars(std::string text, std::size_t max);

// What a player's name and picture address may be, as the rules keep them.
inline constexpr std::size_t k_max_name_chars = 12;
inline constexpr std::size_t k_max_picture_bytes = 512;

}  // namespace tavrik::server::match
