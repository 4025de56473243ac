// The UTC day of a moment, as the daily code's tree keys name it.
#pragma once

#include <cstdint>
#include <string>

namespace tavrik::core {

// "YYYY-MM-DD" of the UTC day that `ms` (since 1970) falls in.
std::string utc_day_key(std::int64_t ms);

}  // namespace tavrik::core
