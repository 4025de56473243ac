// Decoding what arrives in a request: percent-escapes, query and form fields, bearer
// tokens and JSON bodies with a nesting limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "server/http.h"

namespace tavrik::server {

using Json = nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The whole text of a file (rules, configuration); ErrorKind::io when it cannot be read.
Result<std::string> read_text_file(const std::string& path);

// Decodes %XX escapes (and "+" as a space when asked). False on a broken escape.
bool percent_decode(std::string_view in, std::string& out, bool plus_is_space);

// Splits "a=1&b=2" (query strings and application/x-www-form-urlencoded bodies) into
// decoded fields. Fails on a broken escape or more than `max_fields` fields.
Result<Fields> parse_fields(std::string_view text, std::size_t max_fields = 64);

// The value of the first field of that name, or nullopt.
std::optional<std::string> field(const Fields& fields, std::string_view name);

// The token of "Authorization: Bearer <token>", "" when absent.
std::string bearer_token(const HttpRequest& request);

// Parses JSON text that nests at most `max_depth` levels (checked before parsing, so a
// hostile body cannot exhaust the stack). The error message is fit for an answer.
Result<Json> parse_json(std::string_view text, std::size_t max_depth);

// Compact JSON text; invalid UTF-8 inside strings is replaced rather than thrown.
std::string dump_json(const Json& value, bool pretty = false);

// "http://<host>" of the address this request reached, for links back to this cloud. Only
// a Host header of safe characters is echoed; anything else gives loopback.
std::string request_origin(const HttpRequest& request);

// An answer carrying `value` as compact JSON.
HttpResponse json_response(int status, const Json& value);

// The nesting depth of JSON text: 0 for a scalar, 1 for [] or {}, ... Strings are skipped.
std::size_t json_depth(std::string_view text);

}  // namespace tavrik::server
