// UTC day keys.
#include "core/utc_day.h"

#include <chrono>
#include <cstdio>

namespace tavrik::core {

// Turns milliseconds since 1970 into a zero-padded UTC date; flooring to whole days, not
// truncating, puts -1 in 1969-12-31 and not in 1970-01-01.
std::string utc_day_key(std::int64_t ms) {
    using namespace std::chrono;
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
    const year_month_day ymd(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

}  // namespace tavrik::core
