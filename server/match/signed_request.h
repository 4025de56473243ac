// SignedRequest: the body of a POST of one of the cloud's own endpoints, a JSON object naming
// the signed-in player by "uid" and "token", read and checked in one step: 400 for a body that
// is no such object, 401 for a token that is not the uid's, 503 when the check cannot be made.
#pragma once

#include <string>
#include <string_view>
#include <variant>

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

// {"error": message} with `status`.
Answer refusal(int status, const std::string& message);

// A string member of `body`, nullopt when missing or not a string.
std::optional<std::string> string_member(const Json& body, std::string_view key);

}  // namespace tavrik::server::match
