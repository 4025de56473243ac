// Friend challenges: making one under a fresh code, looking a code up, joining by it, and the
// sweep that withdraws the unjoined ones.
#include "server/challenge/challenge_service.h"

#include <cstdio>
#include <optional>
#include <random>
#include <variant>

#include "protocol/challenge.h"
#include "protocol/match.h"
#include "protocol/player_record.h"
#include "server/match/match_request.h"
#include "server/match/notifier.h"
#include "server/match/player_record.h"
#include "server/match/post_endpoint.h"
#include "server/match/service_frame.h"
#include "server/match/signed_request.h"
#include "server/match/sync_tree.h"
#include "server/request_parse.h"

namespace tavrik::server::challenge {

namespace {

namespace p = protocol;
using match::Answer;
using match::Change;
using match::field_number;
using match::Json;
using match::refusal;
using match::text_of;

// Draws of a code before giving up: at 23^6 codes a clash is already rare.
constexpr int k_code_draws = 8;
// Rereads of one challenge that others keep changing (two joiners at once).
constexpr int k_write_attempts = 8;

// The values of a challenge's "state". It starts as waiting and leaves that state once, by join or
// by withdraw; the sweep later removes whatever is no longer waiting.
constexpr std::string_view k_waiting = "waiting";
constexpr std::string_view k_joined = "joined";
constexpr std::string_view k_withdrawn = "withdrawn";

// The code is itself the key of the node, so a null value at this path means that the code is
// free.
Path challenge_path(const std::string& code) {
    return {std::string(p::k_challenges_root), code};
}
// One node per player, holding "since" (the start of the window) and "count". Looking up and
// joining share it, so wrong codes add up over both.
Path refusals_path(const std::string& uid) {
    return {"challenge_refusals", uid};
}

// Two draws fill the upper and the lower half of the seed. It is used only when options.seed is 0;
// a seed given there is used instead.
std::uint64_t entropy() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

HttpResponse respond(const Answer& answer) {
    return json_response(answer.status, answer.body);
}

}  // namespace

// Challenges are not kept in memory: each request reads them from the tree and writes back on
// condition that the etag it read still holds. That condition, not a lock, settles races between
// workers, joiners and the sweep.
struct ChallengeService::Impl {
    ChallengeBackend backend;
    ChallengeOptions options;
    match::SyncTree tree;
    match::Notifier notifier;
    match::Dice dice;
    match::IdempotentAnswers create_answers;
    match::IdempotentAnswers join_answers;
    // Declared last, so it is destroyed first, before the members its handlers work with.
    match::ServiceFrame frame;

    // Members are set up in the order of their declaration, which matters here: tree and notifier
    // need backend, dice reads the options already moved in, and both answer stores refer to tree.
    // The pointers for the tree, the push and the clock are dereferenced at once, so they must not
    // be null.
    Impl(ChallengeBackend b, ChallengeOptions o)
        : backend(b),
          options(std::move(o)),
          tree(*backend.tree),
          notifier(tree, *backend.push),
          dice(options.seed != 0 ? options.seed : entropy()),
          create_answers(tree, *backend.clock, "challenge_create", options.idempotency),
          join_answers(tree, *backend.clock, "challenge_join", options.idempotency) {}

    std::int64_t now() const { return backend.clock->now_ms(); }

    HttpResponse serve(const HttpRequest& req) {
        // The key is asked of each of the three requests, even of a look, which goes on to make no
        // use of it.
        const std::optional<std::string> key = match::idempotency_key(req);
        if (!key)
            return respond(refusal(400, "an Idempotency-Key is 1 to 64 of A-Z, a-z, 0-9, _ and -"));
        auto read = match::read_signed_request(req.body, *backend.verifier);
        if (auto* refused = std::get_if<Answer>(&read)) return respond(*refused);
        const match::SignedRequest& signed_in = std::get<match::SignedRequest>(read);
        const std::string path(req.path());
        const bool create = path == p::k_challenge_create_path;
        // Making a challenge guesses no code, so only looking up and joining are held back by
        // earlier refusals.
        if (!create) {
            if (auto limited = refusals_exceeded(signed_in.uid)) return std::move(*limited);
        }
        if (path == p::k_challenge_look_path) return look(signed_in);
        // A path that is neither create nor look is taken as a join, so a new path in endpoints()
        // needs its own branch here.
        match::IdempotentAnswers& answers = create ? create_answers : join_answers;
        // A repeat of a request already applied gets its answer again and changes nothing.
        return match::answer_once(answers, signed_in.uid, *key, signed_in.body,
                                  [&](const match::IdempotentAnswers::Ticket* t) {
                                      return create ? make(signed_in, answers, t)
                                                    : join(signed_in, answers, t);
                                  });
    }

