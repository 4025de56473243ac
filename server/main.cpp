// tavrik-cloud: the local cloud the game talks to.
//   tavrik-cloud --port P --data DIR [--rules FILE] [--config FILE] [--host 127.0.0.1]
//                [--threads N] [--api-key K] [--project ID] [--no-full-sync]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/server.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: tavrik-cloud --port P --data DIR [--rules FILE] [--config FILE] [--host ADDRESS]\n"
                 "                    [--threads N] [--api-key KEY] [--project ID] [--no-full-sync]\n");
}

bool to_int(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0' && out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
    tavrik::server::Options options;
    options.port = 8790;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        long n = 0;
        if (arg == "--port" && has_value && to_int(argv[i + 1], 0, 65535, n)) {
            options.port = static_cast<std::uint16_t>(n);
            ++i;
        } else if (arg == "--threads" && has_value && to_int(argv[i + 1], 1, 256, n)) {
            options.threads = static_cast<int>(n);
            ++i;
        } else if (arg == "--data" && has_value) {
            options.data_dir = argv[++i];
        } else if (arg == "--rules" && has_value) {
            options.rules_file = argv[++i];
        } else if (arg == "--config" && has_value) {
            options.config_file = argv[++i];
        } else if (arg == "--host" && has_value) {
            options.host = argv[++i];
        } else if (arg == "--api-key" && has_value) {
            options.api_key = argv[++i];
        } else if (arg == "--project" && has_value) {
            options.project_id = argv[++i];
        } else if (arg == "--no-full-sync") {
            options.full_sync = false;
        } else {
            usage();
            return 2;
        }
    }
    if (options.data_dir.empty()) {
        usage();
        return 2;
    }

    // Block the stop signals before any thread starts, so only sigwait below takes them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    tavrik::server::Server server(options);
    auto started = server.start();
    if (!started.ok()) {
        std::fprintf(stderr, "CLOUD: cannot start: %s\n", started.error().message.c_str());
        return 1;
    }
    std::printf("tavrik-cloud listening on %s\n", server.url().c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::fprintf(stderr, "CLOUD: stopping on signal %d\n", sig);
    server.stop();
    return 0;
}
