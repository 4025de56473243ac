// The two shape checks of the tree: every project include goes down the table of layers
// (docs/layers.txt), and no function outside the tests runs over k_max_function_lines unless
// the allowlist (docs/long_functions.txt) names it with a reason. Each check returns one line
// per finding, "" parts never; an empty list is a pass.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/code_check/source_scan.h"

namespace tavrik::code_check {

inline constexpr int k_max_function_lines = 60;

// docs/layers.txt, read. Its lines:
//   layer FOLDER [FOLDER...]     FOLDER's code may include the folders named after it, each
//                                from an earlier layer line, and its own files
//   tests FOLDER FOLDER...       and its test code (see `test-files`) these as well
//   test-files PATTERN...        which files are test code ('*' matches anything, '/' too)
//   known FILE FOLDER REASON...  one include the layers refuse, kept on purpose for now
// '#' starts a comment. A file belongs to the longest FOLDER that starts its path; a FOLDER
// may also name one file (a program's main above the libraries of its folder).
struct LayerTable {
    std::vector<std::string> folders;  // in the table's order, lowest first
    std::map<std::string, std::set<std::string>> uses;
    std::map<std::string, std::set<std::string>> test_uses;
    std::vector<std::string> test_patterns;
    struct Known {
        std::string file, folder, reason;
    };
    std::vector<Known> known;
};

// `errors` gets a line for each line of the table that does not read, and for a layer that
// names a folder not listed before it (which would let dependencies point up or in a circle).
LayerTable read_layers(std::string_view text, std::vector<std::string>& errors);

// The table's folder (or file) that `path` (relative to the tree's root, '/' separated) lies
// in; "" when none.
std::string folder_of(const LayerTable& table, std::string_view path);
bool is_test_file(const LayerTable& table, std::string_view path);

// The includes of `path` that go up or sideways, as "path:line: ..." lines. `known_used`, when
// given (one flag per `known` line), is set for each known line an include of `path` matched.
std::vector<std::string> check_includes(const LayerTable& table, std::string_view path,
                                        const std::vector<Include>& includes,
                                        std::vector<bool>* known_used = nullptr);

// docs/long_functions.txt, read: "FILE FUNCTION REASON..." a line, '#' comments. "FOLDER *"
// names every function of the files below FOLDER (programs that are not the game or the cloud,
// such as the benchmarks).
struct LongFunction {
    std::string file, function, reason;
};
std::vector<LongFunction> read_long_functions(std::string_view text,
                                              std::vector<std::string>& errors);

// The functions of the files (path and its scan) over k_max_function_lines that the allowlist
// does not name, and the allowlist's lines that name no such function any more (it is gone or
// short now: the line goes too).
std::vector<std::string> check_lengths(const std::vector<std::pair<std::string, Scan>>& files,
                                       const std::vector<LongFunction>& allowed);

}  // namespace tavrik::code_check
