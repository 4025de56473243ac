// Reads C++ source text for the shape checks: the project includes it names and the functions
// it defines, with their lines. A scanner, not a parser: it knows comments, string, character
// and raw string literals, digit separators and preprocessor lines, and tells function bodies
// from namespace, class, enum and initializer braces by what stands before them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrik::code_check {

// `#include "dir/file.h"`: the quoted path and its line (1-based).
struct Include {
    std::string path;
    int line = 0;
};

// One function body at namespace or class scope (lambdas and local classes count as part of
// the function they stand in). `name` is the name before the parameter list as written
// ("Board::on_step", "operator==", "TEST_F"); `lines` counts from the line of the opening
// brace to that of the closing one, both included.
struct Function {
    std::string name;
    int first_line = 0;
    int last_line = 0;
    int lines() const { return last_line - first_line + 1; }
};

struct Scan {
    std::vector<Include> includes;
    std::vector<Function> functions;
};

Scan scan_source(std::string_view text);

}  // namespace tavrik::code_check
