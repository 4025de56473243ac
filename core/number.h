// Lenient reading of stored numbers: a number or its decimal text, truncated to an integer.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tavrik::core {

// Reads "35", "-1", "1700000000000", "12.9" (gives 12), "1e3" (gives 1000), with spaces around
// allowed. Empty text, other text, NaN and infinities are a parse error; values beyond the
// int64 range are clamped. Callers that must go on use value_or(0).
Result<std::int64_t> parse_number(std::string_view text);

// Truncates toward zero and clamps to the int64 range; NaN gives 0.
std::int64_t truncate_number(double value);

// Narrows to int, clamping, so an absurd stored value cannot overflow an int field.
int clamp_to_int(std::int64_t value);

}  // namespace tavrik::core
