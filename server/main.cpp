// tavrik-cloud: the local cloud the game talks to.
//   tavrik-cloud --port P --data DIR [--rules FILE] [--config FILE] [--host 127.0.0.1]
//                [--threads N] [--api-key K] [--project ID] [--no-full-sync] [--dev-facebook]
//                [--no-match] [--match-path PATH] [--expiry S] [--sweep S] [--rematch-window S]
//                [--no-bot] [--bot-delay S] [--bot-guess S|MIN-MAX] [--bot-strength X]
//                [--web DIR]
//                [--record-retention S] [--key-retention S]
//                [--cors-origin ORIGIN]... [--public-url URL] [--per-address N]
//                [--connection-rate N] [--watches-per-account N] [--idle-timeout S]
//                [--request-timeout S]
//                [--picture-host HOST]... [--account-bytes N] [--open-games N]
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/challenge/challenge_service.h"
#include "server/daily/daily_service.h"
#include "server/descriptors.h"
#include "server/identity.h"
#include "server/match/service.h"
#include "server/server.h"

namespace {

void usage() {
    std::fprintf(
        stderr,
        "usage: tavrik-cloud --port P --data DIR [--rules FILE] [--config FILE] [--host ADDRESS]\n"
        "                    [--threads N] [--api-key KEY] [--project ID] [--no-full-sync]\n"
        "                    [--dev-facebook]\n"
        "                    [--no-match] [--match-path PATH] [--expiry SECONDS] [--sweep "
        "SECONDS]\n"
        "                    [--rematch-window SECONDS] [--no-bot] [--bot-delay SECONDS]\n"
        "                    [--bot-guess SECONDS|MIN-MAX] [--bot-strength 0..1] [--web DIR]\n"
        "                    [--record-retention SECONDS] [--key-retention SECONDS]\n"
        "                    [--cors-origin ORIGIN]... [--public-url URL] [--per-address N]\n"
        "                    [--connection-rate N] [--watches-per-account N]\n"
        "                    [--idle-timeout SECONDS]\n"
        "                    [--request-timeout SECONDS] [--picture-host HOST]...\n"
        "                    [--account-bytes N] [--open-games N]\n");
}

bool to_int(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0' && out >= lo && out <= hi;
}

bool to_unit(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end && *end == '\0' && out >= 0.0 && out <= 1.0;
}

}  // namespace