    // The player as its request and profile give it.
    match::Player player_of_request(const std::string& uid, const match::MatchText& text) {
        // Trophy and code come from the match text, name and photo from the stored profile. When
        // the profile cannot be read, the player goes on without a name and photo instead of being
        // refused.
        match::Player player;
        player.uid = uid;
        player.trophy = text.trophy;
        player.code = text.code;
        if (auto profile = tree.get({"users", uid, "profile"}); profile.ok()) {
            player.name =
                match::clip_chars(text_of(profile->value, "nickname"), match::k_max_name_chars);
            player.photo = text_of(profile->value, "imageUrl");
            // A name that is too long is clipped, but a photo that is too long is dropped whole.
            if (player.photo.size() > match::k_max_picture_bytes) player.photo.clear();
        }
        return player;
    }

    // The match text of a request: a two-player category, the requester's own.
    std::variant<match::MatchText, Answer> match_text_of(const match::SignedRequest& req) {
        const auto text = match::string_member(req.body, p::k_challenge_match);
        if (!text) return refusal(400, "\"match\" must be a string");
        auto parsed = match::parse_match_text(*text);
        if (!parsed.ok()) return refusal(400, parsed.error().message);
        // The user in the text must be the one the signed request stands for; otherwise a player
        // could enter a game under another's uid.
        if (parsed->uid != req.uid) return refusal(400, "the match text names another user");
        return std::move(parsed.value());
    }

    std::optional<Answer> open_games_full(const std::string& uid) {
        // A limit of 0 switches the check off and skips the count. With a limit of 3, a player
        // with 2 open games passes and one with 3 is refused.
        if (options.max_open_games == 0 ||
            match::count_open_games(tree, uid, now()) < options.max_open_games)
            return std::nullopt;
        return refusal(429, "too many open games; finish one first");
    }

    // ---- Making ---------------------------------------------------------------------

