// The daily code's endpoint: token check, the day's code, the player's count and the result.
#include "server/daily/daily_service.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>

#include "core/codes.h"
#include "core/random.h"
#include "core/scoring.h"
#include "protocol/daily.h"
#include "server/daily/daily_guess.h"
#include "server/match/game_node.h"
#include "server/match/matchmaker.h"
#include "server/match/post_endpoint.h"
#include "server/match/service_frame.h"
#include "server/match/sync_tree.h"
#include "server/request_parse.h"

namespace tavrik::server::daily {

namespace {

// Conditional writes of one player's day that may meet another request of the same player.
constexpr int k_write_attempts = 25;

HttpResponse error_response(int status, const std::string& message) {
    return json_response(status, Json{{"error", message}});
}

// Gives root/day/leaf, or root/day/leaf/uid when a uid is passed: the code is one node per day,
// players and results are one node per user.
Path day_path(const std::string& day, std::string_view leaf, const std::string& uid = {}) {
    Path path{std::string(protocol::k_daily_root), day, std::string(leaf)};
    if (!uid.empty()) path.push_back(uid);
    return path;
}

// A missing node reads as a fresh day with no guesses, so callers need no special case for a
// player's first guess.
PlayerDay player_day_of(const Json& node) {
    PlayerDay day;
    day.guesses = static_cast<int>(match::field_number(node, "guesses", 0));
    day.solved = node.is_object() && node.value("solved", false);
    day.started_ms = match::field_number(node, "started", 0);
    return day;
}

// FNV-1a: the same number for the same day with every standard library.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The cast keeps the hash the same on platforms where char is signed and where it is not.
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

std::uint64_t entropy() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// The counterpart of player_day_of; the three keys must stay the same in both.
Json node_of(const PlayerDay& day) {
    return Json{{"guesses", day.guesses}, {"solved", day.solved}, {"started", day.started_ms}};
}

// Where the latest day served is kept: beside the days, readable by no player.
constexpr std::string_view k_latest_day = "daily_latest";

}  // namespace

struct DailyService::Impl {
    DailyBackend backend;
    DailyOptions options;
    match::SyncTree tree;
    match::IdempotentAnswers answers;
    match::ServiceFrame frame;

    Impl(DailyBackend b, DailyOptions o)
        : backend(b),
          options(std::move(o)),
          tree(*backend.tree),
          answers(tree, *backend.clock, "daily_guess", options.idempotency) {}

    // The latest day the cloud has served, kept in the tree where no player reads it.
    std::mutex latest_mutex;
    std::string latest;  // "" until read
    bool latest_read = false;

    // The day a guess counts toward: the clock's UTC day, but never a day before one the
    // cloud has already served, so a clock moved back gives no player a fresh earlier day
    // (nor the day over again): it goes on with the latest until the clock catches up.
    Result<std::string> current_day() {
        const std::string clock_day = day_key(backend.clock->now_ms());
        const Path path{std::string(k_latest_day)};
        std::lock_guard lock(latest_mutex);
        if (!latest_read) {
            auto stored = tree.get(path);
            if (!stored.ok()) return stored.error();
            if (stored->value.is_string()) latest = stored->value.get<std::string>();
            latest_read = true;
        }
        if (clock_day <= latest) {
            if (clock_day < latest)
                std::fprintf(stderr,
                             "DAILY: the clock says %s, after %s was served; staying on %s\n",
                             clock_day.c_str(), latest.c_str(), latest.c_str());
            return latest;
        }
        auto written = tree.put(path, Json(clock_day));
        if (!written.ok()) return written.error();
        latest = clock_day;
        return latest;
    }

    // The day's code, drawn by the first guess of the day (from the system's entropy unless a
    // test gave a seed); the tree
    // keeps whichever of two racing draws was written first.
    Result<core::Pegs> code_of(const std::string& day) {
        const Path path = day_path(day, "code");
        auto stored = tree.get(path);
        if (!stored.ok()) return stored.error();
        if (stored->value.is_null()) {
            // A seed of 0 means none was given. Otherwise the day's hash is mixed in, so one seed
            // gives the same code for the same day on each run.
            core::Random random(options.seed != 0 ? options.seed ^ fnv1a(day) : entropy());
            const std::string drawn = core::code_to_string(
                core::generate_code(random, protocol::k_daily_length, protocol::k_daily_colours),
                protocol::k_daily_length);
            auto created = tree.create(path, drawn);
            if (!created.ok()) return created.error();
            // For the loser of a race this is the other request's code. Going on with its own draw
            // would score two players against different codes.
            stored = created->current;
        }
        if (!stored->value.is_string())
            return make_error(ErrorKind::invalid, "the day's code in the tree is not a code");
        return core::parse_code(stored->value.get<std::string>(), protocol::k_daily_length,
                                protocol::k_daily_colours);
    }

    Json answer_of(core::Score score, const PlayerDay& day) const {
        return Json{{std::string(protocol::k_daily_black), score.black},
                    {std::string(protocol::k_daily_white), score.white},
                    {std::string(protocol::k_daily_guesses), day.guesses},
                    {std::string(protocol::k_daily_solved), day.solved}};
    }

