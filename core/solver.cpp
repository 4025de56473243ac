// Solver: a split rule on fully known fitting sets, randomized consistent search beyond, strength.
#include "core/solver.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/text.h"
#include "core/codes.h"
#include "core/solver_book.h"

namespace tavrik::core {
namespace {

// The most fitting codes a guess is judged against, and the fitting codes sampled on a space
// that could not be enumerated within the budget.
constexpr std::size_t k_judge_limit = 1024;
constexpr std::uint64_t k_sample_size = 16;
// Search nodes of the first try of a random consistent search; each retry doubles it.
constexpr std::uint64_t k_first_node_budget = 20000;
// The work of making, sorting and looking up one candidate guess besides scoring it, and of one
// search step per answer, in scores of the same time on a desktop core.
constexpr std::uint64_t k_candidate_cost = 64;
constexpr std::uint64_t k_step_cost = 2;

constexpr int k_slots = (k_max_length + 1) * (k_max_length + 1);
int slot(Score s) {
    return s.black * (k_max_length + 1) + s.white;
}

// The work one call may still spend, in the units of SolverConfig::work_budget.
class Work {
public:
    explicit Work(std::uint64_t budget) : m_budget(budget) {}
    void spend(std::uint64_t units) { m_spent += units; }
    std::uint64_t left() const { return m_spent >= m_budget ? 0 : m_budget - m_spent; }
    std::uint64_t spent() const { return m_spent; }
    // The share of spent() that went to searching for a first fitting code past the budget.
    std::uint64_t past_budget = 0;

private:
    std::uint64_t m_budget;
    std::uint64_t m_spent = 0;
};

std::uint64_t space_size(int length, int colours) {
    std::uint64_t n = 1;
    for (int i = 0; i < length; ++i) n *= static_cast<std::uint64_t>(colours);
    return n;
}

// Position 0 is the most significant digit, so index order is the order of the code strings.
Pegs code_at(std::uint64_t index, int length, int colours) {
    Pegs pegs = filled_pegs(-1);
    for (int i = length - 1; i >= 0; --i) {
        pegs[static_cast<std::size_t>(i)] = static_cast<int>(index % colours);
        index /= static_cast<std::uint64_t>(colours);
    }
    return pegs;
}

std::uint64_t index_of(const Pegs& pegs, int length, int colours) {
    std::uint64_t index = 0;
    for (int i = 0; i < length; ++i) {
        index = index * static_cast<std::uint64_t>(colours) +
                static_cast<std::uint64_t>(pegs[static_cast<std::size_t>(i)]);
    }
    return index;
}

// The first guess: colours in pairs (0,0,1,1,...), except a pair and two singles (0,0,1,2) for
// most groups on four pegs, whose answers split the 4x6 codes into more groups.
Pegs opening_guess(const SolverConfig& c) {
    Pegs pegs = filled_pegs(-1);
    for (int i = 0; i < c.length; ++i)
        pegs[static_cast<std::size_t>(i)] = std::min(i / 2, c.colours - 1);
    if (c.rule == SolverRule::most_groups && c.length == 4 && c.colours >= 3) pegs[3] = 2;
    return pegs;
}

struct Packed {
    PackedCode code;
    Score score;
};

std::vector<Packed> pack_history(std::span<const Feedback> history, int length) {
    std::vector<Packed> packed;
    packed.reserve(history.size());
    for (const Feedback& f : history) packed.push_back({pack_code(f.guess, length), f.score});
    return packed;
}

bool fits(const PackedCode& code, const std::vector<Packed>& history) {
    for (const Packed& h : history) {
        if (score_packed(h.code, code) != h.score) return false;
    }
    return true;
}

bool was_guessed(const Pegs& code, std::span<const Feedback> history) {
    return std::any_of(history.begin(), history.end(),
                       [&](const Feedback& f) { return f.guess == code; });
}

// A code drawn uniformly from the whole space that has not been played yet (the sloppy guess).
Pegs random_unplayed(const SolverConfig& c, std::span<const Feedback> history, Random& random) {
    Pegs code = generate_code(random, c.length, c.colours);
    for (int tries = 0; tries < 64 && was_guessed(code, history); ++tries) {
        code = generate_code(random, c.length, c.colours);
    }
    return code;
}

// ---- Search for codes that fit every answer, in two phases: first how many pegs of each colour
// the code holds (which fixes black + white of every answer, a small search), then where they
// stand (which fixes the blacks). Splitting it so prunes far earlier than placing pegs alone.

class ConsistentSearch {
public:
    ConsistentSearch(const SolverConfig& c, std::span<const Feedback> history)
        : m_length(c.length), m_colours(c.colours) {
        for (const Feedback& f : history) {
            Row row;
            row.guess = f.guess;
            row.black = f.score.black;
            row.common = f.score.black + f.score.white;
            for (int i = 0; i < m_length; ++i) ++row.counts[f.guess[static_cast<std::size_t>(i)]];
            m_rows.push_back(row);
        }
    }

