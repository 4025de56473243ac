// Ranked games: pairing by rating, guesses scored by the cloud, the end of a game with its
// ratings and tables in one write, the tables' answers and the sweep.
#include "server/ranked/ranked_service.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <variant>

#include "core/codes.h"
#include "protocol/match.h"
#include "protocol/path.h"
#include "protocol/player_record.h"
#include "protocol/ranked.h"
#include "server/match/notifier.h"
#include "server/match/opponents.h"
#include "server/match/player_record.h"
#include "server/match/post_endpoint.h"
#include "server/match/service_frame.h"
#include "server/match/signed_request.h"
#include "server/match/sync_tree.h"
#include "server/ranked/ranked_game.h"
#include "server/ranked/tables.h"
#include "server/request_parse.h"

namespace tavrik::server::ranked {

namespace {

namespace p = protocol;
using match::Answer;
using match::Change;
using match::field_number;
using match::refusal;
using match::text_of;

// How often ask and guess start again from a fresh read when another write got in first; after
// that they answer 503.
constexpr int k_write_attempts = 12;

Path queue_path(const std::string& category) {
    return {"ranked_queue", category};
}
Path game_path(const std::string& category, const std::string& id) {
    return {std::string(p::k_ranked_root), category, id};
}
Path rows_path(const std::string& category, const std::string& id) {
    return {std::string(p::k_ranked_rows_root), category, id};
}
Path secret_path(const std::string& id) {
    return {"ranked_secret", id};
}
Path rating_path(const std::string& uid) {
    return {std::string(p::k_ratings_root), uid};
}

// The device gives 32 bits a call, so two draws fill the upper and lower halves of the seed.
std::uint64_t entropy() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// Keeps the fraction, which ratings, RDs and volatilities need. A missing or non-numeric value
// gives `fallback`.
double number_or(const Json& object, std::string_view key, double fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

HttpResponse respond(const Answer& answer) {
    return json_response(answer.status, answer.body);
}

core::Category category_of(int length) {
    return core::Category{p::k_type_ranked, length};
}

}  // namespace

// Starts from `base` and replaces one value at a time, so a bad or absent entry costs only itself
// and the others still apply.
GlickoParameters glicko_parameters(
    const std::function<std::optional<std::string>(std::string_view)>& entry,
    GlickoParameters base) {
    auto read = [&](std::string_view key, double& into, double lo, double hi) {
        const auto text = entry(key);
        if (!text) return;
        char* end = nullptr;
        const double value = std::strtod(text->c_str(), &end);
        // The whole text must be a number: an empty one leaves `end` at its start, "0.3x" leaves
        // it before the x, and "nan" or "inf" fails isfinite. The bounds are inclusive.
        if (end != text->c_str() && *end == '\0' && std::isfinite(value) && value >= lo &&
            value <= hi)
            into = value;
        else
            std::fprintf(stderr, "RANKED: the configuration's %.*s \"%s\" is not used\n",
                         static_cast<int>(key.size()), key.data(), text->c_str());
    };
    read(p::k_config_initial_rating, base.initial.rating, 0, 10000);
    read(p::k_config_initial_rd, base.initial.rd, 1, 1000);
    read(p::k_config_initial_volatility, base.initial.volatility, 0.0001, 1);
    read(p::k_config_tau, base.tau, 0.05, 5);
    // The period goes through a double because `read` fills doubles, and is then cut to whole
    // seconds. Its lower bound of 60 also keeps the division by the period in rating_of away from
    // zero.
    double period = static_cast<double>(base.period_s);
    read(p::k_config_rating_period_s, period, 60, 365.0 * 86400);
    base.period_s = static_cast<std::int64_t>(period);
    return base;
}

// The state shared by the request handlers and the sweep. Games, queues and ratings are not cached
// here but read from the tree for each request, and conflicts are settled by etags when a Change
// is committed. `tree` stands before `notifier` and the two IdempotentAnswers because they are
// constructed from it, and members are built in the order they are declared.
struct RankedService::Impl {
    RankedBackend backend;
    RankedOptions options;
    match::SyncTree tree;
    match::Notifier notifier;
    match::Dice dice;
    match::IdempotentAnswers match_answers;
    match::IdempotentAnswers guess_answers;
    match::ServiceFrame frame;

    // A seed of 0 means none was given, and the dice are then seeded from the random device; any
    // other seed is used as it is.
    Impl(RankedBackend b, RankedOptions o)
        : backend(b),
          options(std::move(o)),
          tree(*backend.tree),
          notifier(tree, *backend.push),
          dice(options.seed != 0 ? options.seed : entropy()),
          match_answers(tree, *backend.clock, "ranked_match", options.idempotency),
          guess_answers(tree, *backend.clock, "ranked_guess", options.idempotency) {}

