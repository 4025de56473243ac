// The bot players: accounts through the identity endpoints, guesses through the tree's REST API.
#include "server/match/bot.h"

#include <cstdio>

#include "core/codes.h"
#include "core/number.h"
#include "core/solver.h"
#include "protocol/cloud.h"
#include "protocol/path.h"
#include "server/match/rest_tree_access.h"
#include "server/match/sync_tree.h"
#include "server/request_parse.h"
#include "server/secrets.h"

namespace tavrik::server::match {

using nlohmann::json;

namespace {

// A token this close to its end is renewed before the next write.
constexpr std::int64_t k_token_margin_ms = 5 * 60 * 1000;

// The account's own door to the tree: every request carries its current ID token.
template <class Account>
void open_door(HttpClient& api, Account& acc) {
    // The door asks for the token through this callback instead of holding a copy, so a renewal in
    // fresh_token reaches an already open door. The capture is by reference: the Account must keep
    // its address, which the unique_ptr in m_accounts gives it.
    acc.rest = make_rest_tree_access(api, [&acc] {
        std::lock_guard lock(acc.token_mutex);
        return acc.id_token;
    });
    // Built over *acc.rest, so rest has to be set first. Account declares the two in the same
    // order, which destroys the tree before the door below it.
    acc.tree = std::make_unique<SyncTree>(*acc.rest);
}

}  // namespace

// The index in this list is the persona number that keys m_accounts and is stored in the accounts
// file. Reordering the entries would give stored accounts another name and photo.
const std::vector<BotPersona>& bot_personas() {
    static const std::vector<BotPersona> personas = {
        {"Ada", "3"},   {"Bruno", "7"}, {"Cleo", "11"}, {"Dario", "1"},
        {"Esme", "14"}, {"Felix", "5"}, {"Gwen", "9"},  {"Hugo", "12"},
    };
    return personas;
}

// Owned by m_accounts, while each Game points to its account with a raw pointer. An account loaded
// from the file has a refresh token but no ID token until fresh_token gets one.
struct Bot::Account {
    int persona = 0;
    std::string uid;
    std::string refresh_token;
    std::string id_token;
    // On m_clock's time, in milliseconds. It stays 0 for a loaded account, which counts as run
    // out.
    std::int64_t expires_ms = 0;
    std::mutex token_mutex;  // the REST door reads id_token from the client's thread
    std::unique_ptr<TreeAccess> rest;
    std::unique_ptr<SyncTree> tree;
};

// What the bot remembers of one game between two calls of step. The secret is the parsed form of
// the puzzle; the puzzle and trophy are kept because play sends them back with every guess.
struct Bot::Game {
    core::Category category;
    std::string id;
    Account* account = nullptr;
    core::Pegs secret = core::filled_pegs(-1);
    std::string puzzle;
    // The guesses as text, with their count in the next field. Both change together, and only once
    // the tree has accepted the write.
    std::string progress;
    int guesses = 0;
    std::int64_t trophy = 0;
    std::int64_t started_ms = 0;
    std::int64_t next_ms = 0;
    std::int64_t expiry_ms = core::k_never_expires;
    core::Random random;
};

Bot::Bot(HttpClient& api, Dice& dice, const core::Clock& clock, BotOptions options)
    : m_api(api), m_dice(dice), m_clock(clock), m_options(std::move(options)) {
    load_accounts();
}

// Defined here because destroying the unique_ptrs to Account and Game needs the complete types,
// which only this file has.
Bot::~Bot() = default;

bool Bot::is_bot(const std::string& uid) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [persona, acc] : m_accounts) {
        if (acc->uid == uid) return true;
    }
    return false;
}

std::size_t Bot::games_in_play() const {
    std::lock_guard lock(m_mutex);
    return m_games.size();
}

