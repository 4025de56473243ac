// Cases that end in each way a case can end, for run_case_test: run only through that test
// (they are not CTest entries, since some of them fail on purpose).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

TEST(Probe, Passes) {
    std::printf("probe out\n");
    std::fprintf(stderr, "probe err\n");
}

TEST(Probe, Fails) {
    ADD_FAILURE() << "probe failure";
}

TEST(Probe, Aborts) {
    std::abort();
}

TEST(Probe, Leaks) {
    volatile int* lost = new int[64];
    lost[0] = 1;
    lost = nullptr;
}

// Prints its process id, then waits for far longer than any test waits for it.
TEST(Probe, PrintsItsPidAndSleeps) {
    std::printf("pid %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(std::getenv("PROBE_SLEEP") ? 120 : 0));
}

}  // namespace