    std::int64_t now() const { return backend.clock->now_ms(); }

    // Checks the key, then the signature, and only then looks at the path. From there the uid
    // comes from the signed request, not from a field the handlers pick out of the body.
    HttpResponse serve(const HttpRequest& req) {
        const std::optional<std::string> key = match::idempotency_key(req);
        if (!key)
            return respond(refusal(400, "an Idempotency-Key is 1 to 64 of A-Z, a-z, 0-9, _ and -"));
        auto read = match::read_signed_request(req.body, *backend.verifier);
        if (auto* refused = std::get_if<Answer>(&read)) return respond(*refused);
        const match::SignedRequest& signed_in = std::get<match::SignedRequest>(read);
        const std::string path(req.path());
        // A table is only read, so its answer is not kept under the idempotency key, though the
        // request must still carry one.
        if (path == p::k_ranked_table_path) return respond(table(signed_in));
        const bool asking = path == p::k_ranked_match_path;
        match::IdempotentAnswers& answers = asking ? match_answers : guess_answers;
        // The ticket may be null, in which case ask and guess do their work without sealing an
        // answer.
        return match::answer_once(answers, signed_in.uid, *key, signed_in.body,
                                  [&](const match::IdempotentAnswers::Ticket* t) {
                                      return asking ? ask(signed_in, answers, t)
                                                    : guess(signed_in, answers, t);
                                  });
    }

    // ---- Ratings ------------------------------------------------------------------------

    struct StoredRating {
        Rating rating;
        Json node;  // as stored, null for none
        // Required again when the game's end is written, so two games of one player that end
        // together cannot both start from the same old rating and lose one of the results.
        std::string etag;
    };

    // A player without a stored rating gets the configured initial one, and a stored node that
    // lacks a field gets the initial value for that field alone. Only the returned copy is aged:
    // the tree changes when a game ends, and the new RD is then stored with a new update time, so
    // the same idle weeks are not counted twice.
    Result<StoredRating> rating_of(const std::string& uid) {
        auto node = tree.get(rating_path(uid));
        if (!node.ok()) return node.error();
        StoredRating out{options.glicko.initial, node->value, node->etag};
        if (node->value.is_object()) {
            out.rating.rating = number_or(node->value, p::k_rating_value, out.rating.rating);
            out.rating.rd = number_or(node->value, p::k_rating_rd, out.rating.rd);
            out.rating.volatility =
                number_or(node->value, p::k_rating_volatility, out.rating.volatility);
            // Idle since its last rated game: its RD has grown back by the periods past.
            const std::int64_t idle_ms =
                now() - field_number(node->value, p::k_rating_updated.data(), now());
            // The idle time is in milliseconds and the period in seconds. With a period of 604800
            // s, 15 days idle are 1296000000 / 604800000 = 2 whole periods; the odd day is
            // dropped. A node without an update time counts as not idle.
            out.rating = after_idle(out.rating, idle_ms / (options.glicko.period_s * 1000),
                                    options.glicko.initial.rd);
        }
        return out;
    }

    // A profile that cannot be read does not stop the game: the player then has an empty name and
    // photo.
    match::Player profile_of(const std::string& uid) {
        match::Player player;
        player.uid = uid;
        if (auto profile = tree.get({"users", uid, "profile"}); profile.ok()) {
            player.name =
                match::clip_chars(text_of(profile->value, "nickname"), match::k_max_name_chars);
            // An overlong name is shortened, but an overlong picture address is dropped whole, as
            // part of an address would not lead to the picture.
            player.photo = text_of(profile->value, "imageUrl");
            if (player.photo.size() > match::k_max_picture_bytes) player.photo.clear();
        }
        return player;
    }

    // ---- Asking for a game ------------------------------------------------------------

    double band(std::int64_t since) const {
        // With a band of 100 growing by 5 a second up to 400, a wait of 30 s allows a distance of
        // 250, and from 60 s on it stays at 400. A `since` ahead of the clock counts as no wait.
        const double waited_s =
            static_cast<double>(std::max<std::int64_t>(0, now() - since)) / 1000;
        return std::min(options.band_max, options.band + options.band_per_s * waited_s);
    }