    enum class Outcome { found, none, out_of_budget };

    // Work of one search step: it updates every row.
    std::uint64_t step_cost() const {
        return k_step_cost * std::max<std::uint64_t>(1, m_rows.size());
    }

    // Looks for one fitting code, with colours, counts and places tried in a random order.
    Outcome find(Random& random, std::uint64_t node_budget, Work& work, Pegs& out) {
        for (auto& order : m_count_order) {
            for (int n = 0; n <= m_length; ++n) order[static_cast<std::size_t>(n)] = n;
            random.shuffle(std::span<int>(order.data(), static_cast<std::size_t>(m_length + 1)));
        }
        for (int i = 0; i < m_colours; ++i) m_colour_order[static_cast<std::size_t>(i)] = i;
        random.shuffle(std::span<int>(m_colour_order.data(), static_cast<std::size_t>(m_colours)));
        for (int p = 0; p < m_length; ++p) {
            auto& order = m_order[static_cast<std::size_t>(p)];
            for (int i = 0; i < m_colours; ++i) order[static_cast<std::size_t>(i)] = i;
            random.shuffle(std::span<int>(order.data(), static_cast<std::size_t>(m_colours)));
        }
        m_collected = nullptr;
        const Outcome o = run(node_budget, work);
        if (o == Outcome::found) out = m_code;
        return o;
    }

    // Every fitting code in index order, or out_of_budget once the search passes `node_budget`
    // (each code found counts a few steps more, for sorting them).
    Outcome collect(std::uint64_t node_budget, Work& work, std::vector<std::uint64_t>& out) {
        for (auto& order : m_count_order) {
            for (int n = 0; n <= m_length; ++n) order[static_cast<std::size_t>(n)] = n;
        }
        for (int i = 0; i < m_colours; ++i) m_colour_order[static_cast<std::size_t>(i)] = i;
        for (auto& order : m_order) {
            for (int i = 0; i < m_colours; ++i) order[static_cast<std::size_t>(i)] = i;
        }
        m_collected = &out;
        const Outcome o = run(node_budget, work);
        std::sort(out.begin(), out.end());
        return o;
    }

private:
    // Steps charged for each code listed, which is sorted afterwards.
    static constexpr std::uint64_t k_sort_steps = 8;

    struct Row {
        Pegs guess{};
        int black = 0;
        int common = 0;  // black + white
        std::array<int, k_max_colours> counts{};
        // The most black + white the colours from position k of the colour order on may add.
        std::array<int, k_max_colours + 1> rest{};
        int common_now = 0;
        int black_now = 0;
    };

    Outcome run(std::uint64_t node_budget, Work& work) {
        m_nodes_left = node_budget;
        m_code = filled_pegs(-1);
        m_need.fill(0);
        m_placed.fill(0);
        for (Row& r : m_rows) {
            r.black_now = r.common_now = 0;
            r.rest[static_cast<std::size_t>(m_colours)] = 0;
            for (int k = m_colours - 1; k >= 0; --k) {
                const auto colour =
                    static_cast<std::size_t>(m_colour_order[static_cast<std::size_t>(k)]);
                r.rest[static_cast<std::size_t>(k)] =
                    r.rest[static_cast<std::size_t>(k) + 1] + r.counts[colour];
            }
        }
        const Outcome o = choose_counts(0, m_length);
        work.spend((node_budget - m_nodes_left) * step_cost());
        return o;
    }

    bool take_step() {
        if (m_nodes_left == 0) return false;
        --m_nodes_left;
        return true;
    }

