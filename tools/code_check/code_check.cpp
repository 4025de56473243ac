// The layer table and the function-length allowlist, read and checked.
#include "tools/code_check/code_check.h"

#include <algorithm>
#include <sstream>

namespace tavrik::code_check {
namespace {

// Reads the two text tables into structures and judges scanned files against them. Both readers go
// through lines_of and words_of, and a line they can't take adds a message to errors while the
// reading goes on, so a caller has to look at errors before it uses the result. The checks leave
// their tables unchanged and return findings as text. folder_of places both the including file and
// the included path, so the two sides are compared by the same layer names.
std::vector<std::string> words_of(std::string_view line) {
    const auto hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    std::istringstream in{std::string(line)};
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The rest of the line after its first `skip` words, as written.
std::string rest_after(std::string_view line, std::size_t skip) {
    std::size_t i = 0;
    // Each round steps over the blanks and then over one word. With fewer than `skip` words, i
    // stops at the end of the line and the result is "".
    for (std::size_t w = 0; w < skip; ++w) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return std::string(line.substr(i));
}

// The views point into `text`, which has to outlive them. Blank lines are kept so that the
// callers' line numbers hold, but a final newline adds no line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// The pattern has to cover the whole text, and '*' is its one special character. "*_test.cpp" fits
// "online/a_test.cpp" once the star has taken the eight characters of "online/a".
bool glob_match(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        // i may reach text.size(), so a star can take all that is left; without that, "*" would
        // not match an empty text.
        for (std::size_t i = 0; i <= text.size(); ++i)
            if (glob_match(pattern.substr(1), text.substr(i))) return true;
        return false;
    }
    return !text.empty() && pattern.front() == text.front() &&
           glob_match(pattern.substr(1), text.substr(1));
}

// The slash after the folder's name keeps "bench" from claiming "benchmark.cpp", where an 'm'
// follows. The size test comes first, so that index is in range.
bool under(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
           path[folder.size()] == '/';
}

}  // namespace

LayerTable read_layers(std::string_view text, std::vector<std::string>& errors) {
    LayerTable table;
    int n = 0;
    for (std::string_view line : lines_of(text)) {
        // Counted before empty lines are skipped, so the number in a message is the line's number
        // in the file.
        ++n;
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        const std::string where = "docs/layers.txt:" + std::to_string(n) + ": ";
        if (w[0] == "layer" && w.size() >= 2) {
            // Has to come before the next line, whose operator[] creates the entry and would make
            // every layer look listed twice.
            if (table.uses.count(w[1])) errors.push_back(where + w[1] + " is listed twice");
            std::set<std::string>& uses = table.uses[w[1]];
            for (std::size_t i = 2; i < w.size(); ++i) {
                // The layer's own entry exists by now, so naming itself needs the second test.
                // Uses are not followed further: a layer has to name each lower folder it includes
                // from, even one that a folder it uses already lists.
                if (!table.uses.count(w[i]) || w[i] == w[1])
                    errors.push_back(where + w[1] + " uses " + w[i] +
                                     ", which no layer line above it lists");
                uses.insert(w[i]);
            }
            table.folders.push_back(w[1]);
        } else if (w[0] == "tests" && w.size() >= 3) {
            // The folder's layer line has to stand above its tests line. Several tests lines for
            // one folder add up.
            if (!table.uses.count(w[1])) errors.push_back(where + w[1] + " has no layer line");
            table.test_uses[w[1]].insert(w.begin() + 2, w.end());
        } else if (w[0] == "test-files") {
            table.test_patterns.insert(table.test_patterns.end(), w.begin() + 1, w.end());
        } else if (w[0] == "known" && w.size() >= 4) {
            table.known.push_back({w[1], w[2], rest_after(line, 3)});
        } else {
            // A known first word with too few words after it ends up here too, such as a `known`
            // line without a reason.
            errors.push_back(where + "does not read: " + std::string(line));
        }
    }
    return table;
}

// The equality admits a layer line that names a single file, which under() refuses. With layers
// "app" and "app/main.cpp", the path "app/main.cpp" belongs to the second, the longer one.
std::string folder_of(const LayerTable& table, std::string_view path) {
    std::string best;
    for (const std::string& f : table.folders)
        if ((path == f || under(path, f)) && f.size() > best.size()) best = f;
    return best;
}

// A pattern is matched against the whole relative path, not the file name alone. Without a
// test-files line, no path is test code.
bool is_test_file(const LayerTable& table, std::string_view path) {
    return std::any_of(table.test_patterns.begin(), table.test_patterns.end(),
                       [&](const std::string& p) { return glob_match(p, path); });
}

std::vector<std::string> check_includes(const LayerTable& table, std::string_view path,
                                        const std::vector<Include>& includes,
                                        std::vector<bool>* known_used) {
    std::vector<std::string> out;
    const std::string own = folder_of(table, path);
    const std::string file(path);
    if (own.empty()) {
        out.push_back(file + ": its folder has no layer line in docs/layers.txt");
        return out;
    }
    const bool test = is_test_file(table, path);
    // at() finds the entry, as read_layers puts a folder into `uses` before it adds it to
    // `folders`.
    const std::set<std::string>& uses = table.uses.at(own);
    const auto tests = table.test_uses.find(own);
    for (const Include& inc : includes) {
        if (inc.path.find('/') == std::string::npos) continue;  // beside the file
        const std::string to = folder_of(table, inc.path);
        const std::string where = file + ":" + std::to_string(inc.line) + ": ";
        if (to.empty()) {
            out.push_back(where + inc.path + " is in no folder of docs/layers.txt");
            continue;
        }
        if (to == own || uses.count(to)) continue;
        if (test && tests != table.test_uses.end() && tests->second.count(to)) continue;
        bool known = false;
        // No break at a match, so each known line that fits gets its flag. The line's folder has
        // to equal the layer's name as folder_of returns it; a deeper folder does not match.
        for (std::size_t k = 0; k < table.known.size(); ++k) {
            if (table.known[k].file != file || table.known[k].folder != to) continue;
            known = true;
            if (known_used && k < known_used->size()) (*known_used)[k] = true;
        }
        if (known) continue;
        out.push_back(where + own + (test ? " (test code)" : "") + " may not include " + inc.path +
                      " of " + to + " (docs/layers.txt)");
    }
    return out;
}

std::vector<LongFunction> read_long_functions(std::string_view text,
                                              std::vector<std::string>& errors) {
    std::vector<LongFunction> out;
    int n = 0;
    for (std::string_view line : lines_of(text)) {
        ++n;
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        // Three words are the least, so an entry without a reason is refused.
        if (w.size() < 3) {
            errors.push_back("docs/long_functions.txt:" + std::to_string(n) +
                             ": a line is FILE FUNCTION REASON: " + std::string(line));
            continue;
        }
        out.push_back({w[0], w[1], rest_after(line, 2)});
    }
    return out;
}

std::vector<std::string> check_lengths(const std::vector<std::pair<std::string, Scan>>& files,
                                       const std::vector<LongFunction>& allowed) {
    std::vector<std::string> out;
    std::vector<bool> used(allowed.size(), false);
    for (const auto& [path, scan] : files) {
        for (const Function& f : scan.functions) {
            if (f.lines() <= k_max_function_lines) continue;
            bool listed = false;
            // Runs through the whole list even after a match: a function covered by a folder line
            // and by its own line marks both as used, and neither is then reported as stale.
            for (std::size_t i = 0; i < allowed.size(); ++i) {
                const LongFunction& a = allowed[i];
                const bool whole_folder = a.function == "*" && under(path, a.file);
                if (whole_folder || (a.file == path && a.function == f.name)) {
                    listed = true;
                    used[i] = true;
                }
            }
            if (!listed)
                out.push_back(path + ":" + std::to_string(f.first_line) + ": " + f.name +
                              " runs over " + std::to_string(f.lines()) + " lines (at most " +
                              std::to_string(k_max_function_lines) +
                              "; split it, or name it in docs/long_functions.txt with why)");
        }
    }
    // An entry is judged after all files have been seen, since a folder line may cover a function
    // in any of them.
    for (std::size_t i = 0; i < allowed.size(); ++i)
        if (!used[i])
            out.push_back("docs/long_functions.txt: " + allowed[i].file + " " +
                          allowed[i].function + " is not over " +
                          std::to_string(k_max_function_lines) +
                          " lines any more (or gone): take its line out");
    return out;
}

}  // namespace tavrik::code_check