    // The waiting player of `entries` with the rating nearest `rating`, within the band of the
    // one who waits; "" when none.
    std::string nearest(const Json& entries, double rating) const {
        std::string best;
        double best_distance = 0;
        for (const auto& [uid, e] : entries.items()) {
            // An expired entry stays in the queue until the sweep takes it out, so it has to be
            // passed over here.
            if (field_number(e, "expiry", 0) <= now()) continue;
            const double distance = std::fabs(number_or(e, "rating", 0) - rating);
            // The band belongs to the one who waits, so each entry has its own. For a newcomer at
            // 1500, a waiter at 1700 who has waited long may qualify while one at 1650 who has
            // just come does not.
            if (distance > band(field_number(e, "since", now()))) continue;
            // An equal distance does not replace the earlier find, so ties go to the uid that
            // comes first in the object's key order.
            if (best.empty() || distance < best_distance) {
                best = uid;
                best_distance = distance;
            }
        }
        return best;
    }

    // Adds to `change` the game of the waiting `host` (its entry `e`) and `me`: the entry gone,
    // the game and its code made, both records "playing". The game node.
    Json pair_into(Change& change, const std::string& category, int length,
                   const std::string& host_uid, const Json& e, const Entrant& me) {
        // The host's name, photo and rating are those of the moment it began to wait; they are not
        // read again.
        const Entrant host{host_uid, text_of(e, "name"), text_of(e, "photo"),
                           number_or(e, "rating", 0)};
        // The id was made when the host began to wait and was given in its waiting answer, so the
        // host finds the game under the id it already has.
        const std::string id = text_of(e, "game");
        const std::int64_t expiry = now() + options.game_s * 1000;
        Json game = game_node(id, length, now(), expiry, host, me);
        // Setting null removes the entry. It goes in the same Change that makes the game, so the
        // host is not left both waiting and playing.
        change.set(Path{"ranked_queue", category, host_uid}, nullptr);
        change.set(game_path(category, id), game);
        // The code is written only to the secret node; the game node, which both players read, is
        // made without it.
        change.set(secret_path(id), secret_node(dice.code(category_of(length))));
        // Each record carries the joined answer as seen by its own player, so each one's shows the
        // other's name, photo and rating.
        for (const std::string& uid : {host_uid, me.uid}) {
            change.record(uid, id,
                          match::record::playing(category_of(length), expiry,
                                                 joined_answer(game, category, uid, false), now()));
        }
        return game;
    }

    // Adds to `change` the waiting entry of `me` and its record; the waiting answer.
    Answer wait_into(Change& change, const std::string& category, int length, const Entrant& me) {
        const std::int64_t since = core::get_epoch_time(*backend.clock, 0);
        const std::int64_t expiry = since + options.wait_s * 1000;
        // The uid and the start of the wait keep ids of different players and different waits
        // apart, and the suffix adds a random part.
        const std::string id = me.uid + "-" + std::to_string(since) + "-" + dice.suffix(4);
        // The rating is stored unrounded, since `nearest` measures distances with it; game_node
        // rounds it later.
        change.set(Path{"ranked_queue", category, me.uid}, Json{{"uid", me.uid},
                                                                {"name", me.name},
                                                                {"photo", me.photo},
                                                                {"rating", me.rating},
                                                                {"since", since},
                                                                {"expiry", expiry},
                                                                {"game", id}});
        Answer answer{200, waiting_answer(id, category, me.uid, expiry)};
        change.record(me.uid, id,
                      match::record::waiting(category_of(length), expiry, answer.body, now()));
        return answer;
    }

