// tavrik-cloud: the local cloud the game talks to.
//   tavrik-cloud --port P --data DIR [--rules FILE] [--config FILE] [--host 127.0.0.1]
//                [--threads N] [--api-key K] [--project ID] [--no-full-sync] [--dev-facebook]
//                [--no-match] [--match-path PATH] [--expiry S] [--sweep S] [--rematch-window S]
//                [--no-bot] [--bot-delay S] [--bot-guess S] [--bot-strength X] [--web DIR]
//                [--record-retention S] [--key-retention S]
//                [--cors-origin ORIGIN]... [--public-url URL] [--per-address N]
//                [--connection-rate N] [--watches-per-account N] [--idle-timeout S]
//                [--request-timeout S]
//                [--picture-host HOST]... [--account-bytes N] [--open-games N]
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/challenge/challenge_service.h"
#include "server/daily/daily_service.h"
#include "server/descriptors.h"
#include "server/identity.h"
#include "server/match/service.h"
#include "server/ranked/ranked_service.h"
#include "server/remote_config.h"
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
        "                    [--bot-guess SECONDS] [--bot-strength 0..1] [--web DIR]\n"
        "                    [--record-retention SECONDS] [--key-retention SECONDS]\n"
        "                    [--cors-origin ORIGIN]... [--public-url URL] [--per-address N]\n"
        "                    [--connection-rate N] [--watches-per-account N]\n"
        "                    [--idle-timeout SECONDS]\n"
        "                    [--request-timeout SECONDS] [--picture-host HOST]...\n"
        "                    [--account-bytes N] [--open-games N]\n");
}

// Accepts a decimal number between lo and hi, both included. The end pointer must reach the
// terminator, so 12x fails, and errno catches values too large for a long. out is written even
// when the result is false, so use it only after true.
bool to_int(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0' && out >= lo && out <= hi;
}

// Same scheme for a fraction. The text nan parses but is refused, since both range comparisons are
// false for it.
bool to_unit(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end && *end == '\0' && out >= 0.0 && out <= 1.0;
}

// What the command line sets.
struct Settings {
    tavrik::server::Options options;
    tavrik::server::match::MatchOptions match;
    bool with_match = true;
};

// One option of the command line: its name, whether a value follows it, and how that value
// (nullptr for an option without one) goes into the settings; false for a value it refuses.
struct Flag {
    std::string_view name;
    bool takes_value;
    std::function<bool(const char* value, Settings& s)> take;
};

// An option whose value is a whole number from lo to hi.
Flag number(std::string_view name, long lo, long hi, void (*set)(Settings&, long)) {
    return {name, true, [=](const char* value, Settings& s) {
                long n = 0;
                if (!to_int(value, lo, hi, n)) return false;
                set(s, n);
                return true;
            }};
}
// An option whose value is any text.
Flag text(std::string_view name, void (*set)(Settings&, const char*)) {
    return {name, true, [=](const char* value, Settings& s) {
                set(s, value);
                return true;
            }};
}
// An option standing alone.
Flag alone(std::string_view name, void (*set)(Settings&)) {
    return {name, false, [=](const char*, Settings& s) {
                set(s);
                return true;
            }};
}

