// Bot: the opponent that joins a game nobody else joined in time. Each bot persona is an
// ordinary anonymous account, signed up and refreshed through the identity endpoints, and it
// plays by writing its own player node through the tree's REST API with its own ID token,
// as any device does: a guess chosen by the core solver after a think of tens of seconds, as
// long as a person would take, and its `time` the seconds it thought.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/random.h"
#include "server/match/game_node.h"
#include "server/match/http_client.h"
#include "server/match/notifier.h"
#include "server/match/sweeper.h"

namespace tavrik::server::match {

struct BotOptions {
    bool enabled = true;
    std::int64_t delay_ms = 20000;  // a game waiting this long gets the bot
    // The think before each guess, drawn evenly from [think_min_ms, think_max_ms] on a 4-peg
    // code and `think_growth` longer for each peg more (twice as long on 8 pegs by default):
    // a person's pace, so the tie on guesses goes by time between like and like.
    std::int64_t think_min_ms = 20000;
    std::int64_t think_max_ms = 40000;
    double think_growth = 0.25;
    double strength = 0.8;  // the solver's strength, 0 to 1
    std::string api_key;    // the identity endpoints' key= parameter
    // Where the bots' accounts are kept (owner-only file), so a restarted cloud goes on
    // playing their games; "" keeps them in memory only.
    std::string accounts_file;

    // About `ms` a guess, a quarter either way, on every length (tests and --bot-guess S).
    void set_pace(std::int64_t ms) {
        think_min_ms = ms - ms / 4;
        think_max_ms = ms + ms / 4;
        think_growth = 0;
    }
};

// The range of think times of one guess on a code of `length` pegs, in milliseconds.
struct ThinkRange {
    std::int64_t min_ms = 0, max_ms = 0;
};
ThinkRange think_range(const BotOptions& options, int length);

// --bot-guess's value, in whole seconds from 1 to 600: "S" is about S a guess on every length
// (set_pace); "MIN-MAX" is the 4-peg range, growing with the length by think_growth. False,
// and `options` unchanged, for anything else.
bool parse_bot_pace(std::string_view text, BotOptions& options);

class Bot {
public:
    // `api` reaches the cloud's public endpoints; it must outlive the bot.
    Bot(HttpClient& api, Dice& dice, const core::Clock& clock, BotOptions options);
    ~Bot();
    Bot(const Bot&) = delete;
    Bot& operator=(const Bot&) = delete;

    // An opponent for a host with `host_trophy`: a persona from the list with its account
    // (signed up the first time; blocks on the network) and a code of its own.
    Result<Player> opponent_for(core::Category category, std::int64_t host_trophy);

    bool is_bot(const std::string& uid) const;

    // A game the sweep saw: a bot's game still to play is taken up (after a restart, or a
    // rematch), and in a decided one the bot writes the winner and agrees to the rematch its
    // opponent asked for. True when something it was to do failed (the sweep looks again).
    bool consider(const GameSeen& game);

    // Plays every guess that is due. Blocks on the network.
    void step();

    std::size_t games_in_play() const;

private:
    struct Account;
    struct Game;

    Result<Account*> account(int persona);
    Status fresh_token(Account& account);
    Result<nlohmann::json> post_identity(std::string_view path, std::string content_type,
                                         std::string body);
    void load_accounts();
    void save_accounts();
    void take(const GameSeen& game);
    // One guess of `game`; false when the game is over for the bot.
    bool play(Game& game);
    // Draws the think before the game's next guess and sets when it is due.
    void plan_next(Game& game, std::int64_t now);

    HttpClient& m_api;
    Dice& m_dice;
    const core::Clock& m_clock;
    BotOptions m_options;
    mutable std::mutex m_mutex;  // accounts and games; held only for quick bookkeeping
    std::map<int, std::unique_ptr<Account>> m_accounts;    // by persona
    std::map<std::string, std::unique_ptr<Game>> m_games;  // by game id
};

// The personas bots play as: a display name and a built-in avatar ("0" to "15").
struct BotPersona {
    const char* name;
    const char* photo;
};
const std::vector<BotPersona>& bot_personas();

}  // namespace tavrik::server::match
