// The matchmaking side's wiring: the endpoint, its workers and the sweeping thread.
#include "server/match/service.h"

#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "core/scoring.h"
#include "protocol/match.h"
#include "protocol/player_record.h"
#include "server/match/match_request.h"
#include "server/match/post_endpoint.h"
#include "server/match/sweeper.h"
#include "server/match/worker_pool.h"
#include "server/request_parse.h"

namespace tavrik::server::match {

// Answers match requests over HTTP and keeps games moving in the background. A posted request
// enters through the shared door, is queued on the worker pool and ends in serve(), which checks
// it and hands it to the matchmaker; the answer arrives later through a callback. A second thread
// runs loop(), which tends the waiting list, sweeps games and steps the bot. start() builds the
// pool and the bot before it opens the door, and stop() closes the door before it takes the rest
// down.
std::string default_match_path() {
#ifdef TAVRIK_MATCH_PATH
    return TAVRIK_MATCH_PATH;
#else
    return std::string(protocol::k_find_match_path);
#endif
}

namespace {

HttpResponse error_response(int status, const std::string& message) {
    return json_response(status, Json{{"error", message}});
}

}  // namespace

struct MatchService::Impl {
    MatchBackend backend;
    // The parts below are built in this order and hold references to earlier ones, such as the
    // notifier to the tree and the matchmaker to the dice, so moving a member can leave a
    // reference to something not yet built.
    const MatchOptions& options;
    SyncTree tree;
    Notifier notifier;
    Dice dice;
    Matchmaker matchmaker;
    IdempotentAnswers answers;
    Sweeper sweeper;
    WinnerWatch winners;
    std::unique_ptr<HttpClient> api;
    std::unique_ptr<Bot> bot;
    std::unique_ptr<WorkerPool> workers;

    // Shared with every endpoint handed out, so an endpoint that outlives the service still finds
    // a door, only a closed one.
    std::shared_ptr<Door> door = std::make_shared<Door>();

    std::thread sweeping;
    std::mutex sweep_mutex;
    std::condition_variable sweep_wake;
    bool sweep_stop = false;
    bool running = false;

    Impl(MatchBackend b, const MatchOptions& o, std::uint64_t seed)
        : backend(std::move(b)),
          options(o),
          tree(*backend.tree),
          notifier(tree, *backend.push),
          dice(seed),
          matchmaker(tree, notifier, dice, *backend.clock, o.pairing),
          answers(tree, *backend.clock, "find_match", o.idempotency),
          sweeper(tree, notifier, dice, *backend.clock,
                  SweepOptions{o.rematch_window_s * 1000, o.pairing.expiry_s,
                               o.remind_before_s * 1000}),
          winners(*backend.tree, *backend.clock) {}