    // Phase one: the number of pegs of the k-th colour of the order, `left` pegs still to give.
    Outcome choose_counts(int k, int left) {
        if (k == m_colours) return left == 0 ? place(0) : Outcome::none;
        const auto colour = static_cast<std::size_t>(m_colour_order[static_cast<std::size_t>(k)]);
        for (int i = 0; i <= m_length; ++i) {
            const int n = m_count_order[colour][static_cast<std::size_t>(i)];
            // The last colour takes what is left; no colour takes more.
            if (n > left || (k == m_colours - 1 && n != left)) continue;
            if (!take_step()) return Outcome::out_of_budget;
            bool ok = true;
            for (Row& r : m_rows) {
                r.common_now += std::min(n, r.counts[colour]);
                const int most =
                    r.common_now + std::min(left - n, r.rest[static_cast<std::size_t>(k) + 1]);
                ok = ok && r.common_now <= r.common && most >= r.common;
            }
            Outcome o = Outcome::none;
            if (ok) {
                m_need[colour] = n;
                o = choose_counts(k + 1, left - n);
            }
            for (Row& r : m_rows) r.common_now -= std::min(n, r.counts[colour]);
            if (o != Outcome::none) return o;
        }
        return Outcome::none;
    }

    // Phase two: the colour at position p, from the counts phase one chose.
    Outcome place(int p) {
        if (p == m_length) {
            if (m_collected == nullptr) return Outcome::found;
            if (m_nodes_left < k_sort_steps) return Outcome::out_of_budget;
            m_nodes_left -= k_sort_steps;
            m_collected->push_back(index_of(m_code, m_length, m_colours));
            return Outcome::none;
        }
        const int remaining = m_length - p - 1;
        for (int k = 0; k < m_colours; ++k) {
            const int colour = m_order[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)];
            const auto ci = static_cast<std::size_t>(colour);
            if (m_placed[ci] == m_need[ci]) continue;
            if (!take_step()) return Outcome::out_of_budget;
            bool ok = true;
            for (Row& r : m_rows) {
                r.black_now += r.guess[static_cast<std::size_t>(p)] == colour;
                ok = ok && r.black_now <= r.black && r.black_now + remaining >= r.black;
            }
            Outcome o = Outcome::none;
            if (ok) {
                ++m_placed[ci];
                m_code[static_cast<std::size_t>(p)] = colour;
                o = place(p + 1);
                --m_placed[ci];
            }
            for (Row& r : m_rows) r.black_now -= r.guess[static_cast<std::size_t>(p)] == colour;
            if (o != Outcome::none) return o;
        }
        return Outcome::none;
    }