    Answer make(const match::SignedRequest& req, match::IdempotentAnswers& answers,
                const match::IdempotentAnswers::Ticket* ticket) {
        // The checks run before a code is drawn, so a refused request writes nothing.
        auto text = match_text_of(req);
        if (auto* refused = std::get_if<Answer>(&text)) return *refused;
        const match::MatchText& match_text = std::get<match::MatchText>(text);
        // Stays empty for an open challenge, which whoever has the code may join. The steps below
        // test it for emptiness to tell the two kinds apart.
        std::string to;
        if (req.body.contains(p::k_challenge_to)) {
            const auto named = match::string_member(req.body, p::k_challenge_to);
            if (!named || !match::usable_uid(*named))
                return refusal(400, "\"to\" is not a user id");
            to = *named;
            if (to == req.uid) return refusal(403, "a challenge cannot be addressed to oneself");
            // Only the presence of an entry for the other player counts, not what it holds. A
            // failed read gives 503, so that it is not mistaken for a stranger.
            auto known = tree.get({std::string(p::k_opponents_root), req.uid, to});
            if (!known.ok()) return refusal(503, known.error().message);
            if (known->value.is_null())
                return refusal(403, "a challenge is addressed only to a recent opponent");
        }
        if (auto full = open_games_full(req.uid)) return *full;
        const match::Player host = player_of_request(req.uid, match_text);
        const core::Category category = match_text.category;

        // Each round starts over with a new code, whether the last one was found taken or was lost
        // to another write before the commit.
        for (int draw = 0; draw < k_code_draws; ++draw) {
            std::string code;
            // The bounds passed are the first and last index of the alphabet: with 23 letters, 0
            // and 22.
            for (std::size_t i = 0; i < p::k_challenge_code_length; ++i)
                code += p::k_challenge_alphabet[static_cast<std::size_t>(
                    dice.range(0, static_cast<std::int64_t>(p::k_challenge_alphabet.size()) - 1))];
            const Path path = challenge_path(code);
            auto there = tree.get(path);
            if (!there.ok()) return refusal(503, there.error().message);
            if (!there->value.is_null()) continue;  // taken: another code

            const std::int64_t since = core::get_epoch_time(*backend.clock, 0);
            // Milliseconds, like now(), against which it is checked later. An expiry_s of 3600
            // puts the expiry 3,600,000 after since.
            const std::int64_t expiry = since + options.expiry_s * 1000;
            // The game's id is settled here, before there is an opponent. The records are filed
            // under it, and join makes the game with the same id.
            const std::string game = req.uid + "-" + std::to_string(since) + "-" + dice.suffix(4);
            // "by" and "closed" are absent until the challenge leaves the waiting state: join sets
            // both, withdraw only "closed".
            Json node = {{"code", code},
                         {"game", game},
                         {"category", match::category_key(category)},
                         {"state", k_waiting},
                         {"host", match::player_json(host)},
                         {"since", since},
                         {"expiry", expiry}};
            // The same answer is returned to the host, kept in the host's record and sealed for
            // repeats, so it has to be complete before the change is put together.
            Json answer = match::waiting_answer(game, category, req.uid, expiry, host.code);
            answer[std::string(p::k_answer_challenge)] = code;
            answer[std::string(p::k_answer_message)] = "Challenge made. Share its code";
            if (!to.empty()) {
                node["to"] = to;
                answer[std::string(p::k_challenge_to)] = to;
            }
            Change change;
            // The etag is that of the empty place just read. If another request takes the code in
            // between, the commit is not applied and the loop draws again.
            change.require(path, there->etag);
            change.set(path, node);
            Json entry = match::record::waiting(category, expiry, answer, now());
            entry[std::string(p::k_record_challenge)] = code;
            if (!to.empty()) entry[std::string(p::k_record_to)] = to;
            change.record(req.uid, game, std::move(entry));
            if (!to.empty()) change.record(to, game, offer_entry(node, now()));
            // The answer is sealed in the same change as the challenge, so a repeat cannot find an
            // answer to a challenge that was not written.
            if (ticket) answers.seal(*ticket, change, 200, answer);
            auto written = change.commit(tree);
            if (!written.ok()) return refusal(503, written.error().message);
            // Not applied means that something the change relied on has moved, and a new draw can
            // help. A commit that failed outright has already returned 503.
            if (!written->applied) continue;
            // Sent only after the commit, so the other player is not told of a code that does not
            // exist.
            if (!to.empty()) notifier.send(to, offer_push(node));
            return Answer{200, std::move(answer)};
        }
        return refusal(503, "no free challenge code was found; try again");
    }

    // The addressed player's entry: an offer accepted by joining with the code.
    static Json offer_entry(const Json& node, std::int64_t now) {
        // Taken from the node as it is being written, so the offer shows the same code, expiry and
        // host as the challenge.
        const Json& host = node["host"];
        return Json{{p::k_record_category, text_of(node, "category")},
                    {p::k_record_state, p::k_state_offered},
                    {p::k_record_updated, now},
                    {p::k_record_expiry, field_number(node, "expiry", 0)},
                    {p::k_record_challenge, text_of(node, "code")},
                    {p::k_record_uid, text_of(host, "uid")},
                    {p::k_record_opp_name, text_of(host, "name")},
                    {p::k_record_photo, text_of(host, "photo")},
                    {p::k_record_trophy, field_number(host, "trophy", 0)}};
    }

    // Carries the expiry and the trophy as strings, where offer_entry keeps them as numbers. A
    // host without a name becomes "A friend" in the message only; the name field stays empty.
    static Json offer_push(const Json& node) {
        const Json& host = node["host"];
        const std::string name = text_of(host, "name");
        return Json{{p::k_push_challenge, p::k_push_challenge_offered},
                    {p::k_push_challenge_code, text_of(node, "code")},
                    {p::k_push_challenge_game, text_of(node, "game")},
                    {p::k_answer_category, text_of(node, "category")},
                    {p::k_answer_expiry, std::to_string(field_number(node, "expiry", 0))},
                    {p::k_push_uid, text_of(host, "uid")},
                    {p::k_answer_name, name},
                    {p::k_answer_photo, text_of(host, "photo")},
                    {p::k_answer_trophy, std::to_string(field_number(host, "trophy", 0))},
                    {p::k_answer_message, (name.empty() ? std::string("A friend") : name) +
                                              " challenges you to a game"}};
    }

    // ---- Refusals of codes ------------------------------------------------------------