std::string lower_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The cloud's own options: where it listens and keeps its data, and its bounds.
std::vector<Flag> cloud_flags() {
    using S = Settings;
    return {
        number("--port", 0, 65535, [](S& s, long n) { s.options.port = std::uint16_t(n); }),
        number("--threads", 1, 256, [](S& s, long n) { s.options.threads = int(n); }),
        text("--data", [](S& s, const char* v) { s.options.data_dir = v; }),
        text("--rules", [](S& s, const char* v) { s.options.rules_file = v; }),
        text("--config", [](S& s, const char* v) { s.options.config_file = v; }),
        text("--host", [](S& s, const char* v) { s.options.host = v; }),
        text("--api-key", [](S& s, const char* v) { s.options.api_key = v; }),
        text("--project", [](S& s, const char* v) { s.options.project_id = v; }),
        text("--web", [](S& s, const char* v) { s.options.web_dir = v; }),
        text("--cors-origin", [](S& s, const char* v) { s.options.cors_origins.push_back(v); }),
        text("--picture-host",
             [](S& s, const char* v) { s.options.picture_hosts.push_back(lower_case(v)); }),
        number("--account-bytes", 1024, 1L << 30,
               [](S& s, long n) { s.options.max_account_bytes = std::size_t(n); }),
        text("--public-url", [](S& s, const char* v) { s.options.public_url = v; }),
        number("--per-address", 1, 1000000,
               [](S& s, long n) { s.options.max_connections_per_address = std::size_t(n); }),
        // So many a second from one address, and twice as many at once; 0: no limit.
        number("--connection-rate", 0, 1000000,
               [](S& s, long n) {
                   s.options.connection_rate =
                       n == 0 ? tavrik::server::RateLimit{}
                              : tavrik::server::RateLimit{2.0 * double(n), double(n)};
               }),
        number("--watches-per-account", 1, 1000000,
               [](S& s, long n) { s.options.max_watches_per_account = std::size_t(n); }),
        number("--idle-timeout", 1, 3600,
               [](S& s, long n) { s.options.idle_timeout_ms = int(n * 1000); }),
        number("--request-timeout", 1, 3600,
               [](S& s, long n) { s.options.request_timeout_ms = int(n * 1000); }),
        alone("--dev-facebook", [](S& s) { s.options.dev_facebook = true; }),
        alone("--no-full-sync", [](S& s) { s.options.full_sync = false; }),
    };
}

// The matchmaking side's options, its bot's and the kept answers'.
std::vector<Flag> match_flags() {
    using S = Settings;
    return {
        alone("--no-match", [](S& s) { s.with_match = false; }),
        {"--match-path", true,
         [](const char* v, S& s) {
             if (v[0] != '/') return false;
             s.match.path = v;
             return true;
         }},
        number("--expiry", 60, 365L * 86400, [](S& s, long n) { s.match.pairing.expiry_s = n; }),
        number("--sweep", 1, 3600, [](S& s, long n) { s.match.sweep_ms = n * 1000; }),
        number("--rematch-window", 0, 7L * 86400,
               [](S& s, long n) { s.match.rematch_window_s = n; }),
        number("--open-games", 0, 100000,
               [](S& s, long n) { s.match.max_open_games = std::size_t(n); }),
        alone("--no-bot", [](S& s) { s.match.bot.enabled = false; }),
        number("--bot-delay", 1, 86400, [](S& s, long n) { s.match.bot.delay_ms = n * 1000; }),
        number("--bot-guess", 1, 600, [](S& s, long n) { s.match.bot.guess_ms = n * 1000; }),
        {"--bot-strength", true,
         [](const char* v, S& s) { return to_unit(v, s.match.bot.strength); }},
        number("--record-retention", 3600, 365L * 86400,
               [](S& s, long n) { s.match.record.retention_ms = n * 1000; }),
        number("--key-retention", 3600, 30L * 86400,
               [](S& s, long n) { s.match.idempotency.retention_ms = n * 1000; }),
    };
}

// Reads the command line into `s`; false (having said how it reads) on an option it does not
// know, a value missing or refused, or no data folder.
bool read_command_line(int argc, char** argv, Settings& s) {
    std::vector<Flag> flags = cloud_flags();
    for (Flag& f : match_flags()) flags.push_back(std::move(f));
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto flag =
            std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return f.name == arg; });
        const bool has_value = flag != flags.end() && (!flag->takes_value || i + 1 < argc);
        if (!has_value || !flag->take(flag->takes_value ? argv[++i] : nullptr, s)) {
            usage();
            return false;
        }
    }
    if (s.options.data_dir.empty()) {
        usage();
        return false;
    }
    return true;
}

// The matchmaking side, in-process: the same doors a separate worker would reach over REST.
struct Matchmaking {
    std::unique_ptr<tavrik::server::match::TokenVerifier> verifier;
    std::unique_ptr<tavrik::server::match::MatchService> service;
};

bool start_matchmaking(tavrik::server::Server& server, Settings& s,
                       const tavrik::core::Clock& clock, Matchmaking& out) {
    using namespace tavrik::server::match;
    out.verifier = make_local_verifier(server.identity());
    MatchBackend backend;
    backend.tree = &server.tree_access();
    backend.verifier = out.verifier.get();
    backend.push = &server.push();
    backend.clock = &clock;
    backend.public_url = server.url();
    s.match.bot.api_key = s.options.api_key;
    s.match.bot.accounts_file = s.options.data_dir + "/bot-accounts";
    out.service = std::make_unique<MatchService>(backend, s.match);
    if (auto st = out.service->start(); !st.ok()) {
        std::fprintf(stderr, "CLOUD: cannot start the matchmaker: %s\n",
                     st.error().message.c_str());
        return false;
    }
    server.set_handler(s.match.path, out.service->endpoint());
    return true;
}