int main(int argc, char** argv) {
    // Every client is a descriptor: take all the system allows, and the connection cap
    // (Options::max_connections, lowered at start) stays below it.
    tavrik::server::raise_descriptor_limit();
    tavrik::server::Options options;
    options.port = 8790;
    tavrik::server::match::MatchOptions match;
    bool with_match = true;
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
        } else if (arg == "--web" && has_value) {
            options.web_dir = argv[++i];
        } else if (arg == "--cors-origin" && has_value) {
            options.cors_origins.push_back(argv[++i]);
        } else if (arg == "--picture-host" && has_value) {
            std::string host = argv[++i];
            for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            options.picture_hosts.push_back(std::move(host));
        } else if (arg == "--account-bytes" && has_value &&
                   to_int(argv[i + 1], 1024, 1L << 30, n)) {
            options.max_account_bytes = static_cast<std::size_t>(n);
            ++i;
        } else if (arg == "--public-url" && has_value) {
            options.public_url = argv[++i];
        } else if (arg == "--per-address" && has_value && to_int(argv[i + 1], 1, 1000000, n)) {
            options.max_connections_per_address = static_cast<std::size_t>(n);
            ++i;
        } else if (arg == "--connection-rate" && has_value && to_int(argv[i + 1], 0, 1000000, n)) {
            // So many a second from one address, and twice as many at once; 0: no limit.
            options.connection_rate = n == 0 ? tavrik::server::RateLimit{}
                                             : tavrik::server::RateLimit{2.0 * n, double(n)};
            ++i;
        } else if (arg == "--watches-per-account" && has_value &&
                   to_int(argv[i + 1], 1, 1000000, n)) {
            options.max_watches_per_account = static_cast<std::size_t>(n);
            ++i;
        } else if (arg == "--idle-timeout" && has_value && to_int(argv[i + 1], 1, 3600, n)) {
            options.idle_timeout_ms = static_cast<int>(n * 1000);
            ++i;
        } else if (arg == "--request-timeout" && has_value && to_int(argv[i + 1], 1, 3600, n)) {
            options.request_timeout_ms = static_cast<int>(n * 1000);
            ++i;
        } else if (arg == "--dev-facebook") {
            options.dev_facebook = true;
        } else if (arg == "--no-full-sync") {
            options.full_sync = false;
        } else if (arg == "--no-match") {
            with_match = false;
        } else if (arg == "--match-path" && has_value && argv[i + 1][0] == '/') {
            match.path = argv[++i];
        } else if (arg == "--expiry" && has_value && to_int(argv[i + 1], 60, 365L * 86400, n)) {
            match.pairing.expiry_s = n;
            ++i;
        } else if (arg == "--sweep" && has_value && to_int(argv[i + 1], 1, 3600, n)) {
            match.sweep_ms = n * 1000;
            ++i;
        } else if (arg == "--rematch-window" && has_value &&
                   to_int(argv[i + 1], 0, 7L * 86400, n)) {
            match.rematch_window_s = n;
            ++i;
        } else if (arg == "--open-games" && has_value && to_int(argv[i + 1], 0, 100000, n)) {
            match.max_open_games = static_cast<std::size_t>(n);
            ++i;
        } else if (arg == "--no-bot") {
            match.bot.enabled = false;
        } else if (arg == "--bot-delay" && has_value && to_int(argv[i + 1], 1, 86400, n)) {
            match.bot.delay_ms = n * 1000;
            ++i;
        } else if (arg == "--bot-guess" && has_value &&
                   tavrik::server::match::parse_bot_pace(argv[i + 1], match.bot)) {
            ++i;
        } else if (arg == "--bot-strength" && has_value &&
                   to_unit(argv[i + 1], match.bot.strength)) {
            ++i;
        } else if (arg == "--record-retention" && has_value &&
                   to_int(argv[i + 1], 3600, 365L * 86400, n)) {
            match.record.retention_ms = n * 1000;
            ++i;
        } else if (arg == "--key-retention" && has_value &&
                   to_int(argv[i + 1], 3600, 30L * 86400, n)) {
            match.idempotency.retention_ms = n * 1000;
            ++i;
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
    // The matchmaking side, in-process: the same doors a separate worker would reach over REST.
    tavrik::core::SystemClock clock;
    std::unique_ptr<tavrik::server::match::TokenVerifier> verifier;
    std::unique_ptr<tavrik::server::match::MatchService> matchmaking;
    if (with_match) {
        verifier = tavrik::server::match::make_local_verifier(server.identity());
        tavrik::server::match::MatchBackend backend;
        backend.tree = &server.tree_access();
        backend.verifier = verifier.get();
        backend.push = &server.push();
        backend.clock = &clock;
        backend.public_url = server.url();
        match.bot.api_key = options.api_key;
        match.bot.accounts_file = options.data_dir + "/bot-accounts";
        matchmaking = std::make_unique<tavrik::server::match::MatchService>(backend, match);
        if (auto st = matchmaking->start(); !st.ok()) {
            std::fprintf(stderr, "CLOUD: cannot start the matchmaker: %s\n",
                         st.error().message.c_str());
            server.stop();
            return 1;
        }
        server.set_handler(match.path, matchmaking->endpoint());
    }
    // The daily code, with the same doors.
    std::unique_ptr<tavrik::server::match::TokenVerifier> daily_verifier =
        tavrik::server::match::make_local_verifier(server.identity());
    tavrik::server::daily::DailyOptions daily_options;
    daily_options.idempotency = match.idempotency;
    tavrik::server::daily::DailyService daily({&server.tree_access(), daily_verifier.get(), &clock},
                                              daily_options);
    daily.start();
    server.set_handler(daily.path(), daily.endpoint());
    // Friend challenges, with the same doors and the matchmaking side's times and bounds.
    tavrik::server::challenge::ChallengeOptions challenge_options;
    challenge_options.expiry_s = match.pairing.expiry_s;
    challenge_options.max_open_games = match.max_open_games;
    challenge_options.sweep_ms = match.sweep_ms;
    challenge_options.idempotency = match.idempotency;
    tavrik::server::challenge::ChallengeService challenges(
        {&server.tree_access(), daily_verifier.get(), &server.push(), &clock}, challenge_options);
    challenges.start();
    for (auto& [path, handler] : challenges.endpoints()) server.set_handler(path, handler);
    std::printf("tavrik-cloud listening on %s\n", server.url().c_str());
    if (!options.web_dir.empty()) std::printf("the game: %s/play/\n", server.url().c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::fprintf(stderr, "CLOUD: stopping on signal %d\n", sig);
    if (matchmaking) matchmaking->stop();
    daily.stop();
    challenges.stop();
    server.stop();
    return 0;
}
