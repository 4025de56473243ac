// Shortest round-trip real-number text through printf and strtod, for standard libraries
// without floating-point to_chars / from_chars.
#include "base/real_text.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Emscripten's libc++ declares no floating-point overloads; every other library we build
// with has them and its own answers are the ones the desktop has always written.
#if defined(__EMSCRIPTEN__)
#define TAVRIK_PORTABLE_REAL_TEXT 1
#endif

namespace tavrik {

namespace real_text_detail {
namespace {

std::to_chars_result put(char* first, char* last, const std::string& text) {
    if (last - first < static_cast<std::ptrdiff_t>(text.size()))
        return {last, std::errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc()};
}

// A decimal with `count` significant digits as an integer, and the power of ten of its first
// digit.
struct Digits {
    std::uint64_t mantissa = 0;
    int count = 0;
    int exponent = 0;  // value = d.ddd x 10^exponent
};

double read_back(const Digits& d) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%llue%d", static_cast<unsigned long long>(d.mantissa),
                  d.exponent - (d.count - 1));
    return std::strtod(buffer, nullptr);
}

// Normalises a mantissa whose digit count changed (999 + 1 = 1000).
Digits normalised(std::uint64_t mantissa, int count, int exponent) {
    Digits d{mantissa, count, exponent};
    const int len = static_cast<int>(std::to_string(mantissa).size());
    if (len > count) {
        // One more digit: the trailing one is a zero, and the first digit moved up.
        d.mantissa /= 10;
        d.exponent += 1;
    }
    return d;
}

// The shortest digits that read back as `value` (positive, finite, not zero); of two
// candidates as short, the one nearer the value, the even one when they are as near, as the
// standard's shortest form requires. Only the value's digits cut after `count` digits and
// one more than those can be nearest: every other decimal of that length is farther than one
// of them, and the digits that read back form one run around the value.
Digits shortest(double value) {
    // A double's exact decimal expansion has at most 767 significant digits.
    char exact[800];
    std::snprintf(exact, sizeof exact, "%.770e", value);
    std::string all;
    const char* p = exact;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') all.push_back(*p);
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    for (int count = 1; count <= 17; ++count) {
        std::uint64_t cut = 0;
        for (int i = 0; i < count; ++i) cut = cut * 10 + static_cast<unsigned>(all[i] - '0');
        const Digits lower{cut, count, exponent};
        const Digits upper = normalised(cut + 1, count, exponent);
        const bool lower_ok = read_back(lower) == value;
        const bool upper_ok = read_back(upper) == value;
        if (!lower_ok && !upper_ok) continue;
        Digits best = lower_ok ? lower : upper;
        if (lower_ok && upper_ok) {
            // Which is nearer: the digits after the cut against one half.
            const std::string rest = all.substr(static_cast<std::size_t>(count));
            const bool above_half =
                rest[0] > '5' ||
                (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
            const bool half = rest[0] == '5' && !above_half;
            if (above_half || (half && cut % 2 == 1)) best = upper;
        }
        // Trailing zeros are not significant digits.
        while (best.count > 1 && best.mantissa % 10 == 0) {
            best.mantissa /= 10;
            best.count -= 1;
        }
        return best;
    }
    return Digits{};
}

}  // namespace

std::to_chars_result to_chars(char* first, char* last, double value) {
    std::string text;
    if (std::signbit(value)) text = "-";
    if (std::isnan(value)) return put(first, last, text + "nan");
    if (std::isinf(value)) return put(first, last, text + "inf");
    if (value == 0) return put(first, last, text + "0");
    const Digits d = shortest(std::fabs(value));
    const std::string digits = std::to_string(d.mantissa);
    const int n = static_cast<int>(digits.size());
    const int e = d.exponent;

    std::string sci = digits.substr(0, 1);
    if (n > 1) sci += "." + digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    sci += exp;

    std::string fixed;
    if (e >= 0) {
        if (n <= e + 1) {
            // A whole number is written with all its digits, exact, not the shortest digits
            // padded with zeros: 537956843993035767808, not 537956843993035800000.
            char whole[400];
            std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
            fixed = whole;
        } else {
            fixed = digits.substr(0, static_cast<std::size_t>(e + 1)) + "." +
                    digits.substr(static_cast<std::size_t>(e + 1));
        }
    } else {
        fixed = "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + digits;
    }
    return put(first, last, text + (fixed.size() <= sci.size() ? fixed : sci));
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool starts_with_word(const char* p, const char* last, const char* word) {
    const std::size_t len = std::strlen(word);
    if (last - p < static_cast<std::ptrdiff_t>(len)) return false;
    for (std::size_t i = 0; i < len; ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// The end of the longest prefix that is a number in the general format, or `first`.
const char* number_end(const char* first, const char* last) {
    const char* p = first;
    if (p < last && *p == '-') ++p;
    if (starts_with_word(p, last, "infinity")) return p + 8;
    if (starts_with_word(p, last, "inf")) return p + 3;
    if (starts_with_word(p, last, "nan")) {
        const char* q = p + 3;
        // "nan(chars)" takes the parenthesised part only when it is closed.
        if (q < last && *q == '(') {
            const char* r = q + 1;
            while (r < last && (is_digit(*r) || (*r >= 'a' && *r <= 'z') ||
                                (*r >= 'A' && *r <= 'Z') || *r == '_'))
                ++r;
            if (r < last && *r == ')') return r + 1;
        }
        return q;
    }
    int digits = 0;
    while (p < last && is_digit(*p)) ++p, ++digits;
    if (p < last && *p == '.') {
        ++p;
        while (p < last && is_digit(*p)) ++p, ++digits;
    }
    if (digits == 0) return first;
    if (p < last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < last && (*q == '+' || *q == '-')) ++q;
        if (q < last && is_digit(*q)) {
            while (q < last && is_digit(*q)) ++q;
            p = q;
        }
    }
    return p;
}

template <class Real>
std::from_chars_result read_real(const char* first, const char* last, Real& out) {
    const char* end = number_end(first, last);
    if (end == first) return {first, std::errc::invalid_argument};
    const std::string text(first, end);
    errno = 0;
    char* stop = nullptr;
    Real value;
    if constexpr (sizeof(Real) == sizeof(float)) {
        value = std::strtof(text.c_str(), &stop);
    } else {
        value = std::strtod(text.c_str(), &stop);
    }
    if (stop != text.c_str() + text.size()) return {first, std::errc::invalid_argument};
    // Beyond the range: an infinity for a finite text, or zero (or a subnormal) for a text
    // whose digits are not all zero.
    if (errno == ERANGE && (std::isinf(value) || value == 0))
        return {end, std::errc::result_out_of_range};
    out = value;
    return {end, std::errc()};
}

}  // namespace

std::from_chars_result from_chars(const char* first, const char* last, double& out) {
    return read_real(first, last, out);
}
std::from_chars_result from_chars(const char* first, const char* last, float& out) {
    return read_real(first, last, out);
}

}  // namespace real_text_detail

#if TAVRIK_PORTABLE_REAL_TEXT
std::to_chars_result real_to_chars(char* first, char* last, double value) {
    return real_text_detail::to_chars(first, last, value);
}
std::from_chars_result real_from_chars(const char* first, const char* last, double& out) {
    return real_text_detail::from_chars(first, last, out);
}
std::from_chars_result real_from_chars(const char* first, const char* last, float& out) {
    return real_text_detail::from_chars(first, last, out);
}
#else
std::to_chars_result real_to_chars(char* first, char* last, double value) {
    return std::to_chars(first, last, value);
}
std::from_chars_result real_from_chars(const char* first, const char* last, double& out) {
    return std::from_chars(first, last, out, std::chars_format::general);
}
std::from_chars_result real_from_chars(const char* first, const char* last, float& out) {
    return std::from_chars(first, last, out, std::chars_format::general);
}
#endif

}  // namespace tavrik
