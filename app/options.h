// Options: the game's command line (tests, automation and running two players on one machine).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavrik::app {

struct Options {
    bool headless = false;              // no window: draw lists are rendered only for shots
    int frames = 0;                     // frames to run headless (after the script, if any)
    std::string screenshot;             // PNG of the last headless frame
    std::string script;                 // script file for the headless runner ("-" = stdin)
    std::optional<std::uint64_t> seed;  // makes every random choice of the run repeatable
    std::string data_dir;               // folder for every file of the game
    std::string cloud_url;              // address of the cloud
    int classic = 0;                    // open a Classic game of this code length at once
    std::string join;                   // a friend's challenge code, joined once the menu opens
    int display_w = 1080;               // display the view is fitted to
    int display_h = 1920;
    int window_height = 0;   // starting window height in points (0: fit the screen)
    double pixel_scale = 1;  // headless pixels per view unit
    bool offline = false;    // behave as if there were no network
    bool timings = false;    // say on stderr when frames are presented and screens change
    // A file that holds the state line (the script's `state`) of the last frame, rewritten
    // whenever the line changes, for scripts that drive the window from outside.
    std::string state_file;
    // The development Facebook's test user a Facebook login signs in as.
    std::string facebook_user = "Test Player";
    bool help = false;
};

// Parses argv; unknown options and bad values are errors that name the option.
Result<Options> parse_options(const std::vector<std::string>& args);
const char* usage();

}  // namespace tavrik::app