    Answer ask(const match::SignedRequest& req, match::IdempotentAnswers& answers,
               const match::IdempotentAnswers::Ticket* ticket) {
        const std::string category =
            match::string_member(req.body, p::k_ranked_category).value_or("");
        const int length = p::ranked_length(category);
        // A length of 0 is how ranked_length reports a category it does not know.
        if (length == 0) return refusal(400, "\"category\" is not a ranked category");
        // A limit of 0 or less turns this check off.
        if (options.max_open_games > 0 &&
            match::count_open_games(tree, req.uid, now()) >= options.max_open_games)
            return refusal(429, "too many open games; finish one first");
        // The profile and the rating are read once, before the loop, so the attempts below repeat
        // only the work that depends on the queue.
        const match::Player player = profile_of(req.uid);
        auto rated = rating_of(req.uid);
        if (!rated.ok()) return refusal(503, rated.error().message);
        const Entrant me{req.uid, player.name, player.photo, rated->rating.rating};

        // Each attempt reads the queue afresh and builds a new Change, since the waiter picked in
        // the last one may have been paired or withdrawn by then.
        for (int attempt = 0; attempt < k_write_attempts; ++attempt) {
            auto queue = tree.get(queue_path(category));
            if (!queue.ok()) return refusal(503, queue.error().message);
            const Json entries = queue->value.is_object() ? queue->value : Json::object();
            // This comes before `nearest`, which does not compare uids: without it a player could
            // be paired with their own entry. The answer names the game already waited for, so the
            // client can go back to it.
            if (entries.contains(req.uid)) {
                Answer busy = refusal(409, "already waiting for a ranked opponent");
                busy.body[std::string(p::k_answer_game)] = text_of(entries[req.uid], "game");
                busy.body[std::string(p::k_answer_category)] = category;
                return busy;
            }
            const std::string best = nearest(entries, me.rating);
            Change change;
            // The condition covers the whole queue of the category, not one entry. Two players
            // asking together thus cannot both take the same host, nor both start to wait without
            // having seen each other; the later write is refused and tries again.
            change.require(queue_path(category), queue->etag);
            Answer answer;
            std::optional<Json> game;
            if (!best.empty()) {
                game = pair_into(change, category, length, best, entries[best], me);
                answer = Answer{200, joined_answer(*game, category, req.uid, false)};
            } else {
                answer = wait_into(change, category, length, me);
            }
            // The answer is sealed into the Change before the commit, so that the kept answer and
            // the game or wait it tells of belong to one write.
            if (ticket) answers.seal(*ticket, change, 200, answer.body);
            auto written = change.commit(tree);
            if (!written.ok()) return refusal(503, written.error().message);
            // Not applied means that a required etag no longer matched. Nothing was written and
            // nobody has been told, so starting over is harmless.
            if (!written->applied) continue;
            // Sent only once the write has gone through. The asker learns of the game from the
            // answer, the host from this push.
            if (game) notifier.send(best, joined_answer(*game, category, best, true));
            return answer;
        }
        return refusal(503, "the ranked waiting list keeps changing; try again");
    }

    // ---- A guess ------------------------------------------------------------------------

    struct Game {
        std::string category;
        int length = 0;
        std::string id;
        Json node;
        // The etag of the game node alone. It also guards the clocks and rows, because the writes
        // that change those change or remove the game node in the same Change.
        std::string etag;
        Json secret;
        Json rows;  // {"p1": progress, "p2": progress}
        SideState sides[2];
    };

    // The game as the tree has it now; nullopt when it is not under way.
    Result<std::optional<Game>> load(const std::string& category, const std::string& id) {
        Game g{category, p::ranked_length(category), id, {}, {}, {}, {}, {}};
        // The game node must be read before the other two. If a guess lands between the reads, the
        // etag held here is already old and the commit is refused; read last, a fresh etag could
        // let a write based on old rows or clocks through.
        auto node = tree.get(game_path(category, id));
        if (!node.ok()) return node.error();
        if (!node->value.is_object()) return std::optional<Game>();
        auto secret = tree.get(secret_path(id));
        if (!secret.ok()) return secret.error();
        auto rows = tree.get(rows_path(category, id));
        if (!rows.ok()) return rows.error();
        g.node = std::move(node->value);
        g.etag = std::move(node->etag);
        g.secret = std::move(secret->value);
        // No rows exist until the first guess, as pairing does not write them. An empty object
        // stands in, because value() throws on a null.
        g.rows = rows->value.is_object() ? std::move(rows->value) : Json::object();
        for (int i = 0; i < 2; ++i)
            g.sides[i] = side_of(g.node, k_sides[i], g.secret,
                                 g.rows.value(std::string(k_sides[i]), Json()));
        return std::optional<Game>(std::move(g));
    }

    // The guess of a request (nullopt for a quit), or the refusal of a bad one.
    static std::variant<std::optional<core::Pegs>, Answer> move_of(const Json& body, int length) {
        // A true quit is looked at first, so a guess sent along with it is not read.
        if (body.value(std::string(p::k_ranked_quit), false) == true)
            return std::optional<core::Pegs>();
        const auto text = match::string_member(body, p::k_ranked_guess);
        if (!text) return refusal(400, "\"guess\" must be a code, or \"quit\" true");
        auto parsed = core::parse_code(*text, length, core::get_total_color(length));
        if (!parsed.ok()) return refusal(400, parsed.error().message);
        return std::optional<core::Pegs>(parsed.value());
    }