    // The result a solve writes, with the player's nickname.
    Json result_of(const std::string& day, const std::string& uid, const PlayerDay& done) {
        std::string nickname;
        if (auto profile = tree.get({"users", uid, "profile"}); profile.ok())
            nickname = match::clip_chars(match::text_of(profile->value, "nickname"),
                                         match::k_max_name_chars);
        const std::int64_t seconds = (backend.clock->now_ms() - done.started_ms) / 1000;
        Json result = {{std::string(protocol::k_daily_guesses), done.guesses},
                       {std::string(protocol::k_daily_result_time), seconds},
                       {std::string(protocol::k_daily_result_nickname), nickname}};
        // A shared answer breaks the code in one guess and no time from an account made for
        // it: such results are marked, and rank below those of older accounts.
        if (backend.account_created) {
            const std::optional<std::int64_t> created = backend.account_created(uid);
            if (created && day_key(*created) == day)
                result[std::string(protocol::k_daily_result_young)] = true;
        }
        return result;
    }

    // Counts the guess into the player's day, in one write with the result of a solve and the
    // answer kept under `ticket`; nullopt when the day was already over.
    Result<std::optional<PlayerDay>> count_guess(const std::string& day, const std::string& uid,
                                                 core::Score score,
                                                 const match::IdempotentAnswers::Ticket* ticket) {
        const Path path = day_path(day, "players", uid);
        for (int attempt = 0; attempt < k_write_attempts; ++attempt) {
            auto now = tree.get(path);
            if (!now.ok()) return now.error();
            const PlayerDay before = player_day_of(now->value);
            if (day_over(before)) return std::optional<PlayerDay>();
            const PlayerDay after = after_guess(before, score, backend.clock->now_ms());
            match::Change change;
            change.require(path, now->etag);
            change.set(path, node_of(after));
            if (after.solved)
                change.set(day_path(day, protocol::k_daily_results, uid),
                           result_of(day, uid, after));
            if (ticket) answers.seal(*ticket, change, 200, answer_of(score, after));
            auto written = change.commit(tree);
            if (!written.ok()) return written.error();
            if (written->applied) return std::optional<PlayerDay>(after);
        }
        return make_error(ErrorKind::conflict, "too many guesses at once");
    }

    HttpResponse serve(const HttpRequest& req) {
        const std::optional<std::string> key = match::idempotency_key(req);
        if (!key)
            return error_response(400, "an Idempotency-Key is 1 to 64 of A-Z, a-z, 0-9, _ and -");
        auto body = parse_daily_body(req.body);
        if (!body.ok()) return error_response(400, body.error().message);
        auto uid = match::await<Result<std::string>>(
            [&](auto done) { backend.verifier->verify(body->token, std::move(done)); });
        if (!uid.ok()) {
            const bool refused =
                uid.error().kind == ErrorKind::auth || uid.error().kind == ErrorKind::expired;
            return error_response(refused ? 401 : 503, uid.error().message);
        }
        if (*uid != body->uid) return error_response(401, "the token belongs to another user");

        // A repeat of a guess already counted gets its answer again and counts nothing.
        std::optional<match::IdempotentAnswers::Ticket> ticket;
        if (!key->empty()) {
            const std::string guess = core::code_to_string(body->guess, protocol::k_daily_length);
            auto begun = answers.begin(body->uid, *key, body->uid + "\n" + guess);
            if (begun.answer) return std::move(*begun.answer);
            ticket = std::move(begun.ticket);
        }
        const match::Answer answer = answer_guess(*body, ticket ? &*ticket : nullptr);
        if (ticket) answers.finish(*ticket, answer.status, answer.body);
        return json_response(answer.status, answer.body);
    }

    match::Answer answer_guess(const DailyBody& body,
                               const match::IdempotentAnswers::Ticket* ticket) {
        auto refused = [](int status, const std::string& message) {
            return match::Answer{status, Json{{"error", message}}};
        };
        auto served = current_day();
        if (!served.ok()) return refused(503, served.error().message);
        const std::string& day = served.value();
        auto code = code_of(day);
        if (!code.ok()) return refused(503, code.error().message);
        const core::Score score =
            core::score_code(code.value(), body.guess, protocol::k_daily_length);
        auto counted = count_guess(day, body.uid, score, ticket);
        if (!counted.ok()) return refused(503, counted.error().message);
        if (!counted->has_value()) return refused(409, "no more guesses today");
        return match::Answer{200, answer_of(score, **counted)};
    }
};

DailyService::DailyService(DailyBackend backend, DailyOptions options)
    : m_path(options.path.empty() ? std::string(protocol::k_daily_guess_path) : options.path),
      m(std::make_unique<Impl>(backend, std::move(options))) {}

// The admit callback and queued jobs hold a plain pointer to Impl, so both must be finished before
// Impl is freed.
DailyService::~DailyService() {
    stop();
}

void DailyService::start() {
    m->frame.start(m->options.workers, m->options.max_pending,
                   [impl = m.get()](const HttpRequest& req) { return impl->serve(req); });
}

void DailyService::stop() {
    m->frame.stop();
}

std::shared_ptr<HttpHandler> DailyService::endpoint() const {
    return m->frame.endpoints({m_path}, "the daily code").front().second;
}

}  // namespace tavrik::server::daily