    // Runs on a worker. Each failed check answers and returns at once, with the checks of form
    // ahead of the token check and the tree reads. A request that passes them all is not yet
    // answered on return: the callback holds the exchange until its round is done.
    void serve(const std::shared_ptr<Exchange>& exchange) {
        const HttpRequest& req = exchange->request();
        const std::optional<std::string> key = idempotency_key(req);
        if (!key)
            return exchange->respond(
                error_response(400, "an Idempotency-Key is 1 to 64 of A-Z, a-z, 0-9, _ and -"));
        auto body = parse_match_body(req.body);
        if (!body.ok()) return exchange->respond(error_response(400, body.error().message));
        // Blocks this worker until the verifier calls back.
        auto uid = await<Result<std::string>>(
            [&](auto done) { backend.verifier->verify(body->token, std::move(done)); });
        if (!uid.ok()) {
            // Only a refused or expired token is the player's fault and gives 401; any other error
            // means the check could not be made and gives 503.
            const bool refused =
                uid.error().kind == ErrorKind::auth || uid.error().kind == ErrorKind::expired;
            return exchange->respond(error_response(refused ? 401 : 503, uid.error().message));
        }
        if (*uid != body->uid)
            return exchange->respond(error_response(401, "the token belongs to another user"));
        auto text = parse_match_text(body->match);
        if (!text.ok()) return exchange->respond(error_response(400, text.error().message));
        if (text->uid != body->uid)
            return exchange->respond(error_response(400, "the match text names another user"));

        Player requester;
        requester.uid = body->uid;
        requester.trophy = text->trophy;
        requester.code = text->code;
        // A profile that cannot be read does not stop the request; name and photo just stay empty.
        if (auto profile = tree.get({"users", body->uid, "profile"}); profile.ok()) {
            // As the rules keep them, for profiles written before they did: a name of 12
            // characters, and no picture rather than a cut address.
            requester.name = clip_chars(text_of(profile->value, "nickname"), k_max_name_chars);
            requester.photo = text_of(profile->value, "imageUrl");
            if (requester.photo.size() > k_max_picture_bytes) requester.photo.clear();
        }
        // A repeat of a request already applied gets its answer again and changes nothing.
        std::optional<IdempotentAnswers::Ticket> ticket;
        if (!key->empty()) {
            // The token is left out of the text that identifies the request, so a retry with a
            // renewed token still counts as the same one.
            auto begun = answers.begin(body->uid, *key, body->uid + "\n" + body->match);
            if (begun.answer) return exchange->respond(std::move(*begun.answer));
            ticket = std::move(begun.ticket);
        }
        // With the bound at 30, a player with 29 open games may ask for one more, and one with 30
        // is refused.
        if (const std::size_t open = count_open_games(tree, body->uid, backend.clock->now_ms());
            options.max_open_games > 0 && open >= options.max_open_games) {
            const Answer full{429, Json{{"error", "too many open games; finish one first"}}};
            // The matchmaker's callback, which finishes the ticket otherwise, never runs on this
            // path, so it is finished here.
            if (ticket) answers.finish(*ticket, full.status, full.body);
            return exchange->respond(json_response(full.status, full.body));
        }
        // The request joins its category's next round; its answer comes once that round is
        // written, on whichever worker runs the round, so this one goes on to the next request.
        Seal seal;
        if (ticket) {
            // Adds the answer to the same change that writes the round's outcome, so the effect is
            // not stored without the answer a repeat will need.
            seal = [this, ticket](Change& change, const Answer& a) {
                answers.seal(*ticket, change, a.status, a.body);
            };
        }
        matchmaker.find_match(std::move(requester), text->category, std::move(seal),
                              [this, ticket, exchange](Answer answer) {
                                  if (ticket) answers.finish(*ticket, answer.status, answer.body);
                                  exchange->respond(json_response(answer.status, answer.body));
                              });
    }

    void run_queue() {
        // Without a bot the delay is the largest possible, but the list is still tended, as
        // tend_queue() is called either way.
        const std::int64_t delay =
            bot ? options.bot.delay_ms : std::numeric_limits<std::int64_t>::max();
        for (const Matchmaker::Waiting& w : matchmaker.tend_queue(delay)) {
            if (!bot) break;
            auto opponent = bot->opponent_for(w.category, w.trophy);
            if (!opponent.ok()) {
                std::fprintf(stderr, "MATCH: no bot to join with: %s\n",
                             opponent.error().message.c_str());
                // Leaves the other waiting players for the next pass.
                break;
            }
            auto joined = matchmaker.join_waiting(w.category, w.host_uid, opponent.value());
            // The join can succeed and still hold no game, so both are tested before the bot is
            // shown the new one.
            if (joined.ok() && *joined) {
                const Json node = new_game_node(**joined);
                bot->consider(GameSeen{w.category, (*joined)->id, node, core::k_winner_undecided});
            }
        }
    }

    void run_sweep() {
        winners.ensure_open();
        // Winner writes are recorded before the sweep, so it judges games with them already noted.
        sweeper.record(winners.take());
        sweeper.sweep_due(winners.take_changes(),
                          [this](const GameSeen& game) { return bot && bot->consider(game); });
        // Finished records past the retention, a day at a time, once an hour of cloud time.
        const std::int64_t now = backend.clock->now_ms();
        // Starting from 0, this holds on the first sweep. The time is set before pruning, so a
        // failed prune is tried again after an hour, not on the next sweep.
        if (now - last_prune_ms >= 3600000) {
            last_prune_ms = now;
            if (Status st = prune_final_records(tree, now, options.record.retention_ms); !st.ok())
                std::fprintf(stderr, "MATCH: pruning finished records: %s\n",
                             st.error().message.c_str());
        }
    }
    std::int64_t last_prune_ms = 0;

