// JSON text for every layer of the cloud: parsing with a nesting limit, and dumping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavrik::server {

using Json = nlohmann::json;

// Parses JSON text that nests at most `max_depth` levels (checked before parsing, so a
// hostile body cannot exhaust the stack). The error message is fit for an answer.
Result<Json> parse_json(std::string_view text, std::size_t max_depth);

// Compact JSON text; invalid UTF-8 inside strings is replaced rather than thrown.
std::string dump_json(const Json& value, bool pretty = false);

// The nesting depth of JSON text: 0 for a scalar, 1 for [] or {}, ... Strings are skipped.
std::size_t json_depth(std::string_view text);

}  // namespace tavrik::server