// Waits for the answer, so callers hold no lock across it. HTTP 400 becomes an auth error; any
// other failure, such as a 503 or a 200 whose body is not a JSON object, becomes a network error.
Result<json> Bot::post_identity(std::string_view path, std::string content_type, std::string body) {
    HttpRequest req;
    req.method = "POST";
    req.target = std::string(path) + "?key=" + protocol::percent_encode(m_options.api_key);
    req.headers.push_back(Header{"Content-Type", std::move(content_type)});
    req.body = std::move(body);
    auto answer = await<Result<ClientResponse>>(
        [&](auto done) { m_api.request(std::move(req), std::move(done)); });
    if (!answer.ok()) return answer.error();
    auto value = json_body(*answer);
    if (answer->status != 200 || !value.ok() || !value->is_object()) {
        return make_error(answer->status == 400 ? ErrorKind::auth : ErrorKind::network,
                          std::string(path) + " answered HTTP " + std::to_string(answer->status) +
                              ": " + answer->body);
    }
    return value;
}

// Finds the persona's account or signs up a new one. The lock is let go during the sign-up, so
// is_bot and step need not wait for the network. The returned pointer is still owned by
// m_accounts.
Result<Bot::Account*> Bot::account(int persona) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_accounts.find(persona);
        if (it != m_accounts.end()) return it->second.get();
    }
    auto made =
        post_identity(protocol::k_sign_up, "application/json", R"({"returnSecureToken":true})");
    if (!made.ok()) return made.error();
    auto acc = std::make_unique<Account>();
    acc->persona = persona;
    acc->uid = text_of(*made, "localId");
    acc->refresh_token = text_of(*made, "refreshToken");
    acc->id_token = text_of(*made, "idToken");
    // The lifetime comes in seconds, taken as 3600 if it is missing: 3600 puts the end 3,600,000
    // ms from now.
    acc->expires_ms = m_clock.now_ms() + number_of(made->value("expiresIn", json()), 3600) * 1000;
    if (acc->uid.empty() || acc->id_token.empty())
        return make_error(ErrorKind::network, "accounts:signUp gave no account");
    Account* raw = acc.get();
    // Opened before the account enters the map, so whoever finds it there has a usable tree.
    // Moving the unique_ptr below leaves raw valid.
    open_door(m_api, *raw);
    {
        std::lock_guard lock(m_mutex);
        m_accounts[persona] = std::move(acc);
    }
    save_accounts();
    return raw;
}

// Makes sure the ID token outlives the margin: one good for 3600 s is reused for about 55 minutes,
// then renewed. The token lock is free during the request, and a failed renewal leaves the old
// tokens in place.
Status Bot::fresh_token(Account& acc) {
    {
        std::lock_guard lock(acc.token_mutex);
        if (!acc.id_token.empty() && acc.expires_ms - m_clock.now_ms() > k_token_margin_ms)
            return Ok{};
    }
    auto renewed = post_identity(
        protocol::k_refresh_token, "application/x-www-form-urlencoded",
        "grant_type=refresh_token&refresh_token=" + protocol::percent_encode(acc.refresh_token));
    if (!renewed.ok()) return renewed.error();
    const std::string id_token = text_of(*renewed, "id_token");
    if (id_token.empty())
        return make_error(ErrorKind::network, "the token refresh gave no id_token");
    bool rotated = false;
    {
        std::lock_guard lock(acc.token_mutex);
        acc.id_token = id_token;
        acc.expires_ms =
            m_clock.now_ms() + number_of(renewed->value("expires_in", json()), 3600) * 1000;
        const std::string refresh = text_of(*renewed, "refresh_token");
        // The answer may leave the refresh token out or repeat the old one; only a different one
        // replaces it and has to be saved.
        rotated = !refresh.empty() && refresh != acc.refresh_token;
        if (rotated) acc.refresh_token = refresh;
    }
    // After the block above, since save_accounts locks every account's token_mutex and would
    // deadlock on this one. The file must hold the current refresh token, the only one a restarted
    // cloud has to renew with.
    if (rotated) save_accounts();
    return Ok{};
}

