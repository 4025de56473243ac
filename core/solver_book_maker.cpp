// make_solver_book: works out the stored 4-peg 6-colour strategies of core/solver_book.h and
// writes them as core/solver_book_4x6.inc. Deterministic: the same program writes the same file.
//   make_solver_book OUTPUT
//
// The search: a set of codes still possible costs the guesses all of them take from here on;
// a guess costs one for every code of the set plus the cost of each group its answers split the
// others into, and the best guess is the one of least cost. Every game is held to 6 guesses.
// Candidates are weighed in the order of a lower bound of their cost (each group at least what a
// perfect split of it would cost), so that one whose bound reaches the best cost so far ends
// the search; groups of more than 20 codes weigh only the 400 first candidates (100 past 100
// codes), which on this space still finds the best known total (5625 guesses, 4.340 each).
// Guesses that split a set the same way are weighed once. The hint strategy weighs only the
// codes of the set, every one of them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/codes.h"
#include "core/scoring.h"
#include "core/solver_book.h"

namespace {

using namespace tavrik::core;

constexpr int k_codes = 1296;
constexpr int k_slots = 25;
constexpr int k_most_guesses = 6;
constexpr int k_unreachable = 1 << 28;

using Set = std::vector<std::uint16_t>;

struct Search {
    bool only_fitting = false;
    std::size_t mid = 20, large = 100;
    std::size_t mid_candidates = 400, large_candidates = 100;
};

class Maker {
public:
    explicit Maker(Search search) : m_search(search) {
        std::vector<PackedCode> packed;
        for (int i = 0; i < k_codes; ++i) packed.push_back(pack_code(book_code(i), 4));
        for (int g = 0; g < k_codes; ++g)
            for (int c = 0; c < k_codes; ++c)
                m_slot[static_cast<std::size_t>(g * k_codes + c)] =
                    static_cast<std::uint8_t>(book_slot(score_packed(
                        packed[static_cast<std::size_t>(c)], packed[static_cast<std::size_t>(g)])));
        // The cost of n codes split perfectly: one guess for each, one code broken by it and
        // the others in as many groups as there are answers (13 besides the breaking one).
        m_bound.assign(k_codes + 1, 0);
        m_bound[1] = 1;
        for (int n = 2; n <= k_codes; ++n) {
            const int rest = n - 1, groups = std::min(13, rest);
            int cost = n;
            for (int i = 0; i < groups; ++i)
                cost += m_bound[static_cast<std::size_t>(rest / groups + (i < rest % groups))];
            m_bound[static_cast<std::size_t>(n)] = cost;
        }
    }

    int slot(int guess, int code) const {
        return m_slot[static_cast<std::size_t>(guess * k_codes + code)];
    }

    // The least cost of `set` within `guesses` guesses and its guess, or a cost of at least
    // `bound` (and no guess) when nothing beats it.
    std::pair<int, int> solve(const Set& set, int guesses, int bound) {
        const int n = static_cast<int>(set.size());
        if (n == 1) return {1, set[0]};
        if (guesses <= 1) return {k_unreachable, -1};
        if (n == 2) return {3, set[0]};
        const Key key{set, guesses};
        if (auto it = m_memo.find(key); it != m_memo.end())
            if (it->second.guess >= 0 || it->second.cost >= bound)
                return {it->second.cost, it->second.guess};
        const std::vector<Candidate> candidates = weigh(set, guesses);
        const std::size_t limit = set.size() > m_search.large ? m_search.large_candidates
                                  : set.size() > m_search.mid ? m_search.mid_candidates
                                                              : candidates.size();
        int best = bound, best_guess = -1;
        for (std::size_t i = 0; i < candidates.size() && i < limit; ++i) {
            const Candidate& c = candidates[i];
            if (c.bound >= best) break;
            std::array<Set, k_slots> groups;
            for (std::uint16_t code : set)
                groups[static_cast<std::size_t>(slot(c.guess, code))].push_back(code);
            std::vector<std::size_t> order;
            for (std::size_t s = 0; s < k_slots; ++s)
                if (s != k_book_broken && !groups[s].empty()) order.push_back(s);
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return groups[a].size() > groups[b].size();
            });
            int cost = n, rest = c.bound - n;
            bool beats = true;
            for (std::size_t s : order) {
                rest -= m_bound[groups[s].size()];
                cost += solve(groups[s], guesses - 1, best - cost - rest).first;
                if (cost + rest >= best) {
                    beats = false;
                    break;
                }
            }
            if (beats && cost < best) {
                best = cost;
                best_guess = c.guess;
            }
        }
        m_memo[key] = {best_guess >= 0 ? best : bound, best_guess};
        return {best_guess >= 0 ? best : bound, best_guess};
    }

