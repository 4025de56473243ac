// Lenient number reading for stored fields.
#include "core/number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/real_text.h"
#include "base/text.h"

namespace tavrik::core {

std::int64_t truncate_number(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or past it clamps.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);  // truncates toward zero
}

int clamp_to_int(std::int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

Result<std::int64_t> parse_number(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (text.empty()) return make_error(ErrorKind::parse, "empty number");
    if (text.front() == '+') {  // from_chars takes no plus sign
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') {
            return make_error(ErrorKind::parse, "not a number: a sign without digits");
        }
    }
    const char* first = text.data();
    const char* last = text.data() + text.size();

    const bool negative = text.front() == '-';
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();

    // Whole numbers first, so ids and times beyond 2^53 stay exact.
    std::int64_t whole = 0;
    auto [end, ec] = std::from_chars(first, last, whole);
    if (end == last && ec == std::errc()) return whole;
    if (end == last && ec == std::errc::result_out_of_range) return negative ? min : max;

    double real = 0;
    auto [rend, rec] = real_from_chars(first, last, real);
    if (rend != last || (rec != std::errc() && rec != std::errc::result_out_of_range) ||
        (rec == std::errc() && !std::isfinite(real))) {
        return make_error(ErrorKind::parse, cat("not a number: \"", text, '"'));
    }
    if (rec == std::errc::result_out_of_range) {
        // Beyond what a double holds: a negative exponent means a value too close to zero.
        const auto e = text.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') {
            return std::int64_t{0};
        }
        return negative ? min : max;
    }
    return truncate_number(real);
}

}  // namespace tavrik::core
