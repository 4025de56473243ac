// tavrik-fault-proxy: the fault-injecting proxy as a program, for tests that start processes.
//   tavrik-fault-proxy --target-port P [--target-host 127.0.0.1] [--port 0] [--host 127.0.0.1]
//                      [--share 0.2] [--seed N] [--no-refuse] [--no-unavailable] [--no-drop]
//                      [--no-cut] [--cut-events N] [--no-keep-alive] [--port-file FILE]
// Prints "FAULT_PROXY: listening on http://HOST:PORT" once it listens (and writes the port to
// --port-file), serves GET /__proxy/stats, and on SIGTERM or SIGINT prints its counts as one
// line of JSON ("FAULT_PROXY: counts {…}") and exits 0.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/fault_proxy/fault_proxy.h"

namespace {

// Turns the command line into ProxyOptions, starts one proxy and then sleeps until a signal asks
// it to stop; the proxy serves from its own thread meanwhile. The exit code is 2 for a bad command
// line, 1 when the proxy cannot start and 0 after a requested stop. The order in main matters:
// signals are blocked before the proxy starts, the port is announced once it is bound, and the
// counts are read after the stop.
void usage() {
    std::fprintf(stderr,
                 "usage: tavrik-fault-proxy --target-port PORT [--target-host HOST] [--port PORT]\n"
                 "                          [--host ADDRESS] [--share 0..1] [--seed N]\n"
                 "                          [--no-refuse] [--no-unavailable] [--no-drop] "
                 "[--no-cut]\n"
                 "                          [--cut-events N] [--no-keep-alive] [--port-file "
                 "FILE]\n");
}

// Accepts `text` only if strtoull consumes all of it and the result is at most `hi`: "80x" stops
// at the x, and "" leaves `end` at the start. errno is cleared first because strtoull sets it on
// overflow but never resets it. `out` is overwritten even on failure.
bool to_number(const char* text, unsigned long long hi, unsigned long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && end && end != text && *end == '\0' && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
    tavrik::fault_proxy::ProxyOptions options;
    std::string port_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        unsigned long long n = 0;
        // A flag whose value is absent or malformed fails its own condition and falls through to
        // the last else, which prints the usage.
        if (arg == "--target-port" && has_value && to_number(argv[i + 1], 65535, n)) {
            options.target_port = static_cast<std::uint16_t>(n);
            ++i;
        } else if (arg == "--target-host" && has_value) {
            options.target_host = argv[++i];
        } else if (arg == "--port" && has_value && to_number(argv[i + 1], 65535, n)) {
            options.port = static_cast<std::uint16_t>(n);
            ++i;
        } else if (arg == "--host" && has_value) {
            options.host = argv[++i];
        } else if (arg == "--share" && has_value) {
            char* end = nullptr;
            options.share = std::strtod(argv[++i], &end);
            // Written as a negated range so that NaN, which strtod can parse, is turned away too.
            if (!end || *end != '\0' || !(options.share >= 0.0 && options.share <= 1.0)) {
                usage();
                return 2;
            }
        } else if (arg == "--seed" && has_value && to_number(argv[i + 1], ~0ull, n)) {
            options.seed = n;
            ++i;
        } else if (arg == "--no-refuse") {
            options.kinds.refuse = false;
        } else if (arg == "--no-unavailable") {
            options.kinds.unavailable = false;
        } else if (arg == "--no-drop") {
            options.kinds.drop_answer = false;
        } else if (arg == "--no-cut") {
            // Zero is refused because a cut stream relays at least one event, and the limit of
            // 1000 keeps the cast to int in range.
            options.kinds.cut_stream = false;
        } else if (arg == "--cut-events" && has_value && to_number(argv[i + 1], 1000, n) && n > 0) {
            options.cut_max_events = static_cast<int>(n);
            ++i;
        } else if (arg == "--no-keep-alive") {
            options.keep_alive = false;
        } else if (arg == "--port-file" && has_value) {
            port_file = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    // Zero is also the default, so this catches a missing flag as well as an explicit 0.
    if (options.target_port == 0) {
        usage();
        return 2;
    }

    // The signals are waited for, not handled: block them before the proxy's thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // A new thread inherits this mask. If the proxy's thread had the signals unblocked, one could
    // be delivered there and end the process before the counts are printed.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::string error;
    auto proxy = tavrik::fault_proxy::FaultProxy::start(options, &error);
    if (!proxy) {
        std::fprintf(stderr, "FAULT_PROXY: %s\n", error.c_str());
        return 1;
    }
    if (!port_file.empty()) {
        // The port is written under another name and renamed into place, so a polling reader never
        // sees a half-written file. The temporary stream closes at the end of its statement,
        // before the rename.
        const std::string partial = port_file + ".part";
        std::ofstream(partial) << proxy->port() << "\n";
        std::rename(partial.c_str(), port_file.c_str());
    }
    std::printf("FAULT_PROXY: listening on %s\n", proxy->url().c_str());
    // Output to a file or pipe is buffered, and a waiting reader would otherwise not see this line
    // until the program ends.
    std::fflush(stdout);

    int signal_number = 0;
    // A signal that came during startup is still pending and is taken here at once.
    sigwait(&stop_signals, &signal_number);
    // Joins the proxy's thread, so the counts printed next are final.
    proxy->stop();
    std::printf("FAULT_PROXY: counts %s\n", proxy->counts().json().c_str());
    std::fflush(stdout);
    return 0;
}