// Runs from the constructor, before another thread can know the object, so it fills m_accounts
// without the lock.
void Bot::load_accounts() {
    if (m_options.accounts_file.empty()) return;
    auto text = read_secret_file(m_options.accounts_file);
    if (!text.ok()) {
        // No file yet is the normal first start and is not reported.
        if (text.error().kind != ErrorKind::not_found) {
            std::fprintf(stderr, "MATCH: bot accounts not loaded: %s\n",
                         text.error().message.c_str());
        }
        return;
    }
    auto value = parse_json(*text, 8);
    if (!value.ok() || !value->is_object() || !value->contains("bots") ||
        !(*value)["bots"].is_array()) {
        std::fprintf(stderr, "MATCH: %s is not a bot accounts file; new accounts will be made\n",
                     m_options.accounts_file.c_str());
        return;
    }
    for (const json& b : (*value)["bots"]) {
        const int persona = core::clamp_to_int(field_number(b, "persona", -1));
        auto acc = std::make_unique<Account>();
        acc->persona = persona;
        acc->uid = text_of(b, "uid");
        acc->refresh_token = text_of(b, "refreshToken");
        // A skipped entry leaves its persona without an account: account() signs up a new one when
        // that persona is drawn, and the next save no longer contains the old entry.
        if (persona < 0 || persona >= static_cast<int>(bot_personas().size()) || acc->uid.empty() ||
            acc->refresh_token.empty()) {
            continue;
        }
        open_door(m_api, *acc);
        m_accounts[persona] = std::move(acc);
    }
}

// Takes m_mutex first and then each token_mutex, so no caller may hold either. The file is written
// after both are released; if that fails, the accounts go on working from memory.
void Bot::save_accounts() {
    if (m_options.accounts_file.empty()) return;
    json bots = json::array();
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [persona, acc] : m_accounts) {
            std::lock_guard token_lock(acc->token_mutex);
            bots.push_back(
                {{"persona", persona}, {"uid", acc->uid}, {"refreshToken", acc->refresh_token}});
        }
    }
    if (auto st = write_secret_file(m_options.accounts_file, dump_json(json{{"bots", bots}}));
        !st.ok()) {
        std::fprintf(stderr, "MATCH: bot accounts not stored: %s\n", st.error().message.c_str());
    }
}

// Draws a persona, signing up its account on first use, and dresses it as a player. An error means
// that no account could be had.
Result<Player> Bot::opponent_for(core::Category category, std::int64_t host_trophy) {
    const auto& personas = bot_personas();
    const int persona =
        static_cast<int>(m_dice.range(0, static_cast<std::int64_t>(personas.size()) - 1));
    auto acc = account(persona);
    if (!acc.ok()) return acc.error();
    Player p;
    p.uid = (*acc)->uid;
    p.name = personas[static_cast<std::size_t>(persona)].name;
    p.photo = personas[static_cast<std::size_t>(persona)].photo;
    // Within 40 of the host and never negative: a host with 500 meets 460 to 540, and one with 15
    // and a draw of -40 meets 0.
    p.trophy = std::max<std::int64_t>(0, host_trophy + m_dice.range(-40, 40));
    p.code = m_dice.code(category);
    return p;
}

