// tavrik-code-check includes|lengths ROOT: the shape checks over the C++ files of the tree at
// ROOT (build trees, hidden folders and node_modules left out). Prints each finding and exits 1
// when there is one, 0 when the tree passes, 2 when the table or the allowlist cannot be read.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/code_check/code_check.h"
#include "tools/code_check/source_scan.h"

namespace fs = std::filesystem;
using namespace tavrik::code_check;

namespace {

// Runs one of the two checks over a tree. main reads the tables first and stops with 2 if one is
// missing or has a bad line, before any source file is opened; then it lists the files, scans each
// and hands the findings to report, whose result is the exit code. One string serves for every
// file read: read_text replaces its content, and leaves it unchanged when the file can't be
// opened.
bool read_text(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// A build tree is known by its CMakeCache.txt, whatever its folder is called. The root itself is
// not tested, since the walk yields just what lies below it.
bool skipped_folder(const fs::path& dir) {
    const std::string name = dir.filename().string();
    return name.empty() || name[0] == '.' || name == "node_modules" ||
           fs::exists(dir / "CMakeCache.txt");
}

// Every .cpp, .h and .inc file below root, as '/'-separated paths relative to it, sorted.
std::vector<std::string> source_files(const fs::path& root) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_directory()) {
            // Has to be called before the iterator moves on, as the increment is what would enter
            // the folder.
            if (skipped_folder(it->path())) it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext == ".cpp" || ext == ".h" || ext == ".inc")
            out.push_back(fs::relative(it->path(), root).generic_string());
    }
    // The order of a directory walk is unspecified; sorting keeps the findings in the same order
    // from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

int report(const std::vector<std::string>& findings, const char* check, std::size_t files) {
    for (const std::string& f : findings) std::printf("%s\n", f.c_str());
    if (findings.empty()) {
        std::printf("code-check %s: %zu files, all pass\n", check, files);
        return 0;
    }
    std::printf("code-check %s: %zu findings in %zu files\n", check, findings.size(), files);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists.
    if (argc != 3 || (std::string(argv[1]) != "includes" && std::string(argv[1]) != "lengths")) {
        std::fprintf(stderr, "usage: tavrik-code-check includes|lengths ROOT\n");
        return 2;
    }
    const std::string check = argv[1];
    const fs::path root = argv[2];
    std::string text;
    std::vector<std::string> errors;
    // The lengths check needs this table too, for the patterns that tell test files apart.
    if (!read_text(root / "docs/layers.txt", text)) {
        std::fprintf(stderr, "code-check: cannot read %s\n", (root / "docs/layers.txt").c_str());
        return 2;
    }
    const LayerTable table = read_layers(text, errors);
    std::vector<LongFunction> allowed;
    if (check == "lengths") {
        if (!read_text(root / "docs/long_functions.txt", text)) {
            std::fprintf(stderr, "code-check: cannot read docs/long_functions.txt\n");
            return 2;
        }
        allowed = read_long_functions(text, errors);
    }
    // Messages from both tables are printed together before the exit, so one run shows all the
    // lines to mend.
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    if (!errors.empty()) return 2;

    const std::vector<std::string> paths = source_files(root);
    std::vector<std::string> findings;
    std::vector<bool> known_used(table.known.size(), false);
    std::vector<std::pair<std::string, Scan>> scanned;
    for (const std::string& path : paths) {
        // A source file that can't be read becomes a finding, so the run goes on and ends with 1,
        // not 2.
        if (!read_text(root / path, text)) {
            findings.push_back(path + ": cannot be read");
            continue;
        }
        Scan scan = scan_source(text);
        // Includes are checked in test code and .inc files as well; lengths leave both out. Those
        // scans are kept because check_lengths needs all files at once to tell which allowlist
        // lines are stale.
        if (check == "includes") {
            for (std::string& f : check_includes(table, path, scan.includes, &known_used))
                findings.push_back(std::move(f));
        } else if (!is_test_file(table, path) && path.size() > 4 &&
                   path.substr(path.size() - 4) != ".inc") {
            scanned.emplace_back(path, std::move(scan));
        }
    }
    if (check == "includes") {
        // Judged after the loop, when the flags have gathered the matches of every file.
        for (std::size_t k = 0; k < table.known.size(); ++k)
            if (!known_used[k])
                findings.push_back("docs/layers.txt: known " + table.known[k].file + " " +
                                   table.known[k].folder +
                                   " matches no include any more: take its line out");
    } else {
        for (std::string& f : check_lengths(scanned, allowed)) findings.push_back(std::move(f));
    }
    return report(findings, check.c_str(), paths.size());
}
