// Building game nodes and answers, and judging finished games from their player nodes.
#include "server/match/game_node.h"

#include "core/codes.h"
#include "core/number.h"
#include "core/scoring.h"
#include "protocol/match.h"

namespace tavrik::server::match {

namespace {

namespace p = protocol;

// Turns a pairing into the JSON stored in the tree and sent to the players, and reads stored games
// back to judge them. A pairing first gets its puzzles from deal_codes; the node and answer
// builders then copy those puzzles. In the other direction decide_winner passes both player nodes
// through read_side, which tolerates missing or oddly typed members and checks a claimed break
// against the puzzle, and gives the results to the core winner rule. The functions keep no state,
// so a result depends only on the arguments.
Json player_node(const Player& player, const std::string& puzzle) {
    return Json{{"uid", player.uid},
                {"puzzle", puzzle},
                {"progress", ""},
                {"time", 0},
                {"status", core::k_state_new},
                {"name", player.name},
                {"photo", player.photo},
                {"trophy", player.trophy}};
}

// Strings are skipped because dump would wrap them in quotes; the number 1200 becomes "1200".
Json stringly(Json object) {
    for (auto& [key, value] : object.items()) {
        if (!value.is_string()) value = value.dump();
    }
    return object;
}

}  // namespace

std::string category_key(core::Category c) {
    return core::category(c.gameType, c.colorNum);
}

Path game_path(core::Category c, const std::string& id) {
    return {"games", category_key(c), id};
}

// Fractions go through truncate_number, and null, booleans, arrays and objects give the fallback,
// as does text that does not parse. Callers can therefore pass a default Json for a missing
// member.
std::int64_t number_of(const Json& value, std::int64_t fallback) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number()) return core::truncate_number(value.get<double>());
    if (value.is_string())
        return core::parse_number(value.get_ref<const std::string&>()).value_or(fallback);
    return fallback;
}

