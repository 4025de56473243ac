// Real numbers to text and back with std::to_chars / std::from_chars results, on every
// standard library: some (emscripten's libc++) have only the integer overloads.
#pragma once

#include <charconv>

namespace tavrik {

// The shortest text that reads back as `value`, exactly as std::to_chars(first, last, value)
// writes it: fixed or exponent form, whichever is shorter ("0.1", "1e+20", "1.5e-07").
std::to_chars_result real_to_chars(char* first, char* last, double value);

// Reads a real number as std::from_chars(first, last, out, std::chars_format::general):
// an optional '-', digits with an optional fraction and exponent, or "inf" / "nan"; no
// blanks, no '+', no hex. `out` is untouched on an error.
std::from_chars_result real_from_chars(const char* first, const char* last, double& out);
std::from_chars_result real_from_chars(const char* first, const char* last, float& out);

// The portable versions the three above use where the standard library has no floating-point
// overloads; elsewhere they exist so tests can hold them to the library's answers.
namespace real_text_detail {
std::to_chars_result to_chars(char* first, char* last, double value);
std::from_chars_result from_chars(const char* first, const char* last, double& out);
std::from_chars_result from_chars(const char* first, const char* last, float& out);
}  // namespace real_text_detail

}  // namespace tavrik