private:
    struct Key {
        Set set;
        int guesses;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint64_t>(k.guesses);
            for (std::uint16_t v : k.set) h = (h ^ v) * 1099511628211ull;
            return static_cast<std::size_t>(h);
        }
    };
    struct Memo {
        int cost;
        int guess;  // -1: `cost` is only a bound the set does not beat
    };
    struct Candidate {
        int guess;
        int bound;   // the cost's lower bound
        int groups;  // distinct answers
        bool fits;   // may break the code
    };

    // Every guess worth weighing for `set`, in the order they are weighed.
    std::vector<Candidate> weigh(const Set& set, int guesses) const {
        std::vector<Candidate> out;
        std::unordered_set<std::uint64_t> splits;  // a hash of each split weighed
        const int n = static_cast<int>(set.size());
        auto consider = [&](int guess) {
            std::array<int, k_slots> count{};
            std::uint64_t split = 1469598103934665603ull;
            for (std::uint16_t code : set) {
                const int s = slot(guess, code);
                ++count[static_cast<std::size_t>(s)];
                split = (split ^ static_cast<std::uint64_t>(s)) * 1099511628211ull;
            }
            const bool fits = count[k_book_broken] > 0;
            int groups = 0, bound = n, largest = 0;
            for (std::size_t s = 0; s < k_slots; ++s) {
                if (count[s] == 0) continue;
                ++groups;
                if (s == k_book_broken) continue;
                bound += m_bound[static_cast<std::size_t>(count[s])];
                largest = std::max(largest, count[s]);
            }
            if (groups == 1 && !fits) return;        // tells nothing
            if (largest > 1 && guesses < 3) return;  // a group it cannot finish in time
            if (!splits.insert(split).second) return;
            out.push_back({guess, bound, groups, fits});
        };
        if (m_search.only_fitting) {
            for (std::uint16_t code : set) consider(code);
        } else {
            for (int guess = 0; guess < k_codes; ++guess) consider(guess);
        }
        std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
            if (a.bound != b.bound) return a.bound < b.bound;
            if (a.fits != b.fits) return a.fits;
            if (a.groups != b.groups) return a.groups > b.groups;
            return a.guess < b.guess;
        });
        return out;
    }

    Search m_search;
    std::vector<std::uint8_t> m_slot = std::vector<std::uint8_t>(k_codes * k_codes);
    std::vector<int> m_bound;
    std::unordered_map<Key, Memo, KeyHash> m_memo;
};

struct Strategy {
    std::vector<BookNode> nodes;
    long total = 0;  // guesses over every code
    int worst = 0;
};

// The strategy from the opening 0012 (the best first guess for this total) as nodes, each
// node's children in a row, breadth first.
Strategy build(Maker& maker) {
    struct Pending {
        Set set;
        int turn;
    };
    Strategy out;
    std::vector<Pending> queue;
    Set all(k_codes);
    for (int i = 0; i < k_codes; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
    queue.push_back({all, 1});
    for (std::size_t at = 0; at < queue.size(); ++at) {
        const Pending p = queue[at];
        const int guess =
            p.turn == 1 ? book_index(Pegs{0, 0, 1, 2, -1, -1, -1, -1})
                        : maker.solve(p.set, k_most_guesses - p.turn + 1, k_unreachable).second;
        BookNode node;
        node.guess = static_cast<std::uint16_t>(guess);
        node.first_child = static_cast<std::uint16_t>(queue.size());
        std::array<Set, k_slots> groups;
        for (std::uint16_t code : p.set)
            groups[static_cast<std::size_t>(maker.slot(guess, code))].push_back(code);
        for (std::size_t s = 0; s < k_slots; ++s) {
            if (groups[s].empty()) continue;
            if (s == k_book_broken) {
                out.total += p.turn;
                out.worst = std::max(out.worst, p.turn);
                continue;
            }
            node.answers |= 1u << s;
            queue.push_back({groups[s], p.turn + 1});
        }
        out.nodes.push_back(node);
    }
    return out;
}

void write_nodes(std::ofstream& out, const char* name, const Strategy& s) {
    out << "constexpr BookNode " << name << "[] = {\n";
    for (const BookNode& n : s.nodes) {
        char line[96];
        std::snprintf(line, sizeof line, "    {%d, %d, 0x%07x},  // %s\n", n.guess, n.first_child,
                      n.answers, code_to_string(book_code(n.guess), 4).c_str());
        out << line;
    }
    out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_solver_book OUTPUT\n");
        return 2;
    }
    Maker next_maker(Search{});
    const Strategy next = build(next_maker);
    Search fitting;
    fitting.only_fitting = true;
    fitting.mid_candidates = fitting.large_candidates = k_codes;
    Maker hint_maker(fitting);
    const Strategy hint = build(hint_maker);

    std::ofstream out(argv[1]);
    out << "// The stored 4-peg 6-colour strategies of core/solver_book.cpp, written by\n"
           "// make_solver_book (core/solver_book_maker.cpp); write them again with it, never by "
           "hand.\n";
    char line[1024];
    std::snprintf(
        line, sizeof line,
        "// next: %ld guesses over the 1,296 codes (%.4f each), at most %d, in %zu positions.\n"
        "// hint: %ld (%.4f each), at most %d, in %zu positions; every guess fits the answers.\n",
        next.total, static_cast<double>(next.total) / k_codes, next.worst, next.nodes.size(),
        hint.total, static_cast<double>(hint.total) / k_codes, hint.worst, hint.nodes.size());
    out << line << "namespace book_4x6 {\n\n";
    std::snprintf(line, sizeof line,
                  "constexpr long k_next_total = %ld;\nconstexpr int k_next_worst = %d;\n"
                  "constexpr long k_hint_total = %ld;\nconstexpr int k_hint_worst = %d;\n\n",
                  next.total, next.worst, hint.total, hint.worst);
    out << line;
    write_nodes(out, "k_next", next);
    out << "\n";
    write_nodes(out, "k_hint", hint);
    out << "\n}  // namespace book_4x6\n";
    std::printf(
        "next: %ld guesses (%.4f), at most %d, %zu positions\nhint: %ld (%.4f), at most %d, %zu "
        "positions\n",
        next.total, static_cast<double>(next.total) / k_codes, next.worst, next.nodes.size(),
        hint.total, static_cast<double>(hint.total) / k_codes, hint.worst, hint.nodes.size());
    return out ? 0 : 1;
}