    // Adds to `change` side `me` of `g` as it now stands: its node, its rows and its clock.
    static void side_into(Change& change, const Game& g, int me) {
        // Writes only the children of side `me` in the three nodes, so the opponent's side and the
        // code are not rewritten. `g.sides[me]` must already hold the move.
        const std::string key(k_sides[me]);
        const SideState& side = g.sides[me];
        change.set(Path{std::string(p::k_ranked_root), g.category, g.id, key},
                   side_node(g.node[key], side));
        change.set(Path{std::string(p::k_ranked_rows_root), g.category, g.id, key}, side.rows);
        change.set(Path{"ranked_secret", g.id, key}, secret_with(g.secret, key, side)[key]);
    }

    Answer guess(const match::SignedRequest& req, match::IdempotentAnswers& answers,
                 const match::IdempotentAnswers::Ticket* ticket) {
        const std::string category =
            match::string_member(req.body, p::k_ranked_category).value_or("");
        const int length = p::ranked_length(category);
        const auto id = match::string_member(req.body, p::k_ranked_game);
        // The id becomes part of tree paths, so it must be a valid key before any path is made
        // from it.
        if (length == 0 || !id || id->empty() || !p::valid_key(*id))
            return refusal(400, "\"category\" and \"game\" must name a ranked game");
        // The move depends only on the request and its length, so it is parsed once, outside the
        // loop; a malformed guess is refused without reading the game and uses up no attempt of
        // the player.
        const auto move = move_of(req.body, length);
        if (const auto* refused = std::get_if<Answer>(&move)) return *refused;
        const std::optional<core::Pegs>& pegs = std::get<std::optional<core::Pegs>>(move);
        const bool quit = !pegs;
        for (int attempt = 0; attempt < k_write_attempts; ++attempt) {
            auto loaded = load(category, *id);
            if (!loaded.ok()) return refusal(503, loaded.error().message);
            if (!*loaded) return refusal(404, "no such ranked game under way");
            Game& g = **loaded;
            // Someone who plays neither side gets the same 404 as for a game that is not there.
            const int me = g.sides[0].uid == req.uid ? 0 : g.sides[1].uid == req.uid ? 1 : -1;
            if (me < 0) return refusal(404, "no such ranked game under way");
            // after_guess needs a side that is still playing; without this check a finished side
            // could add rows and change its result.
            if (side_over(g.sides[me])) return refusal(409, "your side of this game is over");
            if (field_number(g.node, "expiry", 0) <= now())
                return refusal(409, "this game has expired");
            const std::string code_text = text_of(g.secret, "code");
            auto code = core::parse_code(code_text, length, core::get_total_color(length));
            if (!code.ok()) return refusal(503, "the game's code is damaged");

            // Stays 0 and 0 for a quit, which scores nothing, so the answer has the same fields
            // either way.
            core::Score score{0, 0};
            // Applied to the side as just loaded, so when a commit is refused the move is scored
            // and timed again from the new state, not added twice.
            g.sides[me] = quit
                              ? after_quit(g.sides[me])
                              : after_guess(g.sides[me], *pegs, code.value(), length, now(), score);
            const SideState& side = g.sides[me];
            Json answer = {{p::k_ranked_black, score.black},
                           {p::k_ranked_white, score.white},
                           {p::k_ranked_guesses, side.guesses},
                           {p::k_ranked_status, side.status},
                           {p::k_ranked_time, side.time}};
            // The code only in the answer that ends this side.
            if (side_over(side)) answer[std::string(p::k_ranked_code)] = code_text;

            Change change;
            // The opponent may be finishing at the same moment. With the game's etag required,
            // only one of the two writes applies; the other loads again, sees both sides over and
            // decides the game.
            change.require(game_path(category, *id), g.etag);
            std::optional<Decided> decided;
            // The move may have ended the second side. Then `decide` writes the whole end, this
            // last move included, and removes the game node; writing the side under that node as
            // well would clash with its removal.
            if (side_over(g.sides[0]) && side_over(g.sides[1])) {
                auto made = decide(g, change);
                if (!made.ok()) return refusal(503, made.error().message);
                decided = std::move(made.value());
                // Only the player whose move ends the game gets the winner in the answer; the one
                // who finished earlier hears of it by the push.
                answer[std::string(p::k_ranked_winner)] = decided->winner;
                answer[std::string(p::k_ranked_rating)] = decided->rating_json[me];
            } else {
                side_into(change, g, me);
            }
            // Sealed only now, when the winner and the rating are in, so a repeated request can be
            // given the complete answer.
            if (ticket) answers.seal(*ticket, change, 200, answer);
            auto written = change.commit(tree);
            if (!written.ok()) return refusal(503, written.error().message);
            if (!written->applied) continue;
            if (decided) tell_decided(g, *decided);
            return Answer{200, std::move(answer)};
        }
        return refusal(503, "this game keeps changing; try again");
    }

