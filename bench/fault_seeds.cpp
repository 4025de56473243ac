// bench_fault_seeds: the two-player matches over a failing network (app/fault_run.h) with many
// seeds, one run of faults each: prints each run's matches and faults, then goal lines. Every
// seed must pass.
//   bench_fault_seeds [SEEDS [FIRST_SEED [SHARE]]]   (20 seeds from 1, one request in five)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/fault_run.h"
#include "bench/goal.h"

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const double share = argc > 3 ? std::atof(argv[3]) : 0.2;
    int passed = 0, matches = 0;
    std::uint64_t faults = 0, requests = 0;
    double seconds = 0;
    for (int i = 0; i < seeds; ++i) {
        const std::uint64_t seed = first + static_cast<std::uint64_t>(i);
        char pattern[] = "/tmp/tavrik-fault-seeds-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (!dir) return 1;
        tavrik::app::faults::RunOptions o;
        o.cloud_exe = TAVRIK_CLOUD_BINARY;
        o.work_dir = dir;
        o.seed = seed;
        o.share = share;
        // TAVRIK_FAULT_PROGRESS=1: what each run does, on stderr.
        if (std::getenv("TAVRIK_FAULT_PROGRESS"))
            o.progress = [](const std::string& line) {
                std::fprintf(stderr, "%s\n", line.c_str());
            };
        const tavrik::app::faults::RunReport r = tavrik::app::faults::run_matches(o);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        std::printf("%s\n", r.summary(seed).c_str());
        std::fflush(stdout);
        passed += r.ok() ? 1 : 0;
        matches += r.matches;
        faults += r.faults;
        requests += r.requests;
        seconds += r.seconds;
    }
    std::printf(
        "runs: %d seeds, %d passed; %d matches; %llu faults of %llu requests (%.1f%%); "
        "%.0f s\n",
        seeds, passed, matches, static_cast<unsigned long long>(faults),
        static_cast<unsigned long long>(requests),
        requests ? 100.0 * static_cast<double>(faults) / static_cast<double>(requests) : 0.0,
        seconds);
    using tavrik::bench::print_goal;
    using tavrik::bench::Relation;
    print_goal("bench_fault_seeds", "seeds whose every check held", passed, Relation::at_least,
               seeds, std::to_string(passed), std::to_string(seeds));
    print_goal("bench_fault_seeds", "matches played to the end", matches, Relation::at_least,
               6.0 * seeds, std::to_string(matches), std::to_string(6 * seeds));
    return passed == seeds ? 0 : 1;
}
