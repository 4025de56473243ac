// Decimal text to numbers and back.
#include "platform/files/number_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/real_text.h"

namespace tavrik::files {

std::optional<double> parse_decimal(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string_view digits = text;
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);  // from_chars takes '-' but not '+'
        digits = text;
    } else if (!digits.empty() && digits.front() == '-') {
        digits.remove_prefix(1);
    }
    // from_chars also takes "inf" and "nan", which no stored number is.
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = real_from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string format_number(double value) {
    char buffer[32];
    auto [end, ec] = real_to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "0";
    std::string text(buffer, end);
    // to_chars picks exponent form for large whole numbers ("1.7e+12"); keep those plain.
    if (std::trunc(value) == value && std::fabs(value) < 1e18 &&
        text.find('e') != std::string::npos) {
        // A whole number below 1e18 in fixed form is its exact digits.
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        text = buffer;
    }
    return text;
}

}  // namespace tavrik::files