    // ---- The end of a game --------------------------------------------------------------

    struct Decided {
        int winner = 0;
        Json rating_json[2];
    };

    // Adds to `change` the rating and the weekly and all-time rows of side `i` of `g` after a
    // game it scored `score` in, conditioned on each as read.
    Status standing_into(Change& change, const Game& g, int i, const StoredRating& before,
                         const Rating& after, double score, const std::string& week) {
        const std::string key(k_sides[i]);
        const SideState& side = g.sides[i];
        const Json& stored = before.node;
        const std::string name = text_of(g.node[key], "name");
        const std::string photo = text_of(g.node[key], "photo");
        // The score is 1, 0.5 or 0, and the thresholds sort it without comparing doubles for
        // equality. For 0.5, `won` is 0, `drew` 1 and the losses grow by 1 - 0 - 1 = 0.
        const int won = score > 0.75, drew = score > 0.25 && score < 0.75;
        change.require(rating_path(side.uid), before.etag);
        // The node is replaced as a whole, so the counts are carried over from the one read
        // before; for a player without a stored rating they start from 0.
        change.set(rating_path(side.uid),
                   Json{{p::k_rating_value, after.rating},
                        {p::k_rating_rd, after.rd},
                        {p::k_rating_volatility, after.volatility},
                        {p::k_row_games, field_number(stored, "games", 0) + 1},
                        {p::k_row_wins, field_number(stored, "wins", 0) + won},
                        {p::k_row_draws, field_number(stored, "draws", 0) + drew},
                        {p::k_row_losses, field_number(stored, "losses", 0) + (1 - won - drew)},
                        {p::k_rating_updated, now()},
                        {p::k_row_name, name},
                        {p::k_row_photo, photo}});
        for (const Path& row_path : {Path{std::string(p::k_tables_root), "week", week, side.uid},
                                     Path{std::string(p::k_tables_root), "all", side.uid}}) {
            // The row is read here and its etag required below, so another game of this player
            // that ends meanwhile makes the whole Change fail instead of having its result
            // overwritten.
            auto row = tree.get(row_path);
            if (!row.ok()) return row.error();
            TableRow moved =
                with_result(row_of(side.uid, row->value), score, std::llround(after.rating));
            moved.name = name;
            moved.photo = photo;
            change.require(row_path, row->etag);
            change.set(row_path, stored_row(moved));
        }
        return Ok{};
    }

    // Adds to `change` (which requires the game as read) the whole end of the game: moved to
    // ended_games with the code and both sides' rows, both ratings and table rows moved, both
    // records "ended", the recent opponents; conditioned on every node it read.
    Result<Decided> decide(const Game& g, Change& change) {
        Decided out;
        // Works on the sides in `g`, which already hold the last move, and with the present time,
        // so a game past its expiry can be decided with a side unfinished.
        out.winner =
            ranked_winner(g.sides[0], g.sides[1], field_number(g.node, "expiry", 0), now());
        if (out.winner < 0) out.winner = core::k_winner_draw;  // decided only when it is over
        // The host's score fixes the client's: winner 1 gives 1 and 0, winner 2 gives 0 and 1, a
        // draw 0.5 each.
        const double host_score = out.winner == 1 ? 1.0 : out.winner == 2 ? 0.0 : 0.5;
        const double score[2] = {host_score, 1 - host_score};
        // Both ratings are read before either is moved, since each player is rated against the
        // other as they stood before the game. Using the first new rating for the second would
        // make the result depend on which side comes first.
        StoredRating before[2];
        for (int i = 0; i < 2; ++i) {
            auto r = rating_of(g.sides[i].uid);
            if (!r.ok()) return r.error();
            before[i] = std::move(r.value());
        }
        Rating after[2];
        // Each game is rated as a rating period of its own, holding one result.
        for (int i = 0; i < 2; ++i)
            after[i] = rate(before[i].rating, {GameResult{before[1 - i].rating, score[i]}},
                            options.glicko.tau);

        // A copy of the node as read, without the last move; the loop below writes the final state
        // of both sides over it.
        Json ended = g.node;
        ended["winner"] = out.winner;
        ended["endedAt"] = now();
        ended["code"] = text_of(g.secret, "code");
        // Taken once for both sides, so a game that ends as the week turns counts in the same week
        // for both players.
        const std::string week = iso_week_key(now());
        const core::Category cat = category_of(g.length);
        for (int i = 0; i < 2; ++i) {
            const std::string key(k_sides[i]);
            const SideState& side = g.sides[i];
            out.rating_json[i] = Json{{p::k_rating_before, std::llround(before[i].rating.rating)},
                                      {p::k_rating_after, std::llround(after[i].rating)}};
            ended[key] = side_node(ended[key], side);
            ended[key]["progress"] = side.rows;
            ended[key][std::string(p::k_ranked_rating)] = out.rating_json[i];

            // An error here gives up the whole end: the Change is only filled so far, and the
            // caller drops it without a commit.
            if (Status st = standing_into(change, g, i, before[i], after[i], score[i], week);
                !st.ok())
                return st.error();
            Json entry = match::record::ended(cat, out.winner, now());
            entry[std::string(p::k_record_rating)] = out.rating_json[i];
            change.record(side.uid, g.id, std::move(entry));
        }
        // The game is moved, not marked: with its node gone, `load` finds nothing, so a later
        // guess gets a 404 and the sweep passes it by. The code becomes readable with the ended
        // game only because both sides are over.
        change.set({"ended_games", g.id}, std::move(ended));
        change.set(game_path(g.category, g.id), nullptr);
        change.set(rows_path(g.category, g.id), nullptr);
        change.set(secret_path(g.id), nullptr);
        // The rating in the opponents list is the rounded one from the game node, as it was at
        // pairing, not the one after this game.
        auto opponent = [&](int i) {
            const Json& node = g.node[std::string(k_sides[i])];
            return match::Opponent{g.sides[i].uid, text_of(node, "name"), text_of(node, "photo"),
                                   field_number(node, "rating", 0)};
        };
        match::record_opponents(tree, change, opponent(0), opponent(1), g.category, g.id, now());
        return out;
    }

