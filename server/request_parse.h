// Decoding what arrives in an HTTP request (percent-escapes, query and form fields, bearer
// tokens) and JSON answers. JSON text itself is server/json_text.h, for layers below HTTP.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "server/http.h"
#include "server/json_text.h"

namespace tavrik::server {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes (and "+" as a space when asked). False on a broken escape.
bool percent_decode(std::string_view in, std::string& out, bool plus_is_space);

// Splits "a=1&b=2" (query strings and application/x-www-form-urlencoded bodies) into
// decoded fields. Fails on a broken escape or more than `max_fields` fields.
Result<Fields> parse_fields(std::string_view text, std::size_t max_fields = 64);

// The value of the first field of that name, or nullopt.
std::optional<std::string> field(const Fields& fields, std::string_view name);

// The token of "Authorization: Bearer <token>", "" when absent.
std::string bearer_token(const HttpRequest& request);

// An answer carrying `value` as compact JSON.
HttpResponse json_response(int status, const Json& value);

}  // namespace tavrik::server
