// Numbers written as decimal text, the way the game's text files store them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrik::files {

// The number a decimal text spells: optional sign, digits, optional fraction and exponent,
// with surrounding blanks allowed ("12", "-1", " 3.5 ", "1e3"). Empty text, other
// characters, hex, "inf", "nan" and values beyond the range of a double give nothing.
std::optional<double> parse_decimal(std::string_view text);

// The shortest decimal text that reads back as the same double; whole numbers have no
// fraction or exponent ("1500", "-1", "1700000000000").
std::string format_number(double value);

}  // namespace tavrik::files