    // Must follow an applied commit, or players could be told of a result that was not stored.
    // Both sides get it, the one whose move ended the game included.
    void tell_decided(const Game& g, const Decided& d) {
        for (int i = 0; i < 2; ++i) {
            // The winner is 1 for the first side and 2 for the second, hence the i + 1; 0 matches
            // neither and is told as a draw.
            const bool won = d.winner == i + 1;
            notifier.send(g.sides[i].uid,
                          Json{{p::k_push_ranked_game, g.id},
                               {p::k_answer_category, g.category},
                               {p::k_ranked_winner, std::to_string(d.winner)},
                               {p::k_answer_message, d.winner == 0 ? "Your ranked game is a draw"
                                                     : won         ? "You won your ranked game"
                                                                   : "You lost your ranked game"}});
        }
    }

    // ---- Tables -------------------------------------------------------------------------

    Answer table(const match::SignedRequest& req) {
        const std::string which = match::string_member(req.body, p::k_table).value_or("");
        if (which != p::k_table_week && which != p::k_table_all)
            return refusal(400, "\"table\" is \"week\" or \"all\"");
        const bool weekly = which == p::k_table_week;
        std::string week = iso_week_key(now());
        // A week named along with the all-time table is ignored. Without one, the weekly table is
        // that of the present week.
        if (weekly && req.body.contains(p::k_table_week)) {
            const auto named = match::string_member(req.body, p::k_table_week);
            // The key becomes part of the path read below, so only a well-formed week is let
            // through.
            if (!named || !is_week_key(*named)) return refusal(400, "\"week\" is no ISO week");
            week = *named;
        }
        const Path folder = weekly ? Path{std::string(p::k_tables_root), "week", week}
                                   : Path{std::string(p::k_tables_root), "all"};
        // The whole table is read, not just the rows shown, because the caller's place and the
        // number of players depend on all of them. A table nobody has entered yet gives empty
        // rows, not an error.
        auto stored = tree.get(folder);
        if (!stored.ok()) return refusal(503, stored.error().message);
        std::vector<TableRow> rows;
        if (stored->value.is_object()) {
            for (const auto& [uid, row] : stored->value.items()) rows.push_back(row_of(uid, row));
        }
        sort_rows(rows, weekly ? TableKind::week : TableKind::all);
        Json shown = Json::array();
        Json own = nullptr;
        // The place is the position after sorting, counted from 1. The loop goes on past the rows
        // shown, so a player further down still gets their own row; it stays null for one who is
        // not in the table.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i < static_cast<std::size_t>(p::k_table_rows_shown))
                shown.push_back(answer_row(rows[i], i + 1));
            if (rows[i].uid == req.uid) own = answer_row(rows[i], i + 1);
        }
        Json answer = {{p::k_table, which},
                       {p::k_table_players, rows.size()},
                       {p::k_table_rows, std::move(shown)},
                       {p::k_table_own, std::move(own)}};
        if (weekly) answer[std::string(p::k_table_week)] = week;
        return Answer{200, std::move(answer)};
    }