// Handles games whose client is one of the bots. An undecided game goes to take; a decided one
// gets the writes still owed. True means a token or a write failed and something is still owed,
// false that nothing is left to do.
bool Bot::consider(const GameSeen& game) {
    const Json client_node = game.node.value(std::string(core::k_client_key), Json());
    const std::string uid = text_of(client_node, "uid");
    if (uid.empty() || !is_bot(uid)) return false;
    if (game.winner == core::k_winner_undecided) {
        take(game);
        return false;
    }

    // Decided: write the winner as a device does once it has seen the end, and agree to a
    // rematch the opponent asked for, once.
    Account* acc = nullptr;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [persona, a] : m_accounts) {
            if (a->uid == uid) acc = a.get();
        }
    }
    const Json& written = game.node.value("winnerWritten", Json());
    const bool noted = written.is_object() && written.contains(std::string(core::k_client_key));
    // The bot's own winner text, such as "1_abc" for winner 1 and uid abc. Either this or the mark
    // in winnerWritten shows that the write was already made.
    const bool wrote = text_of(game.node, "winner") == std::to_string(game.winner) + "_" + uid;
    const Side host =
        read_side(game.node.value(std::string(core::k_host_key), Json()), game.category);
    const Side me = read_side(client_node, game.category);
    // The bot's own rematchPuzzle, written below, makes this false the next time, so it answers
    // once; a node with "next" needs no answer.
    const bool agree = host.rematch_puzzle && !me.rematch_puzzle && !game.node.contains("next");
    const bool write_winner = !noted && !wrote;
    if (!acc || (!write_winner && !agree)) return false;
    if (!fresh_token(*acc).ok()) return true;
    bool failed = false;
    const Path node_path = game_path(game.category, game.id);
    if (write_winner) {
        Path path = node_path;
        path.push_back("winner");
        auto put = acc->tree->put(path, std::to_string(game.winner) + "_" + uid);
        if (!put.ok()) {
            std::fprintf(stderr, "MATCH: the bot could not write the winner of %s: %s\n",
                         game.id.c_str(), put.error().message.c_str());
            // Remembered rather than returned, so that a rematch is still answered.
            failed = true;
        }
    }
    if (!agree) return failed;
    const std::string answer =
        game.category.gameType == core::k_type_common ? "1" : m_dice.code(game.category);
    Path path = node_path;
    path.insert(path.end(), {std::string(core::k_client_key), "rematchPuzzle"});
    auto put = acc->tree->put(path, answer);
    if (!put.ok()) {
        std::fprintf(stderr, "MATCH: the bot could not agree to a rematch of %s: %s\n",
                     game.id.c_str(), put.error().message.c_str());
        failed = true;
    }
    return failed;
}

// Starts playing an undecided game, or leaves it alone if it is already held, which keeps the
// progress in memory from being reset.
void Bot::take(const GameSeen& seen) {
    {
        std::lock_guard lock(m_mutex);
        if (m_games.count(seen.id)) return;
    }
    const Json& node = seen.node;
    const Side side = read_side(node.value(std::string(core::k_client_key), Json()), seen.category);
    // The bot may be done while the host still plays. Without this check, a game that step has
    // dropped would be taken up again.
    if (core::is_finished(side.claimed_state)) return;
    // colorNum serves as the length of the code; the number of colours is derived from it.
    const int length = seen.category.colorNum;
    const int colours = core::get_total_color(length);
    auto secret = core::parse_code(side.puzzle, length, colours);
    if (!secret.ok()) {
        std::fprintf(stderr, "MATCH: the bot cannot play %s: %s\n", seen.id.c_str(),
                     secret.error().message.c_str());
        return;
    }
    auto game = std::make_unique<Game>();
    game->category = seen.category;
    game->id = seen.id;
    game->secret = secret.value();
    game->puzzle = side.puzzle;
    game->trophy = side.trophy;
    game->expiry_ms = field_number(node, "expiry", core::k_never_expires);
    // Guesses already made (a restarted cloud) are kept as far as they can be read.
    const core::ProgressRead read = core::read_progress(
        text_of(node.value(std::string(core::k_client_key), Json()), "progress"), length, colours,
        core::get_max_guess(length));
    // Written anew from the guesses that could be read, so the text and the count agree.
    game->progress = core::progress_to_string(read.guesses, length);
    game->guesses = static_cast<int>(read.guesses.size());
    const std::int64_t now = m_clock.now_ms();
    // Sets the start back by the seconds already used: with a time of 90 it lies 90,000 ms ago,
    // and the bot's time goes on from there.
    game->started_ms = now - side.time * 1000;
    game->random.reseed(m_dice.seed());
    game->next_ms = now + m_options.guess_ms;
    std::lock_guard lock(m_mutex);
    for (auto& [persona, a] : m_accounts) {
        if (a->uid == side.uid) game->account = a.get();
    }
    if (game->account) m_games.emplace(seen.id, std::move(game));
}