    // 429 while the player has had too many codes refused within the window.
    std::optional<HttpResponse> refusals_exceeded(const std::string& uid) {
        auto node = tree.get(refusals_path(uid));
        // An unreadable count stops the request with 503 instead of letting it pass uncounted.
        if (!node.ok()) return respond(refusal(503, node.error().message));
        const std::int64_t window = options.refusal_window_s * 1000;
        const std::int64_t start = field_number(node->value, "since", 0);
        // The window is fixed from its first refusal and does not slide. With 600 s and a limit of
        // 5, a fifth refusal blocks the player until 600 s after the first. A player with no node
        // has a count of 0 and passes.
        if (now() - start >= window || field_number(node->value, "count", 0) < options.max_refusals)
            return std::nullopt;
        HttpResponse r = respond(refusal(429, "too many wrong codes; try again later"));
        // Rounds up to whole seconds: 1500 ms left gives 2, and 1 ms gives 1. The clock is read
        // again here and may have passed the end of the window by now, so the header is held to at
        // least 1.
        const std::int64_t wait_s = (start + window - now() + 999) / 1000;
        r.headers.push_back(
            Header{"Retry-After", std::to_string(std::max<std::int64_t>(1, wait_s))});
        return r;
    }

    // Counts a refused code toward the player's window.
    void count_refusal(const std::string& uid) {
        const Path path = refusals_path(uid);
        for (int attempt = 0; attempt < k_write_attempts; ++attempt) {
            auto node = tree.get(path);
            // Counting is best effort: if the tree fails or the attempts run out, the player still
            // gets the refusal, only uncounted.
            if (!node.ok()) return;
            std::int64_t since = field_number(node->value, "since", 0);
            std::int64_t count = field_number(node->value, "count", 0);
            // The old window is over, so this refusal opens a new one and is the first in it.
            if (now() - since >= options.refusal_window_s * 1000) {
                since = now();
                count = 0;
            }
            // Written only if the node is still as read. Of two refusals at the same time, the one
            // that loses reads again and adds to the other's count instead of overwriting it.
            auto written = tree.put(path, Json{{"since", since}, {"count", count + 1}}, node->etag);
            if (!written.ok() || written->applied) return;
        }
    }

    // The etag belongs to exactly this reading of the node. join passes it on as its condition, so
    // what was checked here is what gets taken.
    struct Found {
        Json node;
        std::string etag;
    };

    // The challenge a player may join under `code`, or the refusal (counted).
    std::variant<Found, Answer> open_challenge(const std::string& uid, const Json& body) {
        const auto text = match::string_member(body, p::k_challenge_code);
        const std::optional<std::string> code =
            text ? p::normal_challenge_code(*text) : std::nullopt;
        // Text that cannot be a code at all is refused without being counted and without reading
        // the tree.
        if (!code)
            return refusal(400, "a challenge code is " +
                                    std::to_string(p::k_challenge_code_length) + " letters");
        auto node = tree.get(challenge_path(*code));
        if (!node.ok()) return refusal(503, node.error().message);
        const Answer refused = refused_code(uid, node->value);
        if (refused.status != 200) {
            // Every refusal from refused_code counts, not just that of an unknown code: taken,
            // expired, one's own and one meant for another player count too.
            count_refusal(uid);
            return refused;
        }
        return Found{std::move(node->value), std::move(node->etag)};
    }

    // 200 when `uid` may join the challenge `node`, else the refusal.
    Answer refused_code(const std::string& uid, const Json& node) const {
        if (!node.is_object()) return refusal(404, "no challenge has this code");
        const std::string state = text_of(node, "state");
        // Tested before the expiry, so a challenge that was joined is reported as taken however
        // late the code is tried.
        if (state == k_joined) {
            Answer taken = refusal(409, "this challenge has been taken");
            // The player who did join gets the game and category along with the 409, and so can
            // still find the game.
            if (text_of(node, "by") == uid) {
                taken.body[std::string(p::k_answer_game)] = text_of(node, "game");
                taken.body[std::string(p::k_answer_category)] = text_of(node, "category");
            }
            return taken;
        }
        // Covers both a withdrawn challenge and one that has run out but has not been swept yet.
        // At the very millisecond of the expiry it is already over.
        if (state != k_waiting || field_number(node, "expiry", 0) <= now())
            return refusal(410, "this challenge has expired");
        if (text_of(node["host"], "uid") == uid) return refusal(403, "this is your own challenge");
        const std::string to = text_of(node, "to");
        if (!to.empty() && to != uid) return refusal(403, "this challenge is for another player");
        // The 200 only marks a pass; open_challenge looks at the status and drops the empty body.
        return Answer{200, Json::object()};
    }

