// Bot: the opponent that joins a game nobody else joined in time. Each bot persona is an
// ordinary anonymous account, signed up and refreshed through the identity endpoints, and it
// plays by writing its own player node through the tree's REST API with its own ID token,
// as any device does: a guess every few seconds, chosen by the core solver.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
    std::int64_t guess_ms = 4000;   // about this long per guess (a quarter either way)
    double strength = 0.8;          // the solver's strength, 0 to 1
    std::string api_key;            // the identity endpoints' key= parameter
    // Where the bots' accounts are kept (owner-only file), so a restarted cloud goes on
    // playing their games; "" keeps them in memory only.
    std::string accounts_file;
};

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