// Collects the due games under the lock and plays them without it, as play waits on the network.
// The pointers hold because take only adds to the map. Two calls must not overlap, or both could
// play the same Game.
void Bot::step() {
    const std::int64_t now = m_clock.now_ms();
    std::vector<Game*> due;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, g] : m_games) {
            if (g->next_ms <= now) due.push_back(g.get());
        }
    }
    for (Game* g : due) {
        if (play(*g)) continue;
        std::lock_guard lock(m_mutex);
        m_games.erase(g->id);
    }
}

// Makes one guess and returns whether the game stays in m_games: true while it goes on or has to
// be retried, false once it is finished, expired, unreadable or refused.
bool Bot::play(Game& g) {
    const std::int64_t now = m_clock.now_ms();
    if (core::has_expired(g.expiry_ms, now)) return false;
    if (auto st = fresh_token(*g.account); !st.ok()) {
        std::fprintf(stderr, "MATCH: the bot's token could not be renewed: %s\n",
                     st.error().message.c_str());
        g.next_ms = now + m_options.guess_ms;
        return true;
    }
    const int length = g.category.colorNum;
    const int colours = core::get_total_color(length);
    const int max_guess = core::get_max_guess(length);
    // The solver gets only the past guesses and their scores, worked out afresh from the progress;
    // the secret itself is not passed to it.
    auto history = core::feedback_from_progress(g.progress, g.secret, length, colours, max_guess);
    if (!history.ok()) return false;
    core::SolverConfig config;
    config.length = length;
    config.colours = colours;
    config.strength = m_options.strength;
    config.rule = core::SolverRule::minimax;  // never past 5 guesses on 4 pegs: the bot's edge
    auto guess = core::solve_next(config, history.value(), g.random);
    const core::Pegs pegs =
        guess.ok() ? guess.value() : core::generate_code(g.random, length, colours);

    // Works on a copy, so a failed write leaves the game as it was for the retry.
    std::string progress = g.progress;
    core::append_guess(progress, pegs, length);
    const int guesses = g.guesses + 1;
    const bool broke = core::score_code(g.secret, pegs, length).black == length;
    // Breaking the code is tested first, so a right guess on the last attempt still counts as
    // broken.
    const int state = broke                  ? core::k_state_broken
                      : guesses >= max_guess ? core::k_state_out_of_attempts
                                             : core::k_state_playing;
    // At least one second for each guess: 4 guesses within 2 seconds are written as 4.
    const std::int64_t time = std::max<std::int64_t>(guesses, (now - g.started_ms) / 1000);
    const auto& persona = bot_personas()[static_cast<std::size_t>(g.account->persona)];
    Json node = {{"uid", g.account->uid},  {"puzzle", g.puzzle}, {"progress", progress},
                 {"time", time},           {"status", state},    {"name", persona.name},
                 {"photo", persona.photo}, {"trophy", g.trophy}};
    auto written = g.account->tree->put(
        {"games", category_key(g.category), g.id, std::string(core::k_client_key)},
        std::move(node));
    if (!written.ok()) {
        if (written.error().kind == ErrorKind::network) {
            g.next_ms = now + m_options.guess_ms;
            return true;  // try the same guess again
        }
        // Refused: the game is gone (moved or never there) or the node is not the bot's.
        return false;
    }
    g.progress = std::move(progress);
    g.guesses = guesses;
    // A quarter either way: a guess_ms of 20,000 puts the next guess 15,000 to 25,000 ms from now.
    const std::int64_t spread = m_options.guess_ms / 4;
    g.next_ms = now + m_options.guess_ms + g.random.range(-spread, spread);
    return state == core::k_state_playing;
}

}  // namespace tavrik::server::match
