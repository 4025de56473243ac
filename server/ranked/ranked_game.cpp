// A ranked game's nodes, guesses and answers.
#include "server/ranked/ranked_game.h"

#include <cmath>

#include "core/clock.h"
#include "core/codes.h"
#include "protocol/match.h"
#include "protocol/ranked.h"

namespace tavrik::server::ranked {

namespace {

namespace p = protocol;

// Gives 0 for a missing key, a value that is no number or an `object` that is no object, so a node
// that is absent reads as zeros. A fraction is cut off.
std::int64_t number(const Json& object, std::string_view key) {
    if (!object.is_object()) return 0;
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

std::string text(const Json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The separator is added only when something is already listed, so "2,1" and then "4,0" give
// "2,1:4,0" with no leading colon.
std::string joined(std::string list, const std::string& item) {
    return list.empty() ? item : list + ":" + item;
}

// Strings are left alone because dump() would put quotes round them; a number such as 1512 becomes
// "1512".
Json stringly(Json object) {
    for (auto& [key, value] : object.items()) {
        if (!value.is_string()) value = value.dump();
    }
    return object;
}

}  // namespace

bool side_over(const SideState& side) {
    return core::is_finished(side.status);
}

SideState after_guess(SideState side, const core::Pegs& guess, const core::Pegs& code, int length,
                      std::int64_t now_ms, core::Score& score) {
    // Every field below follows from the side as it was before this guess, so the steps that read
    // `guesses` and `last_ms` come before those that move them.
    score = core::score_code(code, guess, length);
    const bool first = side.guesses == 0;
    if (first) side.started_ms = now_ms;
    // Guesses at 10000, 14500 and 16200 ms give the rows "0:4:1" and a time of 6: each row is cut
    // to whole seconds by itself, so the rows may add up to less than the time. A clock that steps
    // back counts as 0.
    const std::int64_t row_s = first ? 0 : std::max<std::int64_t>(0, now_ms - side.last_ms) / 1000;
    side.last_ms = now_ms;
    ++side.guesses;
    side.time = std::max<std::int64_t>(0, now_ms - side.started_ms) / 1000;
    side.keys = joined(side.keys, std::to_string(score.black) + "," + std::to_string(score.white));
    side.times = joined(side.times, std::to_string(row_s));
    side.rows = joined(side.rows, core::code_to_string(guess, length));
    // The solved code is tested before the number of guesses, so solving it with the last guess
    // allowed counts as broken and not as out of attempts.
    if (score.black == length)
        side.status = core::k_state_broken;
    else if (side.guesses >= core::get_max_guess(length))
        side.status = core::k_state_out_of_attempts;
    else
        side.status = core::k_state_playing;
    return side;
}

SideState after_quit(SideState side) {
    side.status = core::k_state_quit;
    return side;
}

int ranked_winner(const SideState& host, const SideState& client, std::int64_t expiry_ms,
                  std::int64_t now_ms) {
    // The shared rule takes a clock, so one fixed at `now_ms` keeps the result dependent on the
    // arguments alone.
    const core::FakeClock at(now_ms);
    return core::check_winner(core::SideOutcome{host.status, host.guesses, host.time},
                              core::SideOutcome{client.status, client.guesses, client.time},
                              expiry_ms, at);
}

namespace {

// The rating is rounded here for show; the exact one stays in the player's rating node.
Json entrant_node(const Entrant& e) {
    return Json{{"uid", e.uid},
                {"name", e.name},
                {"photo", e.photo},
                {"rating", std::llround(e.rating)},
                {"status", core::k_state_new},
                {"guesses", 0},
                {"time", 0},
                {std::string(p::k_side_keys), ""},
                {std::string(p::k_side_times), ""}};
}

}  // namespace

Json game_node(const std::string& id, int length, std::int64_t created_ms, std::int64_t expiry_ms,
               const Entrant& host, const Entrant& client) {
    return Json{{"id", id},
                {"type", p::k_type_ranked},
                {"color", length},
                {"status", 1},
                {"expiry", expiry_ms},
                {"created", created_ms},
                {"p1", entrant_node(host)},
                {"p2", entrant_node(client)}};
}

// Only the fields that play changes are replaced, so the uid, name, photo and rating already in
// `node` stay.
Json side_node(Json node, const SideState& side) {
    node["status"] = side.status;
    node["guesses"] = side.guesses;
    node["time"] = side.time;
    node[std::string(p::k_side_keys)] = side.keys;
    node[std::string(p::k_side_times)] = side.times;
    return node;
}

// The side is put together from three places, because the game node holds neither the clock nor
// the guesses. A part that is absent leaves empty texts and zeros, as before the first guess.
SideState side_of(const Json& game, std::string_view key, const Json& secret, const Json& rows) {
    SideState side;
    const Json node = game.is_object() ? game.value(std::string(key), Json()) : Json();
    side.uid = text(node, "uid");
    side.status = static_cast<int>(number(node, "status"));
    side.guesses = static_cast<int>(number(node, "guesses"));
    side.time = number(node, "time");
    side.keys = text(node, p::k_side_keys);
    side.times = text(node, p::k_side_times);
    side.rows = rows.is_string() ? rows.get<std::string>() : std::string();
    const Json clock = secret.is_object() ? secret.value(std::string(key), Json()) : Json();
    side.started_ms = number(clock, "started");
    side.last_ms = number(clock, "last");
    return side;
}

// The zero clocks are placeholders: after_guess sets the start when a side makes its first guess,
// not when the game is made.
Json secret_node(const std::string& code) {
    return Json{{"code", code},
                {"p1", Json{{"started", 0}, {"last", 0}}},
                {"p2", Json{{"started", 0}, {"last", 0}}}};
}

Json secret_with(Json secret, std::string_view key, const SideState& side) {
    secret[std::string(key)] = Json{{"started", side.started_ms}, {"last", side.last_ms}};
    return secret;
}

Json joined_answer(const Json& game, const std::string& category, const std::string& uid,
                   bool as_push) {
    // Both sides must be there, since [] on a const Json does not add a missing key.
    const Json& host = game["p1"];
    const Json& client = game["p2"];
    // A uid that is not the host's is taken for the client's, so the caller must pass one of the
    // two players.
    const Json& other = text(host, "uid") == uid ? client : host;
    Json a = {{p::k_answer_game, text(game, "id")},
              {p::k_answer_category, category},
              {p::k_answer_type, p::k_answer_joined},
              {p::k_answer_uid1, text(host, "uid")},
              {p::k_answer_uid2, text(client, "uid")},
              {p::k_answer_expiry, number(game, "expiry")},
              {p::k_answer_puzzle1, ""},
              {p::k_answer_puzzle2, ""},
              {p::k_answer_photo, text(other, "photo")},
              {p::k_answer_name, text(other, "name")},
              {p::k_answer_rating, number(other, "rating")},
              {p::k_answer_message, "Your ranked opponent has joined"}};
    return as_push ? stringly(std::move(a)) : a;
}

Json waiting_answer(const std::string& game_id, const std::string& category, const std::string& uid,
                    std::int64_t expiry_ms) {
    return Json{{p::k_answer_game, game_id},
                {p::k_answer_category, category},
                {p::k_answer_type, p::k_answer_waiting},
                {p::k_answer_uid1, uid},
                {p::k_answer_uid2, ""},
                {p::k_answer_expiry, expiry_ms},
                {p::k_answer_puzzle1, ""},
                {p::k_answer_puzzle2, ""},
                {p::k_answer_message, "Waiting for a ranked opponent"}};
}

}  // namespace tavrik::server::ranked
