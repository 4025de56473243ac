// A run of two-player matches over a network that fails: devices running the program's own Game
// (each over a data folder of its own, killed and started again as a phone would be) talk to a
// real tavrik-cloud through the fault proxy, which spoils a seeded share of their requests.
// For the tests (one seed) and the benchmark of many seeds; no test framework in it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/image_bank.h"

namespace tavrik::app::faults {

struct RunOptions {
    std::string cloud_exe;  // the tavrik-cloud program
    std::string work_dir;   // an empty folder for the cloud's and the devices' files
    std::uint64_t seed = 1;
    double share = 0.2;  // of requests spoiled
    // Gives a new run's image bank what it can without rendering (the tests' art cache).
    std::function<void(engine::ImageBank&)> prepare_images;
    // A line now and then on how the run goes; null: none.
    std::function<void(const std::string&)> progress;
};

struct RunReport {
    int first_starts = 0;  // players started for the first time, each to the menu
    int matches = 0;       // matches played to the end and checked
    int kills = 0;         // devices killed and started again mid-match
    // What the fault proxy saw and spoiled.
    std::uint64_t requests = 0, faults = 0, refused = 0, unavailable = 0, dropped_answers = 0,
                  cut_streams = 0;
    double seconds = 0;
    // Everything that went wrong, one line each; empty when every check held.
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
    // "seed S: M matches, K kills, F faults of R requests (…), T s" and the problems.
    std::string summary(std::uint64_t seed) const;
};

// For each type (Common, X-Change) and each order of finishing (the host first, the guest
// first, and the first to finish opening the ended match from its list after a restart), one
// match of 4 pegs between two players met for the first time in this run, one of them killed
// and started again mid-match. After each: both devices and the cloud agree on the winner,
// each device's coins are its cloud profile's, and each player's coins moved by exactly the
// prizes less the fees of the configuration; at the end no game the cloud holds for a player
// is missing from its list.
RunReport run_matches(const RunOptions& options);

}  // namespace tavrik::app::faults
