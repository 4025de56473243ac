// The core benchmarks' main: runs them and prints the scorer's speed-up over the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Keeps the time of every benchmark so the ratios can be printed at the end: the median of its
// repetitions when it has them (the machine may be busy), else its single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                times[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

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
    }
    benchmark::Shutdown();
    return 0;
}
