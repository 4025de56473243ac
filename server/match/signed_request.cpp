// Reading and checking a signed-in player's POST body.
#include "server/match/signed_request.h"

#include "server/json_text.h"
#include "server/match/match_request.h"
#include "server/match/sync_tree.h"

namespace tavrik::server::match {

// Turns a POST body into a checked request or the answer that refuses it. read_signed_request()
// parses the text, takes the two strings through string_member(), has the token verified and
// compares its user with the one named.
Answer refusal(int status, const std::string& message) {
    return Answer{status, Json{{"error", message}}};
}

std::optional<std::string> string_member(const Json& body, std::string_view key) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Blocks the calling thread while the token is verified, so malformed bodies and unusable ids are
// refused first.
std::variant<SignedRequest, Answer> read_signed_request(std::string_view text,
                                                        TokenVerifier& verifier) {
    auto parsed = parse_json(text, 4);
    if (!parsed.ok() || !parsed->is_object()) return refusal(400, "the body is not a JSON object");
    Json body = std::move(parsed.value());
    // These are copies, so they stay valid when the body is moved into the result.
    const auto uid = string_member(body, "uid");
    const auto token = string_member(body, "token");
    if (!uid || !token) return refusal(400, "\"uid\" and \"token\" must be strings");
    if (!usable_uid(*uid)) return refusal(400, "\"uid\" is not a user id");
    auto checked =
        await<Result<std::string>>([&](auto done) { verifier.verify(*token, std::move(done)); });
    if (!checked.ok()) {
        const bool refused =
            checked.error().kind == ErrorKind::auth || checked.error().kind == ErrorKind::expired;
        return refusal(refused ? 401 : 503, checked.error().message);
    }
    if (*checked != *uid) return refusal(401, "the token belongs to another user");
    // The body still holds the token, so a caller that stores or compares it must take that out,
    // as answer_once() does.
    return SignedRequest{*uid, std::move(body)};
}

}  // namespace tavrik::server::match
