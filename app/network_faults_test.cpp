// Two-player matches over a network that fails one request in five (app/fault_run.h): every
// first start reaches the menu with its user in the cloud, and every match, whichever side
// finishes first and whichever device is killed on the way, ends with both devices and the
// cloud agreeing on the winner and on each player's coins. One seed here; scripts/bench runs
// twenty (bench_fault_seeds).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/fault_run.h"
#include "game/art_cache.h"
#include "platform/files/temp_folder.h"

namespace tavrik::app {
namespace {

TEST(NetworkFaults, MatchesEndAlikeOnBothDevicesAndInTheCloudWhenOneRequestInFiveFails) {
    files::TempFolder temp;
    faults::RunOptions o;
    o.cloud_exe = TAVRIK_CLOUD_EXE;
    o.work_dir = temp.path();
    // TAVRIK_FAULT_SEED picks another run of faults, to repeat one a benchmark reported.
    if (const char* seed = std::getenv("TAVRIK_FAULT_SEED"))
        o.seed = std::strtoull(seed, nullptr, 10);
    o.share = 0.2;
    o.prepare_images = [](engine::ImageBank& bank) { game::testing::preload_art(bank); };
    o.progress = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    const faults::RunReport r = faults::run_matches(o);
    std::cout << r.summary(o.seed) << "\n";
    EXPECT_TRUE(r.ok()) << r.summary(o.seed);
    EXPECT_EQ(r.first_starts, 4);
    EXPECT_EQ(r.matches, 6) << "each type, each order of finishing";
    EXPECT_GT(r.faults, 0u) << "the proxy spoiled nothing";
}

}  // namespace
}  // namespace tavrik::app