    int m_length;
    int m_colours;
    std::vector<Row> m_rows;
    std::array<int, k_max_colours> m_colour_order{};
    std::array<std::array<int, k_max_length + 1>, k_max_colours> m_count_order{};
    std::array<std::array<int, k_max_colours>, k_max_length> m_order{};
    std::array<int, k_max_colours> m_need{};
    std::array<int, k_max_colours> m_placed{};
    Pegs m_code{};
    std::uint64_t m_nodes_left = 0;
    std::vector<std::uint64_t>* m_collected = nullptr;
};

// One fitting code, retrying with fresh orders and doubling budgets; the last try is complete,
// so this may pass the work budget: a guess that fits comes before the budget.
Result<Pegs> find_fitting(ConsistentSearch& search, Random& random, Work& work) {
    std::uint64_t budget = k_first_node_budget;
    for (int attempt = 0; attempt < 13; ++attempt, budget *= 2) {
        const bool last = attempt == 12;
        Pegs code;
        switch (search.find(random, last ? std::numeric_limits<std::uint64_t>::max() : budget, work,
                            code)) {
            case ConsistentSearch::Outcome::found:
                return code;
            case ConsistentSearch::Outcome::none:
                return make_error(ErrorKind::invalid, "no code fits the answers given");
            case ConsistentSearch::Outcome::out_of_budget:
                break;
        }
    }
    return make_error(ErrorKind::invalid, "no code fits the answers given");
}

// ---- Choosing among the known fitting codes.

// How well a guess splits the judged codes: a greater `merit` is better. Under most groups it is
// the number of distinct answers; under minimax the negated size of the largest group.
struct Split {
    std::uint64_t index = 0;
    int merit = std::numeric_limits<int>::min();
    bool fits = false;
};

// The largest group a guess leaves among `judged`, or more than `limit` once it passes it.
int worst_group(const PackedCode& guess, const std::vector<PackedCode>& judged, int limit) {
    int groups[k_slots] = {};
    int worst = 0;
    for (const PackedCode& code : judged) {
        const int n = ++groups[slot(score_packed(guess, code))];
        if (n > worst) {
            worst = n;
            if (worst > limit) break;
        }
    }
    return worst;
}

// How many distinct answers a guess draws from `judged`.
int group_count(const PackedCode& guess, const std::vector<PackedCode>& judged) {
    bool seen[k_slots] = {};
    int groups = 0;
    for (const PackedCode& code : judged) {
        bool& s = seen[slot(score_packed(guess, code))];
        groups += !s;
        s = true;
    }
    return groups;
}

int merit(SolverRule rule, const PackedCode& guess, const std::vector<PackedCode>& judged,
          const Split& best, bool fit) {
    if (rule == SolverRule::most_groups) return group_count(guess, judged);
    // A guess that only ties the best so far wins only by fitting, so it may stop at a tie.
    const int limit = best.merit == std::numeric_limits<int>::min()
                          ? std::numeric_limits<int>::max()
                      : (fit && !best.fits) ? -best.merit
                                            : -best.merit - 1;
    return -worst_group(guess, judged, limit);
}

// `count` of `ids` in a random order, then sorted again.
std::vector<std::uint64_t> sample_of(std::vector<std::uint64_t> ids, std::size_t count,
                                     Random& random) {
    if (ids.size() > count) {
        random.shuffle(std::span<std::uint64_t>(ids));
        ids.resize(count);
        std::sort(ids.begin(), ids.end());
    }
    return ids;
}

// The guess that splits the fitting codes best by the rule, judged against all of them or a
// sample, among as many candidates as the work left affords: every code when it affords them,
// else a sample of the fitting codes and, unless `only_fitting`, random others.
Pegs best_split(const SolverConfig& c, const std::vector<std::uint64_t>& fitting, bool only_fitting,
                Random& random, Work& work) {
    // Drawing the samples shuffles the fitting codes twice; making the judged codes may take up
    // to a quarter of what is left.
    work.spend(2 * fitting.size());
    const std::uint64_t judge_limit =
        std::min<std::uint64_t>(k_judge_limit, work.left() / 4 / k_candidate_cost);
    if (judge_limit == 0) return code_at(fitting.front(), c.length, c.colours);
    std::vector<PackedCode> judged;
    for (std::uint64_t id : sample_of(fitting, judge_limit, random))
        judged.push_back(pack_code(code_at(id, c.length, c.colours), c.length));
    work.spend(judged.size() * k_candidate_cost);

    const std::uint64_t n = space_size(c.length, c.colours);
    const std::uint64_t affordable = work.left() / (judged.size() + k_candidate_cost);
    if (affordable == 0) return code_at(fitting.front(), c.length, c.colours);
    std::vector<std::uint64_t> candidates;
    if (only_fitting) {
        candidates = sample_of(fitting, affordable, random);
    } else if (n <= affordable) {
        candidates.resize(n);
        for (std::uint64_t i = 0; i < n; ++i) candidates[i] = i;
    } else {
        candidates = sample_of(fitting, std::max<std::uint64_t>(1, affordable / 2), random);
        while (candidates.size() < affordable) candidates.push_back(random.below(n));
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }
    work.spend(candidates.size() * (judged.size() + k_candidate_cost));

    // Ties go to a guess that may be the code, then to the lowest code.
    const int perfect = c.rule == SolverRule::most_groups ? static_cast<int>(judged.size()) : -1;
    Split best;
    for (std::uint64_t id : candidates) {
        const bool fit = std::binary_search(fitting.begin(), fitting.end(), id);
        const PackedCode guess = pack_code(code_at(id, c.length, c.colours), c.length);
        const int m = merit(c.rule, guess, judged, best, fit);
        if (m > best.merit || (m == best.merit && fit && !best.fits)) best = Split{id, m, fit};
        if (best.fits && best.merit == perfect) break;  // every judged code apart: none beats it
    }
    return code_at(best.index, c.length, c.colours);
}

// The fitting code of a small random sample of them that splits the others into most groups:
// the choice where the fitting codes are too many to list within the budget.
Pegs best_of_sample(const SolverConfig& c, ConsistentSearch& search, const Pegs& first,
                    Random& random, Work& work) {
    // Kept back for judging the sample against itself.
    constexpr std::uint64_t k_judging = k_sample_size * k_sample_size;
    std::vector<Pegs> sample{first};
    for (std::uint64_t i = 1; i < k_sample_size && work.left() > k_judging; ++i) {
        const std::uint64_t nodes =
            std::min(k_first_node_budget * 4, (work.left() - k_judging) / search.step_cost());
        if (nodes == 0) break;
        Pegs code;
        if (search.find(random, nodes, work, code) != ConsistentSearch::Outcome::found) continue;
        if (std::find(sample.begin(), sample.end(), code) == sample.end()) sample.push_back(code);
    }
    if (sample.size() <= 2) return sample.front();
    std::vector<PackedCode> packed;
    for (const Pegs& p : sample) packed.push_back(pack_code(p, c.length));
    work.spend(packed.size() * packed.size());
    std::size_t best = 0;
    int best_groups = -1;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const int groups = group_count(packed[i], packed);
        if (groups > best_groups) {
            best_groups = groups;
            best = i;
        }
    }
    return sample[best];
}