std::string text_of(const Json& object, const char* key) {
    // Looking up a key in a null or an array is avoided here, so callers may pass a node that does
    // not exist.
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t field_number(const Json& object, const char* key, std::int64_t fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() ? number_of(*it, fallback) : fallback;
}

Json player_json(const Player& p) {
    return Json{{"uid", p.uid},
                {"name", p.name},
                {"photo", p.photo},
                {"trophy", p.trophy},
                {"code", p.code}};
}

// Missing members become "" or 0 instead of an error, so an older or partial record still yields a
// Player.
Player player_of(const Json& j) {
    Player p;
    p.uid = text_of(j, "uid");
    p.name = text_of(j, "name");
    p.photo = text_of(j, "photo");
    p.trophy = field_number(j, "trophy", 0);
    p.code = text_of(j, "code");
    return p;
}

// Needs the category and both players' codes to be set, and must run before the node or an answer
// is built, since those read the puzzles and not the codes. Running it again overwrites both
// puzzles.
void deal_codes(PairedGame& game) {
    if (game.category.gameType == core::k_type_common) {
        game.host_puzzle = game.host.code;
        game.client_puzzle = game.host.code;
    } else {
        game.host_puzzle = game.client.code;
        game.client_puzzle = game.host.code;
    }
}

Json new_game_node(const PairedGame& game) {
    return Json{{"id", game.id},
                {"type", game.category.gameType},
                {"color", game.category.colorNum},
                {"status", 1},
                {"expiry", game.expiry_ms},
                {"rematch", game.rematch},
                {std::string(core::k_host_key), player_node(game.host, game.host_puzzle)},
                {std::string(core::k_client_key), player_node(game.client, game.client_puzzle)}};
}

Json joined_answer(const PairedGame& game, const std::string& uid, bool as_push) {
    // Any uid other than the host's is treated as the client, so the caller must pass one of the
    // two.
    const Player& other = uid == game.host.uid ? game.client : game.host;
    Json a = {{p::k_answer_game, game.id},
              {p::k_answer_category, category_key(game.category)},
              {p::k_answer_type, p::k_answer_joined},
              {p::k_answer_uid1, game.host.uid},
              {p::k_answer_uid2, game.client.uid},
              {p::k_answer_expiry, game.expiry_ms},
              {p::k_answer_puzzle1, game.host_puzzle},
              {p::k_answer_puzzle2, game.client_puzzle},
              {p::k_answer_photo, other.photo},
              {p::k_answer_name, other.name},
              {p::k_answer_trophy, other.trophy},
              {p::k_answer_message,
               game.rematch > 0 ? "Your rematch has started" : "Your opponent has joined"}};
    return as_push ? stringly(std::move(a)) : a;
}

Json replacing_push(const PairedGame& game) {
    // Starting from the push form keeps every value a string; the members set below are strings as
    // well. The game id moves from the usual key to the joined-game key.
    Json push = joined_answer(game, game.client.uid, true);
    push.erase(std::string(p::k_answer_game));
    push[std::string(p::k_push_joined_game)] = game.id;
    push[std::string(p::k_push_replaces)] = game.replaced_challenge;
    push[std::string(p::k_answer_message)] = "You have been matched with a waiting player";
    return push;
}

Json waiting_answer(const std::string& game_id, core::Category category,
                    const std::string& host_uid, std::int64_t expiry_ms, const std::string& code) {
    // In X-Change the host's own puzzle will come from an opponent who is not there yet, so
    // puzzle1 stays empty. The host's code is already what the client will have to break, as
    // deal_codes later assigns it.
    const bool common = category.gameType == core::k_type_common;
    return Json{{p::k_answer_game, game_id},
                {p::k_answer_category, category_key(category)},
                {p::k_answer_type, p::k_answer_waiting},
                {p::k_answer_uid1, host_uid},
                {p::k_answer_uid2, ""},
                {p::k_answer_expiry, expiry_ms},
                {p::k_answer_puzzle1, common ? code : std::string()},
                {p::k_answer_puzzle2, code},
                {p::k_answer_message, "Game created. Waiting for an opponent"}};
}

Side read_side(const Json& node, core::Category category) {
    Side side;
    if (!node.is_object()) return side;
    side.uid = text_of(node, "uid");
    side.puzzle = text_of(node, "puzzle");
    side.name = text_of(node, "name");
    side.photo = text_of(node, "photo");
    side.trophy = number_of(node.value("trophy", Json()));
    // A negative time is raised to 0, so it cannot beat an honest 0 when equal guesses are decided
    // by time.
    side.time = std::max<std::int64_t>(0, number_of(node.value("time", Json())));
    if (auto it = node.find("rematchPuzzle"); it != node.end() && it->is_string())
        side.rematch_puzzle = it->get<std::string>();

    // An unreadable status counts as new, while a number that is no valid state counts as playing.
    // Comparing with the cast value catches numbers too big for int: 4294967298 would otherwise
    // wrap to 2, a claimed break.
    const std::int64_t status = number_of(node.value("status", Json()), core::k_state_new);
    side.claimed_state =
        core::is_valid_state(static_cast<int>(status)) && status == static_cast<int>(status)
            ? static_cast<int>(status)
            : core::k_state_playing;
    const int length = category.colorNum;
    const int colours = core::get_total_color(length);
    const core::ProgressRead read = core::read_progress(text_of(node, "progress"), length, colours,
                                                        core::get_max_guess(length));
    // The guess count comes from the progress text itself, not from a number the player reports.
    side.guesses = static_cast<int>(read.guesses.size());
    side.state = side.claimed_state;
    if (side.claimed_state == core::k_state_broken) {
        // A break counts only when the last guess is the code: a side that says it broke the
        // code without doing so forfeits.
        auto code = core::parse_code(side.puzzle, length, colours);
        // With puzzle "0,1,2,3" and progress "1,1,1,1:0,1,2,3" the last guess scores 4 black at
        // length 4, so the break stands with 2 guesses. A progress that fails to parse, as
        // "0,1,2,3:x", voids the claim even though a correct guess precedes the error.
        const bool broke =
            !read.error && code.ok() && !read.guesses.empty() &&
            core::score_code(code.value(), read.guesses.back(), length).black == length;
        if (!broke) side.state = core::k_state_quit;
    }
    return side;
}

int decide_winner(const Json& game, core::Category category, std::int64_t now_ms) {
    if (!game.is_object()) return core::k_winner_undecided;
    // A missing side is read as a null node and comes back as a default Side in the new state, so
    // an unexpired game without it stays undecided.
    const Side host = read_side(game.value(std::string(core::k_host_key), Json()), category);
    const Side client = read_side(game.value(std::string(core::k_client_key), Json()), category);
    // Without a readable expiry the game never times out.
    const std::int64_t expiry = number_of(game.value("expiry", Json()), core::k_never_expires);
    // The clock is fixed at now_ms, so the verdict can be repeated for the same node and time.
    const core::FakeClock at(now_ms);
    return core::check_winner(core::SideOutcome{host.state, host.guesses, host.time},
                              core::SideOutcome{client.state, client.guesses, client.time}, expiry,
                              at);
}

std::optional<int> reported_winner(const Json& game) {
    const std::string text = text_of(game, "winner");
    const auto bar = text.find('_');
    if (bar == std::string::npos) return std::nullopt;
    auto n = core::parse_number(std::string_view(text).substr(0, bar));
    // Only 0, 1 and 2 are finished outcomes, so "-1_abc" gives nullopt like unreadable text. A
    // winner stored as a number also ends there, because text_of returns "" for it.
    if (!n.ok() || n.value() < 0 || n.value() > 2) return std::nullopt;
    return static_cast<int>(n.value());
}

}  // namespace tavrik::server::match
