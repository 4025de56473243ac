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
    // Collects results on the way to the console. Runs that errored leave no entry, so a later
    // lookup finds nothing for them and the summary passes over that length.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // With five repetitions the individual runs report `repetitions` of 5 and are ignored,
            // leaving the median aggregate to supply the time. A benchmark that isn't repeated has
            // no median, so its single run is taken instead.
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                // The key is the function name and its arguments, such as "BM_ScorePacked/4".
                // Suffixes for iterations or repetitions sit in other fields of `run_name`, so
                // they don't get into the key.
                const std::string key = run.run_name.function_name + "/" + run.run_name.args;
                times[key] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters)
                    counters[key + ":" + name] = counter.value;
            }
        }
        // The base class still prints the usual table; without this call the benchmarks would run
        // with no per-run output.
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
    // Removes the flags the library knows from `argv`, so whatever is left for the next check is a
    // mistyped or unknown argument.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double worst_packed = 0;
    double worst_with_pack = 0;
    bool any = false;
    // The range has to match the `DenseRange(4, 8)` the scoring benchmarks are registered with; a
    // length outside it has no stored time.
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
        // The first measured length seeds the minimum. Starting from the initial 0 would keep the
        // result at 0; with `any`, speed-ups of 9, 7 and 8 end at 7.
        worst_packed = any ? std::min(worst_packed, packed) : packed;
        worst_with_pack = any ? std::min(worst_with_pack, with_pack) : with_pack;
        any = true;
    }
    if (any) {
        std::printf(
            "scorer speed-up vs reference: %.1fx (lowest over 4..8 pegs; %.1fx when the "
            "guess is packed on every call)\n",
            worst_packed, worst_with_pack);
        // The goal is checked against the slowest length rather than an average, so a fast length
        // can't hide a slow one.
        tavrik::bench::print_goal("bench_core", "scorer speed-up over the reference (lowest)",
                                  worst_packed, tavrik::bench::Relation::at_least, 5,
                                  tavrik::bench::figure(worst_packed, "x", 1), "5x");
    }
    // The solver's worst game, where those benchmarks ran.
    struct SolverGoal {
        const char* run;
        const char* what;
        double attempts;
    };
    for (const SolverGoal& g :
         {SolverGoal{"BM_SolverAll4x6/", "solver, every 4x6 code: guesses in the worst game", 5},
          SolverGoal{"BM_SolverRandom/8/1000", "solver, 1,000 8x9 codes: guesses in the worst game",
                     20}}) {
        auto worst = reporter.counters.find(std::string(g.run) + ":max_guesses");
        if (worst == reporter.counters.end()) continue;
        tavrik::bench::print_goal(
            "bench_core", g.what, worst->second, tavrik::bench::Relation::at_most, g.attempts,
            tavrik::bench::figure(worst->second, "", 0), tavrik::bench::figure(g.attempts, "", 0));
    }
    benchmark::Shutdown();
    return 0;
}