// The minimax replies to the opening 0,0,1,1 of 4 pegs and 6 colours, by its answer: the
// costliest step of that game, worked out once. `use_book` false recomputes them; a test checks
// that both agree.
struct BookEntry {
    Score answer;
    Pegs reply;
};
constexpr BookEntry k_book_4x6[] = {
    {{0, 0}, {2, 2, 3, 4, -1, -1, -1, -1}}, {{0, 1}, {1, 2, 3, 3, -1, -1, -1, -1}},
    {{0, 2}, {1, 2, 3, 3, -1, -1, -1, -1}}, {{0, 3}, {0, 1, 0, 2, -1, -1, -1, -1}},
    {{0, 4}, {1, 1, 0, 0, -1, -1, -1, -1}}, {{1, 0}, {0, 2, 3, 3, -1, -1, -1, -1}},
    {{1, 1}, {0, 0, 2, 3, -1, -1, -1, -1}}, {{1, 2}, {0, 1, 0, 2, -1, -1, -1, -1}},
    {{2, 0}, {0, 1, 2, 3, -1, -1, -1, -1}}, {{2, 1}, {0, 1, 1, 2, -1, -1, -1, -1}},
    {{2, 2}, {0, 1, 0, 2, -1, -1, -1, -1}}, {{3, 0}, {0, 1, 1, 2, -1, -1, -1, -1}},
};

// The stored strategy's guess for a full-strength most-groups guess (or hint) on 4 pegs and 6
// colours, while the history follows it (core/solver_book.h).
std::optional<Pegs> stored_guess(const SolverConfig& c, std::span<const Feedback> history,
                                 BookKind kind) {
    if (!c.use_book || c.rule != SolverRule::most_groups || c.length != 4 || c.colours != 6)
        return std::nullopt;
    return book_guess(kind, history);
}

const Pegs* book_reply(const SolverConfig& c, std::span<const Feedback> history) {
    if (!c.use_book || c.rule != SolverRule::minimax || c.length != 4 || c.colours != 6 ||
        history.size() != 1 || history[0].guess != opening_guess(c)) {
        return nullptr;
    }
    for (const BookEntry& e : k_book_4x6) {
        if (e.answer == history[0].score) return &e.reply;
    }
    return nullptr;
}

