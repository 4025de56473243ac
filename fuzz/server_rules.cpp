// Fuzz target: the rules evaluator. The input's parts (between "--" lines) are a rules file
// (empty: the game's own), the tree as JSON, the caller's auth as JSON (null: signed out)
// and one operation a line: "R <path>" reads, "W <path> <json>" writes one node, "M <json>"
// writes several paths at once (an object of path to value). Parsing the rules and checking
// every operation against the data, the auth and the paths must never crash, and asking the
// same question twice must give the same answer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_parts.h"
#include "server/default_rules.h"
#include "server/json_text.h"
#include "server/rules.h"
#include "server/tree.h"

namespace {

using namespace tavrik::server;

constexpr std::int64_t k_now = 1'700'000'000'000;

Path path_of(std::string_view text) {
    Path path;
    while (!text.empty()) {
        const std::size_t end = text.find('/');
        if (end != 0) path.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return path;
}

// The write of `value` at `path` in stored form, or nothing when the tree would refuse it.
bool stored(const Tree& tree, const Path& path, Json value,
            std::vector<std::pair<Path, Json>>& out) {
    WriteContext context;
    context.now_ms = k_now;
    context.current = [&tree](const Path& p) { return tree.find(p); };
    auto prepared = prepare_value(std::move(value), path, context);
    if (!prepared.ok()) return false;
    for (const auto& [p, v] : out) {
        if (is_prefix(p, path) || is_prefix(path, p)) return false;  // overlapping paths
    }
    out.emplace_back(path, std::move(prepared.value()));
    return true;
}

void same(bool a, bool b) {
    if (a == b) return;
    std::fprintf(stderr, "server_rules: the same question answered twice differently\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = tavrik::fuzz::split_parts(data, size, 4);
    if (parts.size() < 4) return 0;
    auto rules =
        parts[0].empty() ? Rules::parse_text(k_default_rules) : Rules::parse_text(parts[0]);
    if (!rules.ok()) return 0;
    auto root = parse_json(parts[1], 64);
    auto auth = parse_json(parts[2], 16);
    if (!root.ok() || !auth.ok()) return 0;

    Tree tree;
    {
        std::vector<std::pair<Path, Json>> start;
        if (!stored(tree, {}, std::move(root.value()), start)) return 0;
        tree.reset(std::move(start.front().second));
    }
    Caller caller;
    caller.set_auth(std::move(auth.value()));
    const TreeReadView view(tree);

    for (std::string_view line : tavrik::fuzz::split_lines(parts[3])) {
        if (line.size() < 2 || line[1] != ' ') continue;
        const char op = line[0];
        line.remove_prefix(2);
        if (op == 'R') {
            const Path path = path_of(line);
            same(rules->can_read(caller, path, view, k_now),
                 rules->can_read(caller, path, view, k_now));
            (void)rules->read_depends_on_tree(path);
            continue;
        }
        std::vector<std::pair<Path, Json>> writes;
        if (op == 'W') {
            const std::size_t space = line.find(' ');
            if (space == std::string_view::npos) continue;
            auto value = parse_json(line.substr(space + 1), 64);
            if (!value.ok()) continue;
            if (!stored(tree, path_of(line.substr(0, space)), std::move(value.value()), writes))
                continue;
        } else if (op == 'M') {
            auto update = parse_json(line, 64);
            if (!update.ok() || !update->is_object()) continue;
            bool fits = true;
            for (auto& [key, value] : update->items())
                fits = fits && stored(tree, path_of(key), value, writes);
            if (!fits) continue;
        } else {
            continue;
        }
        same(rules->can_write(caller, writes, view, k_now),
             rules->can_write(caller, writes, view, k_now));
    }
    return 0;
}