    void loop() {
        const auto sweep_every =
            std::chrono::milliseconds(std::max<std::int64_t>(1, options.sweep_ms));
        // The shorter period sets the pace. With 2000 ms for sweeps and 250 ms for the bot, the
        // thread wakes every 250 ms and sweeps on about every eighth wake. The floor of 1 ms keeps
        // a zero setting from spinning.
        const auto tick = std::min(
            sweep_every, std::chrono::milliseconds(std::max<std::int64_t>(1, options.bot_tick_ms)));
        auto next_sweep = std::chrono::steady_clock::now();
        std::unique_lock lock(sweep_mutex);
        while (!sweep_stop) {
            // The work runs unlocked, so stop() can set the flag without waiting for a pass to
            // end.
            lock.unlock();
            if (std::chrono::steady_clock::now() >= next_sweep) {
                run_queue();
                run_sweep();
                // Counted from the end of the pass, so slow sweeps do not pile up.
                next_sweep = std::chrono::steady_clock::now() + sweep_every;
            }
            if (bot) bot->step();
            lock.lock();
            sweep_wake.wait_for(lock, tick, [this] { return sweep_stop; });
        }
    }
};

MatchService::MatchService(MatchBackend backend, MatchOptions options)
    : m_options(std::move(options)) {
    std::uint64_t seed = m_options.seed;
    if (seed == 0) {
        std::random_device device;
        // Two draws fill the high and low halves of the 64-bit seed.
        seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    m = std::make_unique<Impl>(std::move(backend), m_options, seed);
}

MatchService::~MatchService() {
    stop();
}

Status MatchService::start() {
    if (m->running) return Ok{};
    if (m_options.bot.enabled) {
        auto client = HttpClient::create(m->backend.public_url);
        // Nothing is running yet, so a failed start leaves the service stopped.
        if (!client.ok()) return client.error();
        m->api = std::move(client.value());
        m->bot = std::make_unique<Bot>(*m->api, m->dice, *m->backend.clock, m_options.bot);
    }
    // The bot's accounts are nobody's recent opponents.
    m->sweeper.set_unlisted(
        [impl = m.get()](const std::string& uid) { return impl->bot && impl->bot->is_bot(uid); });
    m->workers = std::make_unique<WorkerPool>(m_options.workers, m_options.max_pending);
    {
        std::lock_guard lock(m->door->mutex);
        Impl* impl = m.get();
        // The plain pointer relies on stop() clearing this function before the Impl goes away.
        m->door->admit = [impl](const std::shared_ptr<Exchange>& exchange) {
            return impl->workers->post([impl, exchange] { impl->serve(exchange); });
        };
    }
    m->running = true;
    m->winners.ensure_open();
    // Its first event shows games/ as it is, so the first sweep's one pass over the whole of
    // it need not be made again when the event comes after it.
    m->winners.wait_open(std::chrono::seconds(2));
    if (m_options.background) {
        m->sweep_stop = false;
        m->sweeping = std::thread([this] { m->loop(); });
    }
    return Ok{};
}

void MatchService::stop() {
    if (!m->running) return;
    m->running = false;
    {
        std::lock_guard lock(m->door->mutex);
        m->door->admit = nullptr;
    }
    m->workers->stop();
    {
        // Set under the mutex, so the loop cannot miss it between testing the flag and going to
        // sleep.
        std::lock_guard lock(m->sweep_mutex);
        m->sweep_stop = true;
    }
    m->sweep_wake.notify_all();
    // Not joinable when `background` is off, as no thread was started.
    if (m->sweeping.joinable()) m->sweeping.join();
    m->winners.stop();
    // The client last: its stop runs the callbacks still in flight, which may use the bot.
    if (m->api) m->api->stop();
    // The bot holds a reference to the client, so it goes first.
    m->bot.reset();
    m->api.reset();
}

std::shared_ptr<HttpHandler> MatchService::endpoint() const {
    return std::make_shared<PostEndpoint>(m->door, m_options.path, "the matchmaker");
}

void MatchService::run_queue() {
    m->run_queue();
}
void MatchService::run_sweep() {
    m->run_sweep();
}
void MatchService::run_bot() {
    if (m->bot) m->bot->step();
}

bool MatchService::wait_for_winner_writes(std::size_t count, std::chrono::milliseconds timeout) {
    return m->winners.wait_seen(count, timeout);
}

Matchmaker& MatchService::matchmaker() {
    return m->matchmaker;
}
Bot* MatchService::bot() {
    return m->bot.get();
}

}  // namespace tavrik::server::match