// The daily code, friend challenges and ranked games, with the same doors as matchmaking and
// its times and bounds.
struct PlayServices {
    std::unique_ptr<tavrik::server::match::TokenVerifier> verifier;
    std::unique_ptr<tavrik::server::daily::DailyService> daily;
    std::unique_ptr<tavrik::server::challenge::ChallengeService> challenges;
    std::unique_ptr<tavrik::server::ranked::RankedService> ranked;

    void stop() {
        daily->stop();
        challenges->stop();
        ranked->stop();
    }
};

void start_play_services(tavrik::server::Server& server, const Settings& s,
                         const tavrik::core::Clock& clock, PlayServices& out) {
    using namespace tavrik::server;
    out.verifier = match::make_local_verifier(server.identity());
    daily::DailyOptions daily_options;
    daily_options.idempotency = s.match.idempotency;
    daily::DailyBackend daily_backend{&server.tree_access(), out.verifier.get(), &clock};
    daily_backend.account_created = [&server](const std::string& uid) {
        return server.identity().created_ms(uid);
    };
    out.daily = std::make_unique<daily::DailyService>(daily_backend, daily_options);
    out.daily->start();
    server.set_handler(out.daily->path(), out.daily->endpoint());

    challenge::ChallengeOptions challenge_options;
    challenge_options.expiry_s = s.match.pairing.expiry_s;
    challenge_options.max_open_games = s.match.max_open_games;
    challenge_options.sweep_ms = s.match.sweep_ms;
    challenge_options.idempotency = s.match.idempotency;
    out.challenges = std::make_unique<challenge::ChallengeService>(
        challenge::ChallengeBackend{&server.tree_access(), out.verifier.get(), &server.push(),
                                    &clock},
        challenge_options);
    out.challenges->start();
    for (auto& [path, handler] : out.challenges->endpoints()) server.set_handler(path, handler);

    // The rating system's parameters come from the remote configuration.
    ranked::RankedOptions ranked_options;
    ranked_options.game_s = s.match.pairing.expiry_s;
    ranked_options.max_open_games = s.match.max_open_games;
    ranked_options.sweep_ms = s.match.sweep_ms;
    ranked_options.idempotency = s.match.idempotency;
    if (!s.options.config_file.empty()) {
        if (auto config = RemoteConfig::load_file(s.options.config_file); config.ok())
            ranked_options.glicko =
                ranked::glicko_parameters([&](std::string_view key) { return config->value(key); });
    }
    out.ranked = std::make_unique<ranked::RankedService>(
        ranked::RankedBackend{&server.tree_access(), out.verifier.get(), &server.push(), &clock},
        ranked_options);
    out.ranked->start();
    for (auto& [path, handler] : out.ranked->endpoints()) server.set_handler(path, handler);
}

}  // namespace

int main(int argc, char** argv) {
    // Every client is a descriptor: take all the system allows, and the connection cap
    // (Options::max_connections, lowered at start) stays below it.
    tavrik::server::raise_descriptor_limit();
    Settings s;
    s.options.port = 8790;
    if (!read_command_line(argc, argv, s)) return 2;

    // Block the stop signals before any thread starts, so only sigwait below takes them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    tavrik::server::Server server(s.options);
    auto started = server.start();
    if (!started.ok()) {
        std::fprintf(stderr, "CLOUD: cannot start: %s\n", started.error().message.c_str());
        return 1;
    }
    tavrik::core::SystemClock clock;
    Matchmaking matchmaking;
    if (s.with_match && !start_matchmaking(server, s, clock, matchmaking)) {
        server.stop();
        return 1;
    }
    PlayServices play;
    start_play_services(server, s, clock, play);
    std::printf("tavrik-cloud listening on %s\n", server.url().c_str());
    if (!s.options.web_dir.empty()) std::printf("the game: %s/play/\n", server.url().c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::fprintf(stderr, "CLOUD: stopping on signal %d\n", sig);
    if (matchmaking.service) matchmaking.service->stop();
    play.stop();
    server.stop();
    return 0;
}
