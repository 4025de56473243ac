// Solver: minimax on small spaces, randomized consistent search on large ones, and strength.
#include "core/solver.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/codes.h"
#include "core/text.h"

namespace tavrik::core {
namespace {

// Spaces up to this many codes are enumerated whole (6 pegs of 8 colours).
constexpr std::uint64_t k_enumerate_limit = 262144;
// Score evaluations one minimax step may spend, and the most codes it judges a guess against.
constexpr std::uint64_t k_minimax_budget = std::uint64_t{1} << 21;
constexpr std::size_t k_judge_limit = 1024;
// Codes that fit, gathered on a large space before choosing among them.
constexpr int k_sample_size = 16;
// Search nodes of the first try of a consistent search; each retry doubles it.
constexpr std::uint64_t k_first_node_budget = 20000;

constexpr int k_slots = (k_max_length + 1) * (k_max_length + 1);
int slot(Score s) {
    return s.black * (k_max_length + 1) + s.white;
}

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

Pegs opening_guess(int length, int colours) {
    Pegs pegs = filled_pegs(-1);
    for (int i = 0; i < length; ++i)
        pegs[static_cast<std::size_t>(i)] = std::min(i / 2, colours - 1);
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

// ---- Small spaces: every code is kept.

struct Minimax {
    std::uint64_t index = 0;
    int worst = std::numeric_limits<int>::max();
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

Pegs best_split(const SolverConfig& c, const std::vector<PackedCode>& all,
                const std::vector<std::uint64_t>& fitting, Random& random) {
    // Judge guesses against every fitting code, or a fixed-size sample of them.
    std::vector<std::uint64_t> judged_ids = fitting;
    if (judged_ids.size() > k_judge_limit) {
        random.shuffle(std::span<std::uint64_t>(judged_ids));
        judged_ids.resize(k_judge_limit);
    }
    std::vector<PackedCode> judged;
    judged.reserve(judged_ids.size());
    for (std::uint64_t id : judged_ids) judged.push_back(all[id]);

    // Every code is a candidate guess when the budget allows; otherwise the fitting codes (or a
    // sample of them) and a sample of the rest.
    std::vector<char> is_fitting(all.size(), 0);
    for (std::uint64_t id : fitting) is_fitting[id] = 1;
    std::vector<std::uint64_t> candidates;
    const std::uint64_t affordable = k_minimax_budget / judged.size();
    if (all.size() <= affordable) {
        candidates.resize(all.size());
        for (std::uint64_t i = 0; i < all.size(); ++i) candidates[i] = i;
    } else {
        candidates = fitting;
        random.shuffle(std::span<std::uint64_t>(candidates));
        candidates.resize(std::min<std::uint64_t>(candidates.size(), affordable / 2));
        while (candidates.size() < affordable) candidates.push_back(random.below(all.size()));
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }

    Minimax best;
    for (std::uint64_t id : candidates) {
        const bool fit = is_fitting[id] != 0;
        // A guess that only ties the best so far wins only by fitting, so it may stop at a tie.
        const int limit = (fit && !best.fits) ? best.worst : best.worst - 1;
        const int worst = worst_group(all[id], judged, limit);
        if (worst < best.worst || (worst == best.worst && fit && !best.fits)) {
            best = Minimax{id, worst, fit};
        }
    }
    return code_at(best.index, c.length, c.colours);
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

const Pegs* book_reply(const SolverConfig& c, std::span<const Feedback> history) {
    if (!c.use_book || c.length != 4 || c.colours != 6 || history.size() != 1 ||
        history[0].guess != opening_guess(4, 6)) {
        return nullptr;
    }
    for (const BookEntry& e : k_book_4x6) {
        if (e.answer == history[0].score) return &e.reply;
    }
    return nullptr;
}

Result<Pegs> solve_small(const SolverConfig& c, std::span<const Feedback> history, Random& random,
                         bool sloppy) {
    if (!sloppy) {
        if (const Pegs* reply = book_reply(c, history)) return *reply;
    }
    const std::uint64_t n = space_size(c.length, c.colours);
    std::vector<PackedCode> all(n);
    std::vector<std::uint64_t> fitting;
    const std::vector<Packed> packed = pack_history(history, c.length);
    Pegs code = code_at(0, c.length, c.colours);
    for (std::uint64_t i = 0; i < n; ++i) {
        all[i] = pack_code(code, c.length);
        if (fits(all[i], packed)) fitting.push_back(i);
        for (int p = c.length - 1; p >= 0; --p) {  // next code in index order
            int& digit = code[static_cast<std::size_t>(p)];
            if (++digit < c.colours) break;
            digit = 0;
        }
    }
    if (fitting.empty()) return make_error(ErrorKind::invalid, "no code fits the answers given");
    if (sloppy) return code_at(fitting[random.below(fitting.size())], c.length, c.colours);
    if (history.empty()) return opening_guess(c.length, c.colours);
    if (fitting.size() <= 2) return code_at(fitting.front(), c.length, c.colours);
    return best_split(c, all, fitting, random);
}

// ---- Large spaces: depth-first search for codes that fit, in a random colour order.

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

    // Looks for one fitting code with each position's colours tried in a random order.
    Outcome find(Random& random, std::uint64_t node_budget, Pegs& out) {
        for (int p = 0; p < m_length; ++p) {
            auto& order = m_order[static_cast<std::size_t>(p)];
            for (int i = 0; i < m_colours; ++i) order[static_cast<std::size_t>(i)] = i;
            random.shuffle(std::span<int>(order.data(), static_cast<std::size_t>(m_colours)));
        }
        m_nodes_left = node_budget;
        m_code = filled_pegs(-1);
        m_counts.fill(0);
        for (Row& r : m_rows) r.black_now = r.common_now = 0;
        const Outcome o = descend(0);
        if (o == Outcome::found) out = m_code;
        return o;
    }

private:
    struct Row {
        Pegs guess{};
        int black = 0;
        int common = 0;  // black + white
        std::array<int, k_max_colours> counts{};
        int black_now = 0;
        int common_now = 0;
    };

    Outcome descend(int p) {
        if (p == m_length) return Outcome::found;
        const int remaining = m_length - p - 1;
        for (int k = 0; k < m_colours; ++k) {
            if (m_nodes_left == 0) return Outcome::out_of_budget;
            --m_nodes_left;
            const int colour = m_order[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)];
            const auto ci = static_cast<std::size_t>(colour);
            bool ok = true;
            for (Row& r : m_rows) {
                r.black_now += r.guess[static_cast<std::size_t>(p)] == colour;
                r.common_now += m_counts[ci] < r.counts[ci];
                ok = ok && r.black_now <= r.black && r.black_now + remaining >= r.black &&
                     r.common_now <= r.common && r.common_now + remaining >= r.common;
            }
            Outcome o = Outcome::none;
            if (ok) {
                ++m_counts[ci];
                m_code[static_cast<std::size_t>(p)] = colour;
                o = descend(p + 1);
                --m_counts[ci];
            }
            for (Row& r : m_rows) {
                r.black_now -= r.guess[static_cast<std::size_t>(p)] == colour;
                r.common_now -= m_counts[ci] < r.counts[ci];
            }
            if (o != Outcome::none) return o;
        }
        return Outcome::none;
    }

    int m_length;
    int m_colours;
    std::vector<Row> m_rows;
    std::array<std::array<int, k_max_colours>, k_max_length> m_order{};
    std::array<int, k_max_colours> m_counts{};
    Pegs m_code{};
    std::uint64_t m_nodes_left = 0;
};

// One fitting code, retrying with fresh orders and doubling budgets; the last try is complete.
Result<Pegs> find_fitting(ConsistentSearch& search, Random& random) {
    std::uint64_t budget = k_first_node_budget;
    for (int attempt = 0; attempt < 12; ++attempt, budget *= 2) {
        Pegs code;
        switch (search.find(random, budget, code)) {
            case ConsistentSearch::Outcome::found:
                return code;
            case ConsistentSearch::Outcome::none:
                return make_error(ErrorKind::invalid, "no code fits the answers given");
            case ConsistentSearch::Outcome::out_of_budget:
                break;
        }
    }
    Pegs code;
    if (search.find(random, std::numeric_limits<std::uint64_t>::max(), code) ==
        ConsistentSearch::Outcome::found) {
        return code;
    }
    return make_error(ErrorKind::invalid, "no code fits the answers given");
}

Result<Pegs> solve_large(const SolverConfig& c, std::span<const Feedback> history, Random& random,
                         bool sloppy) {
    if (history.empty() && !sloppy) return opening_guess(c.length, c.colours);
    ConsistentSearch search(c, history);
    Result<Pegs> first = find_fitting(search, random);
    if (!first || sloppy) return first;

    // Gather a few more fitting codes and play the one that splits them into the most groups.
    std::vector<Pegs> sample{first.value()};
    for (int i = 1; i < k_sample_size; ++i) {
        Pegs code;
        if (search.find(random, k_first_node_budget * 4, code) !=
            ConsistentSearch::Outcome::found) {
            continue;
        }
        if (std::find(sample.begin(), sample.end(), code) == sample.end()) sample.push_back(code);
    }
    if (sample.size() <= 2) return sample.front();
    std::vector<PackedCode> packed;
    for (const Pegs& p : sample) packed.push_back(pack_code(p, c.length));
    std::size_t best = 0;
    int best_groups = -1;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        bool seen[k_slots] = {};
        int groups = 0;
        for (const PackedCode& other : packed) {
            bool& s = seen[slot(score_packed(packed[i], other))];
            groups += !s;
            s = true;
        }
        if (groups > best_groups) {
            best_groups = groups;
            best = i;
        }
    }
    return sample[best];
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
                        Random& random) {
    if (Status s = check_input(config, history); !s) return s.error();
    // Decided first, so a weakened solver draws the same numbers whatever the space.
    const bool sloppy = config.strength < 1 && random.chance(1 - config.strength);
    if (sloppy && random.chance(0.5)) return random_unplayed(config, history, random);
    if (space_size(config.length, config.colours) <= k_enumerate_limit) {
        return solve_small(config, history, random, sloppy);
    }
    return solve_large(config, history, random, sloppy);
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
