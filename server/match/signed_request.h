// SignedRequest: the body of a POST of one of the cloud's own endpoints, a JSON object naming
// the signed-in player by "uid" and "token", read and checked in one step: 400 for a body that
// is no such object, 401 for a token that is not the uid's, 503 when the check cannot be made.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "server/http.h"
#include "server/match/doors.h"
#include "server/match/matchmaker.h"

namespace tavrik::server::match {

struct SignedRequest {
    std::string uid;  // checked against the token
    Json body;        // the whole object, for the endpoint's own keys
};

// The request, or the refusal to answer with.
std::variant<SignedRequest, Answer> read_signed_request(std::string_view body,
                                                        TokenVerifier& verifier);

// A request with its Idempotency-Key ("" for none).
struct KeyedRequest {
    std::string key;
    SignedRequest request;
};
// The key and the signed request, or the refusal: 400 for a malformed key, then as above.
std::variant<KeyedRequest, Answer> read_keyed_request(const HttpRequest& request,
                                                      TokenVerifier& verifier);

// The player `uid` as its profile shows it, as the rules keep names and pictures (for profiles
// written before they did): a name of at most 12 characters, and no picture rather than a cut
// address. Only uid, name and photo are set.
Player profile_player(SyncTree& tree, const std::string& uid);

// {"error": message} with `status`.
Answer refusal(int status, const std::string& message);

// A string member of `body`, nullopt when missing or not a string.
std::optional<std::string> string_member(const Json& body, std::string_view key);

}  // namespace tavrik::server::match
