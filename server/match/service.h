// MatchService: the matchmaking side of tavrik-cloud as one piece: the find_match_http
// endpoint, the matchmaker behind it, the sweeper, the bot, and the thread that runs the
// sweeper and the bot. It reaches the cloud only through its doors (tree, token check, push),
// which are in-process inside tavrik-cloud and REST in a separate worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "core/clock.h"
#include "server/http.h"
#include "server/match/bot.h"
#include "server/match/doors.h"
#include "server/match/idempotency.h"
#include "server/match/matchmaker.h"
#include "server/tree_access.h"

namespace tavrik::server::match {

// The endpoint path the game is built with (CMake setting TAVRIK_MATCH_PATH).
std::string default_match_path();

struct MatchOptions {
    std::string path = default_match_path();
    // Threads that run requests. A thread that finds no round under way for its request's
    // category runs that category's rounds (Matchmaker::find_match) until none waits, so up
    // to one thread a category (ten of them) is taken by rounds; the rest read profiles and
    // check tokens for the next ones.
    int workers = 32;
    std::size_t max_pending = 4096;  // requests queued beyond these answer 503
    PairingOptions pairing;          // its expiry_s is also a rematch's life
    // How long a game stays once both sides have written its winner, and how long a rematch
    // request of one side waits for the other.
    std::int64_t rematch_window_s = 600;
    // How long before a game expires its unfinished players are reminded by push; 0: never.
    std::int64_t remind_before_s = 3600;
    std::int64_t sweep_ms = 2000;    // how often the waiting list and the games are tended
    std::int64_t bot_tick_ms = 250;  // how often the bot looks for due guesses
    // Games one player may have open at once (waiting for an opponent or under way, as its
    // record shows); asking for another answers 429 until one ends. 0: no bound.
    std::size_t max_open_games = 30;
    BotOptions bot;
    RecordOptions record;            // the players' records (players/{uid}/{gameId})
    IdempotencyOptions idempotency;  // the answers kept under Idempotency-Key
    std::uint64_t seed = 0;          // 0: drawn from the system
    bool background = true;          // false: nothing runs by itself; tests call run_*()
};

struct MatchBackend {
    TreeAccess* tree = nullptr;  // administrator rights
    TokenVerifier* verifier = nullptr;
    PushSender* push = nullptr;
    const core::Clock* clock = nullptr;
    std::string public_url;  // the cloud's public address, for the bot
};

class MatchService {
public:
    MatchService(MatchBackend backend, MatchOptions options);
    ~MatchService();  // stops
    MatchService(const MatchService&) = delete;
    MatchService& operator=(const MatchService&) = delete;

    // Starts the workers, the bot's client and (with `background`) the sweeping thread.
    // Fails when the bot's address cannot be used.
    Status start();
    // The endpoint answers 503 from now on; queued requests are answered, then everything
    // stops. Safe to call twice.
    void stop();

    // The endpoint, to be served at options().path. It may outlive the service (it then
    // answers 503).
    std::shared_ptr<HttpHandler> endpoint() const;
    const MatchOptions& options() const { return m_options; }

    // The background work, one pass each, for tests and for the sweeping thread.
    void run_queue();  // the waiting list; the bot joins games waiting past its delay
    void run_sweep();  // the games: winner writers noted, rematches, moved to ended_games
    void run_bot();    // the bot's due guesses

    // Waits until the watch on games/ has seen `count` winner texts written in all; false when
    // `timeout` passes first. Tests wait on it before a sweep that must know of those writes.
    bool wait_for_winner_writes(std::size_t count, std::chrono::milliseconds timeout);

    Matchmaker& matchmaker();
    Bot* bot();  // nullptr when the bot is off or before start()

private:
    struct Impl;
    MatchOptions m_options;  // before m: the parts inside m keep a reference to it
    std::unique_ptr<Impl> m;
};

}  // namespace tavrik::server::match