    // ---- Looking up and joining ---------------------------------------------------------

    HttpResponse look(const match::SignedRequest& req) {
        // Takes nothing and reserves nothing: the challenge may be gone by the time the player
        // joins, so join checks it all again.
        auto found = open_challenge(req.uid, req.body);
        if (auto* refused = std::get_if<Answer>(&found)) return respond(*refused);
        const Json& node = std::get<Found>(found).node;
        const Json& host = node["host"];
        Json answer = {{p::k_answer_challenge, text_of(node, "code")},
                       {p::k_answer_game, text_of(node, "game")},
                       {p::k_answer_category, text_of(node, "category")},
                       {p::k_answer_expiry, field_number(node, "expiry", 0)},
                       {p::k_answer_uid1, text_of(host, "uid")},
                       {p::k_answer_name, text_of(host, "name")},
                       {p::k_answer_photo, text_of(host, "photo")},
                       {p::k_answer_trophy, field_number(host, "trophy", 0)}};
        if (node.contains("to")) answer[std::string(p::k_challenge_to)] = text_of(node, "to");
        return json_response(200, answer);
    }

    Answer join(const match::SignedRequest& req, match::IdempotentAnswers& answers,
                const match::IdempotentAnswers::Ticket* ticket) {
        auto text = match_text_of(req);
        if (auto* refused = std::get_if<Answer>(&text)) return *refused;
        const match::MatchText& match_text = std::get<match::MatchText>(text);
        // Each attempt reads the challenge afresh. A joiner who loses the race normally finds it
        // joined on the next round and leaves with the 409.
        for (int attempt = 0; attempt < k_write_attempts; ++attempt) {
            auto found = open_challenge(req.uid, req.body);
            if (auto* refused = std::get_if<Answer>(&found)) return *refused;
            Found& challenge = std::get<Found>(found);
            const Json& node = challenge.node;
            if (match::category_key(match_text.category) != text_of(node, "category"))
                return refusal(400, "the match text is of another category than the challenge");
            // Asked only once the code has proved good, so a wrong code is reported as such even
            // to a player with too many games.
            if (auto full = open_games_full(req.uid)) return *full;

            match::PairedGame paired;
            paired.id = text_of(node, "game");
            paired.category = match_text.category;
            const std::int64_t since = core::get_epoch_time(*backend.clock, 0);
            // The game's time runs from the joining, not from the making. A challenge made at 0
            // with an expiry_s of 100 and joined at 40 s gives a game that ends at 140 s.
            paired.expiry_ms = since + options.expiry_s * 1000;
            // The host is as it was stored when the challenge was made, while the joiner's profile
            // is read now.
            paired.host = match::player_of(node["host"]);
            paired.client = player_of_request(req.uid, match_text);
            // Works on the whole pairing, so it comes after both players are filled in and before
            // the answers and the game node are built from it.
            match::deal_codes(paired);

            const std::string code = text_of(node, "code");
            Json joined = node;
            joined["state"] = k_joined;
            joined["by"] = req.uid;
            // The sweep counts keep_s from this moment.
            joined["closed"] = now();
            const Answer answer{200, match::joined_answer(paired, req.uid, false)};
            // One write: the challenge taken, the game made and both records "playing", so
            // exactly one joiner gets it.
            Change change;
            change.require(challenge_path(code), challenge.etag);
            change.set(challenge_path(code), joined);
            change.set(match::game_path(paired.category, paired.id), match::new_game_node(paired));
            match::record_playing(change, paired, now());
            if (ticket) answers.seal(*ticket, change, 200, answer.body);
            auto written = change.commit(tree);
            if (!written.ok()) return refusal(503, written.error().message);
            // The challenge or something else the change relied on has moved since it was read.
            // Nothing was written, so starting over is harmless.
            if (!written->applied) continue;
            // The joiner hears by the response, the host by this push, sent only once the game
            // exists.
            notifier.send(paired.host.uid, match::joined_answer(paired, paired.host.uid, true));
            return answer;
        }
        return refusal(503, "this challenge keeps changing; try again");
    }

    // ---- The sweep ------------------------------------------------------------------------