// The guess at full strength (`sloppy` false) or a random fitting one: from the list of every
// fitting code where it can be made within a share of the budget, else from a random sample.
Result<Pegs> choose(const SolverConfig& c, std::span<const Feedback> history, Random& random,
                    bool sloppy, bool only_fitting, Work& work) {
    if (!sloppy && !only_fitting) {
        if (const Pegs* reply = book_reply(c, history)) return *reply;
    }
    if (history.empty() && !sloppy) return opening_guess(c);
    ConsistentSearch search(c, history);
    // Listing may take half the budget where the space is small enough to list whole within
    // it, else an eighth: there it succeeds only late in a game, when few codes are left, and
    // the rest is better spent on the sample.
    const bool small = space_size(c.length, c.colours) <= work.left() / 2;
    const std::uint64_t listing = small ? work.left() / 2 : work.left() / 8;
    std::vector<std::uint64_t> fitting;
    if (search.collect(listing / search.step_cost(), work, fitting) ==
        ConsistentSearch::Outcome::none) {
        if (fitting.empty())
            return make_error(ErrorKind::invalid, "no code fits the answers given");
        if (sloppy) return code_at(fitting[random.below(fitting.size())], c.length, c.colours);
        if (fitting.size() <= 2) return code_at(fitting.front(), c.length, c.colours);
        return best_split(c, fitting, only_fitting, random, work);
    }
    // The codes listed before the budget ran out fit too: the first of them saves searching
    // for one from scratch.
    const std::uint64_t before = work.spent();
    Result<Pegs> first = fitting.empty() ? find_fitting(search, random, work)
                                         : code_at(fitting.front(), c.length, c.colours);
    work.past_budget = work.spent() - before;
    if (!first || sloppy) return first;
    return best_of_sample(c, search, first.value(), random, work);
}

Status check_input(const SolverConfig& c, std::span<const Feedback> history) {
    if (c.length < 1 || c.length > k_max_length || c.colours < 1 || c.colours > k_max_colours) {
        return make_error(ErrorKind::invalid, cat("solver: ", c.length, " pegs of ", c.colours,
                                                  " colours is out of range"));
    }
    for (std::size_t h = 0; h < history.size(); ++h) {
        const Feedback& f = history[h];
        for (int i = 0; i < c.length; ++i) {
            const int cell = f.guess[static_cast<std::size_t>(i)];
            if (cell < 0 || cell >= c.colours) {
                return make_error(ErrorKind::invalid,
                                  cat("solver: guess ", h + 1, " has a colour out of range"));
            }
        }
        if (f.score.black < 0 || f.score.white < 0 || f.score.black + f.score.white > c.length) {
            return make_error(ErrorKind::invalid, cat("solver: answer ", h + 1, " is impossible"));
        }
    }
    return Ok{};
}

}  // namespace

Result<Pegs> solve_next(const SolverConfig& config, std::span<const Feedback> history,
                        Random& random, SolverWork* spent) {
    if (Status s = check_input(config, history); !s) return s.error();
    // Decided first, so a weakened solver draws the same numbers whatever the space.
    const bool sloppy = config.strength < 1 && random.chance(1 - config.strength);
    if (sloppy && random.chance(0.5)) return random_unplayed(config, history, random);
    if (!sloppy) {
        if (auto stored = stored_guess(config, history, BookKind::next)) {
            if (spent != nullptr) *spent = SolverWork{};
            return *stored;
        }
    }
    Work work(config.work_budget);
    Result<Pegs> guess = choose(config, history, random, sloppy, false, work);
    if (spent != nullptr) *spent = SolverWork{work.spent(), work.past_budget};
    return guess;
}

Result<Pegs> solve_hint(const SolverConfig& config, std::span<const Feedback> history,
                        Random& random, SolverWork* spent) {
    if (Status s = check_input(config, history); !s) return s.error();
    if (auto stored = stored_guess(config, history, BookKind::hint)) {
        if (spent != nullptr) *spent = SolverWork{};
        return *stored;
    }
    Work work(config.work_budget);
    Result<Pegs> guess = choose(config, history, random, false, true, work);
    if (spent != nullptr) *spent = SolverWork{work.spent(), work.past_budget};
    return guess;
}

bool fits_history(const Pegs& code, int length, std::span<const Feedback> history) {
    return fits(pack_code(code, length), pack_history(history, length));
}

Result<std::vector<Feedback>> feedback_from_progress(std::string_view progress, const Pegs& secret,
                                                     int length, int colours, int max_guesses) {
    Result<std::vector<Pegs>> guesses = parse_progress(progress, length, colours, max_guesses);
    if (!guesses) return guesses.error();
    std::vector<Feedback> history;
    history.reserve(guesses->size());
    for (const Pegs& g : guesses.value()) history.push_back({g, score_code(secret, g, length)});
    return history;
}

}  // namespace tavrik::core
