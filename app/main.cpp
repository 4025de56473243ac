// The tavrik program: parses the command line and runs the game.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/options.h"

// Passes the arguments after the program name to parse_options; a parse error goes to stderr with
// the usage and exit code 64, before help or the game is considered.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = tavrik::app::parse_options(args);
    if (!options.ok()) {
        std::fprintf(stderr, "tavrik: %s\n%s", options.error().message.c_str(),
                     tavrik::app::usage());
        return 64;
    }
    if (options->help) {
        std::fputs(tavrik::app::usage(), stdout);
        return 0;
    }
    return tavrik::app::run(*options);
}