    // ---- The sweep ----------------------------------------------------------------------

    void sweep() {
        withdraw_expired_waits();
        decide_expired_games();
    }

    void withdraw_expired_waits() {
        auto queue = tree.get({"ranked_queue"});
        if (!queue.ok() || !queue->value.is_object()) return;
        for (const auto& [category, entries] : queue->value.items()) {
            const int length = p::ranked_length(category);
            if (!entries.is_object()) continue;
            for (const auto& [uid, e] : entries.items()) {
                // A first look at the copy already read, which spares a read for each entry still
                // in time.
                if (field_number(e, "expiry", 0) > now()) continue;
                const Path path{"ranked_queue", category, uid};
                // Read again for its present expiry and for an etag of this entry alone. A player
                // who has begun a new wait since then has a later expiry and is kept, and other
                // players joining the category do not upset the condition.
                auto fresh = tree.get(path);
                if (!fresh.ok() || field_number(fresh->value, "expiry", 0) > now()) continue;
                Change change;
                change.require(path, fresh->etag);
                change.set(path, nullptr);
                // An entry under an unknown category is still removed, but without a length no
                // record can be made for it.
                if (length > 0)
                    change.record(uid, text_of(fresh->value, "game"),
                                  match::record::withdrawn(category_of(length), {}, now()));
                // There is no second attempt: an entry whose removal failed is still expired and
                // comes up again in the next sweep.
                match::log_cleanup(change.commit(tree), "withdrawing the ranked wait", path);
            }
        }
    }

    void decide_expired_games() {
        Query shallow;
        // Shallow brings only the keys, which is all that is needed here; the games are then read
        // one category at a time.
        shallow.shallow = true;
        auto categories = tree.query({std::string(p::k_ranked_root)}, shallow);
        if (!categories.ok() || !categories->is_object()) return;
        for (const auto& [category, unused] : categories->items()) {
            (void)unused;
            if (p::ranked_length(category) == 0) continue;
            auto games = tree.get({std::string(p::k_ranked_root), category});
            if (!games.ok() || !games->value.is_object()) continue;
            for (const auto& [id, node] : games->value.items()) {
                if (field_number(node, "expiry", 0) > now()) continue;
                // Loads the game again, with its rows, secret and etag, as it may have ended since
                // the list was read; then there is nothing left to do.
                auto loaded = load(category, id);
                if (!loaded.ok() || !*loaded) continue;
                Game& g = **loaded;
                Change change;
                // The same condition as in `guess`, so if a last move and the sweep end the game
                // together, only one end is written and the ratings move once.
                change.require(game_path(category, id), g.etag);
                auto made = decide(g, change);
                if (!made.ok()) continue;
                auto written = change.commit(tree);
                // A refused or failed write is logged and left. If the game is still there, the
                // next sweep takes it up again.
                if (!written.ok() || !written->applied) {
                    match::log_cleanup(written, "ending the expired ranked game",
                                       game_path(category, id));
                    continue;
                }
                tell_decided(g, *made);
            }
        }
    }
};

RankedService::RankedService(RankedBackend backend, RankedOptions options)
    : m(std::make_unique<Impl>(backend, std::move(options))) {}

// The handler and the sweep hold a plain pointer to the Impl, so they have to be stopped before it
// is destroyed.
RankedService::~RankedService() {
    stop();
}

void RankedService::start() {
    // Without `background` an empty function is passed, and expired waits and games are then dealt
    // with only when run_sweep is called.
    m->frame.start(
        m->options.workers, m->options.max_pending,
        [impl = m.get()](const HttpRequest& req) { return impl->serve(req); },
        m->options.background ? std::function<void()>([impl = m.get()] { impl->sweep(); })
                              : std::function<void()>(),
        std::chrono::milliseconds(m->options.sweep_ms));
}

void RankedService::stop() {
    m->frame.stop();
}

std::vector<std::pair<std::string, std::shared_ptr<HttpHandler>>> RankedService::endpoints() const {
    // The three paths go to the same frame, and `serve` tells them apart by the path of the
    // request.
    return m->frame.endpoints(
        {p::k_ranked_match_path, p::k_ranked_guess_path, p::k_ranked_table_path}, "ranked games");
}

void RankedService::run_sweep() {
    // Runs on the caller's thread and returns when the pass is done.
    m->sweep();
}

}  // namespace tavrik::server::ranked