    void sweep() {
        // One read of the whole root serves only to pick candidates. It may be out of date by the
        // time a node's turn comes, so both branches below read their node again before they
        // write.
        auto all = tree.get({std::string(p::k_challenges_root)});
        if (!all.ok()) {
            std::fprintf(stderr, "CHALLENGE: cannot read the challenges: %s\n",
                         all.error().message.c_str());
            return;
        }
        // With no challenges there is no object to walk through.
        if (!all->value.is_object()) return;
        for (const auto& [code, node] : all->value.items()) {
            const std::string state = text_of(node, "state");
            if (state == k_waiting && field_number(node, "expiry", 0) <= now()) {
                withdraw(code);
            } else if (state != k_waiting &&
                       field_number(node, "closed", 0) + options.keep_s * 1000 <= now()) {
                // A closed challenge is kept for keep_s so that a late code is still answered with
                // "taken" or "expired". Closed at 1,000,000 ms with a keep_s of 60, it goes from
                // 1,060,000 on; after that the code is unknown and may be drawn again.
                const Path path = challenge_path(code);
                auto fresh = tree.get(path);
                // Removed only if it is still in the state seen by the first read, and only under
                // the etag of this one.
                if (fresh.ok() && text_of(fresh->value, "state") == state)
                    match::log_cleanup(tree.remove(path, fresh->etag), "forgetting the challenge",
                                       path);
            }
        }
    }

    // Nobody joined: the challenge is withdrawn, and the records say so, the host's fee due
    // back to it once.
    void withdraw(const std::string& code) {
        const Path path = challenge_path(code);
        auto fresh = tree.get(path);
        // The conditions of the sweep are tested again on the fresh node, as a player may have
        // joined since.
        if (!fresh.ok() || text_of(fresh->value, "state") != k_waiting ||
            field_number(fresh->value, "expiry", 0) > now())
            return;
        Json node = fresh->value;
        node["state"] = k_withdrawn;
        node["closed"] = now();
        auto category = core::parse_category(text_of(node, "category"));
        // The records cannot be built without a category, so nothing is written and the challenge
        // stays as it was.
        if (!category.ok()) return;
        const std::string game = text_of(node, "game");
        Change change;
        // A join that passed its checks just before the expiry may still commit first. This change
        // is then not applied, and the game stands.
        change.require(path, fresh->etag);
        change.set(path, node);
        // Builds a new entry on each call, because the host's gets "to" added and the addressed
        // player's does not.
        const auto withdrawn = [&] {
            Json e = match::record::withdrawn(category.value(), {}, now());
            e[std::string(p::k_record_challenge)] = code;
            return e;
        };
        Json host_entry = withdrawn();
        const std::string to = text_of(node, "to");
        if (!to.empty()) {
            host_entry[std::string(p::k_record_to)] = to;
            // Replaces the offer that make filed under the same game id, so the addressed player
            // no longer sees it as open.
            change.record(to, game, withdrawn());
        }
        change.record(text_of(node["host"], "uid"), game, std::move(host_entry));
        // Not tried again here: if the challenge is still waiting, a later sweep finds it once
        // more.
        match::log_cleanup(change.commit(tree), "withdrawing the expired challenge", path);
    }
};

ChallengeService::ChallengeService(ChallengeBackend backend, ChallengeOptions options)
    : m(std::make_unique<Impl>(backend, std::move(options))) {}

// Stops the frame while Impl still exists, as the handler and the sweep hold a plain pointer to
// it.
ChallengeService::~ChallengeService() {
    stop();
}

void ChallengeService::start() {
    // Without the background option the frame is handed an empty function, and expired challenges
    // are withdrawn only through run_sweep().
    m->frame.start(
        m->options.workers, m->options.max_pending,
        [impl = m.get()](const HttpRequest& req) { return impl->serve(req); },
        m->options.background ? std::function<void()>([impl = m.get()] { impl->sweep(); })
                              : std::function<void()>(),
        std::chrono::milliseconds(m->options.sweep_ms));
}

void ChallengeService::stop() {
    m->frame.stop();
}

// These are the paths serve() tells apart, and all three go through the same frame and its
// workers.
std::vector<std::pair<std::string, std::shared_ptr<HttpHandler>>> ChallengeService::endpoints()
    const {
    return m->frame.endpoints(
        {p::k_challenge_create_path, p::k_challenge_look_path, p::k_challenge_join_path},
        "friend challenges");
}

// Sweeps at once on the caller's thread. It may overlap with the background sweep, since the
// writes of both depend on the etags they read.
void ChallengeService::run_sweep() {
    m->sweep();
}

}  // namespace tavrik::server::challenge
