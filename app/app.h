// App: owns the game's state, the runtime and the platform, and runs them headless or in a
// window.
#pragma once

#include "app/options.h"

namespace tavrik::app {

// Runs the game as the options say; returns the process exit code.
int run(const Options& options);

}  // namespace tavrik::app
