// The core benchmarks' main: runs them and prints the scorer's speed-up over the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/goal.h"

namespace {

// Keeps the time of every benchmark so the ratios can be printed at the end: the median of its
// repetitions when it has them (the machine may be busy), else its single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Without colours: a reporter made in code takes them by default, whatever the output
    // is, and the escape that ends the last row would run into the first goal line.
    RatioReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                const std::string key = run.run_name.function_name + "/" + run.run_name.args;
                times[key] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters)
                    counters[key + ":" + name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> counters;  // "function/args:counter"
};

// How many times faster `fast` is than `slow`: times of 30 and 5 give 6. A result of 0 means no
// answer, because a benchmark was filtered out or failed, or because its time can't be divided by.
double ratio(const std::map<std::string, double>& t, const std::string& slow,
             const std::string& fast) {
    auto s = t.find(slow);
    auto f = t.find(fast);
    if (s == t.end() || f == t.end() || f->second <= 0) return 0;
    return s->second / f->second;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double worst_packed = 0;
    double worst_with_pack = 0;
    bool any = false;
    for (int length = 4; length <= 8; ++length) {
        auto name = [length](const char* benchmark) {
            std::string n(benchmark);
            n += '/';
            n += std::to_string(length);
            return n;
        };
        const double packed =
            ratio(reporter.times, name("BM_ScoreReference"), name("BM_ScorePacked"));
        const double with_pack =
            ratio(reporter.times, name("BM_ScoreReference"), name("BM_ScorePackGuess"));
        if (packed == 0) continue;
        std::printf(
            "scorer speed-up vs reference, %d pegs: %.1fx packed, %.1fx packing the "
            "guess each time\n",
            length, packed, with_pack);
        worst_packed = any ? std::min(worst_packed, packed) : packed;
        worst_with_pack = any ? std::min(worst_with_pack, with_pack) : with_pack;
        any = true;
    }
    if (any) {
        std::printf(
            "scorer speed-up vs reference: %.1fx (lowest over 4..8 pegs; %.1fx when the "
            "guess is packed on every call)\n",
            worst_packed, worst_with_pack);
        tavrik::bench::print_goal("bench_core", "scorer speed-up over the reference (lowest)",
                                  worst_packed, tavrik::bench::Relation::at_least, 5,
                                  tavrik::bench::figure(worst_packed, "x", 1), "5x");
    }
    // The solver's goals, where those benchmarks ran: by solve_next (most groups) on every 4x6
    // code, the bot's rule (minimax) no worse than 5, hints alone no worse than 6, every game
    // of 8 pegs within its 20 attempts, and every hint of every length within a frame.
    using tavrik::bench::figure;
    using tavrik::bench::print_goal;
    using tavrik::bench::Relation;
    auto counter = [&](const std::string& run, const char* name) {
        auto it = reporter.counters.find(run + ":" + name);
        return it == reporter.counters.end() ? -1.0 : it->second;
    };
    struct SolverGoal {
        const char* run;
        const char* counter;
        const char* what;
        double goal;
        int decimals;
    };
    for (const SolverGoal& g : {
             SolverGoal{"BM_SolverAll4x6/mode:0", "avg_guesses",
                        "solver (solve_next), every 4x6 code: average guesses", 4.35, 3},
             SolverGoal{"BM_SolverAll4x6/mode:0", "max_guesses",
                        "solver (solve_next), every 4x6 code: guesses in the worst game", 6, 0},
             SolverGoal{"BM_SolverAll4x6/mode:1", "max_guesses",
                        "bot's rule (minimax), every 4x6 code: guesses in the worst game", 5, 0},
             SolverGoal{"BM_SolverAll4x6/mode:2", "max_guesses",
                        "hints alone, every 4x6 code: guesses in the worst game", 6, 0},
             SolverGoal{"BM_SolverRandom/pegs:8/games:300/mode:0", "max_guesses",
                        "solver, 300 random 8x9 codes: guesses in the worst game", 20, 0},
         }) {
        const double v = counter(g.run, g.counter);
        if (v < 0) continue;
        print_goal("bench_core", g.what, v, Relation::at_most, g.goal, figure(v, "", g.decimals),
                   figure(g.goal, "", g.decimals));
    }
    // The slowest hint of every hint run (4x6 and random codes of 4 to 8 pegs), in the CPU
    // time of its thread.
    double slowest_hint = -1;
    for (const auto& [key, value] : reporter.counters)
        if (key.find("mode:2:slowest_cpu_ms") != std::string::npos)
            slowest_hint = std::max(slowest_hint, value);
    if (slowest_hint >= 0)
        print_goal("bench_core", "slowest hint of any length, CPU time", slowest_hint,
                   Relation::under, 1000.0 / 60, figure(slowest_hint, " ms"), "16.67 ms");
    benchmark::Shutdown();
    return 0;
}
